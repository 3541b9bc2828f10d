// Whole runs of the solver: the course of the search, the report, solution.res, and interruption.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>

#include "run_util.h"

namespace {

// The summary line with its time field masked.
std::string mask_time(const std::string &out) {
    return std::regex_replace(out, std::regex("^(-?[0-9]+)\t[^\t]+\t", std::regex::multiline), "$1\tTIME\t");
}

// The result checked independently of the solver's own verdict: kestrum-check finds the
// solution.res in dir feasible, at the cost the solver's summary line printed.
void expect_checker_confirms(const std::string &instance, const std::string &solver_out, const std::string &dir) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(solver_out, m, std::regex("(^|\n)([0-9]+)\t"))) << solver_out;
    Run_result check = run_program(kestrum_bin("kestrum-check"), {instance, "solution.res"}, dir);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "hard clauses violated: 0\ncost: " + m[2].str() + "\nfeasible\n");
}

// Runs that end the same way on every machine: at cost 0, or at step 1000 under a cut-off of 0.
// Any change to the course of the search changes at least one of these.
const struct {
    const char *instance;
    const char *cutoff;
    const char *summary;
    const char *solution;
} course[] = {
    {"regr_sat3_soft.txt", "60", "0\tTIME\t1\t116\n",
     "80 1 1 1 1 1 0 0 1 0 1 0 1 1 0 0 0 0 0 1 1 0 0 1 1 1 1 0 0 1 0 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 0 1 1 0 1 0 1 0 1 "
     "1 1 1 0 0 1 0 1 1 0 0 1 1 0 0 0 0 0 1 1 1 1 0 0 0 0 \n"},
    {"regr_threshold_mixed.txt", "60", "0\tTIME\t1\t42\n",
     "40 1 0 0 0 1 1 0 1 1 1 0 0 0 1 1 0 0 0 0 1 1 0 1 0 1 1 1 1 0 0 1 0 0 1 1 0 0 0 0 1 \n"},
    {"regr_unsat3_soft.txt", "0", "1\tTIME\t1\t1000\n", "20 1 1 0 1 1 0 1 0 0 0 0 0 0 1 0 1 0 1 0 1 \n"},
    {"regr_repeats_unsat.txt", "0", "15\tTIME\t1\t1000\n",
     "25 0 1 1 0 1 1 0 1 0 0 0 0 0 1 1 0 0 0 1 0 1 0 0 1 1 \n"},
    {"satisfied_at_start.txt", "60", "0\tTIME\t1\t1\n", "2 1 0 \n"},
    {"soft_conflict.txt", "0", "1\tTIME\t1\t1000\n", "1 0 \n"},
    {"hard_conflict.txt", "0", "fail to find feasible solution!\n", "2 0 0 \n"},
};

TEST(Driver, CourseOfSearchIsReproduced) {
    for (const auto &k : course) {
        SCOPED_TRACE(k.instance);
        Temp_dir dir;
        Run_result r = run_program(kestrum_bin(), {fixture(k.instance), k.cutoff}, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(mask_time(r.out), k.summary);
        EXPECT_EQ(read_text(dir.file("solution.res")), k.solution);
        if (std::string(k.summary).rfind("fail", 0) != 0) {
            expect_checker_confirms(fixture(k.instance), r.out, dir.path);
        } else {
            Run_result check = run_program(kestrum_bin("kestrum-check"), {fixture(k.instance), "solution.res"}, dir.path);
            EXPECT_EQ(check.status, 1) << check.out << check.err;
        }
    }
}

TEST(Driver, SummaryFieldsAreTabSeparatedWithAGeneralFormatTime) {
    Temp_dir dir;
    Run_result r = run_program(kestrum_bin(), {fixture("soft_conflict.txt"), "0"}, dir.path);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("1\t[0-9.e+-]+\t1\t1000\n"))) << r.out;
}

// CPU seconds of the children this process has waited for.
double children_cpu_seconds() {
    struct rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The clock starts before reading, which counts against the cut-off. The instance costs far more
// to read than to set up (600,000 soft units whose weights carry 120 leading zeros) and its first
// assignment is already a record (every clause soft, the top above their sum), so the record's
// time is most of the run's CPU time; a clock restarted after reading leaves it near set-up's
// share (about 0.9 of the run's CPU time against 0.2 when measured). A ratio of two CPU readings
// of one run, whatever the machine's speed.
TEST(Driver, RecordTimeCountsTheReading) {
    Temp_dir dir;
    const int vars = 20000, clauses = 600000;
    std::string text = "p kestrum " + std::to_string(vars) + " " + std::to_string(clauses) + " 1000000000\n";
    const std::string weight = std::string(120, '0') + "1 1 ";
    unsigned x = 1;
    for (int c = 0; c < clauses; ++c) {
        x = x * 1103515245u + 12345u;
        text += weight + ((x >> 16) & 1 ? "-" : "") + std::to_string(1 + (int)((x >> 17) % vars)) + " 0\n";
    }
    write_text(dir.file("inst.txt"), text);
    double cpu_before = children_cpu_seconds();
    Run_result r = run_program(kestrum_bin(), {"inst.txt", "0"}, dir.path);
    double cpu = children_cpu_seconds() - cpu_before;
    ASSERT_EQ(r.status, 0) << r.out;
    size_t tab = r.out.find('\t');
    ASSERT_NE(tab, std::string::npos) << r.out;
    double record_time = strtod(r.out.c_str() + tab + 1, nullptr);
    EXPECT_GT(record_time, 0.5 * cpu) << r.out << "the run took " << cpu << " s CPU";
}

TEST(Driver, WeightWarningAtEveryTry) {
    Temp_dir dir;
    write_text(dir.file("w.txt"), "p w 2 2 100\n7 1 1 0\n7 1 -1 0\n");
    Run_result r = run_program(kestrum_bin(), {"w.txt", "0"}, dir.path);
    EXPECT_EQ(mask_time(r.out), "something si wrong \nsomething si wrong \n7\tTIME\t1\t1000\n");
}

TEST(Driver, UnwritableResultIsAnErrorAndKeepsNoTemporaryFile) {
    Temp_dir dir;
    // A directory in the way makes the final rename fail, also for root.
    ASSERT_EQ(mkdir(dir.file("solution.res").c_str(), 0755), 0);
    Run_result r = run_program(kestrum_bin(), {fixture("satisfied_at_start.txt"), "1"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(mask_time(r.out), "0\tTIME\t1\t1\nc error: cannot write solution.res: Is a directory\n");
    Run_result ls = run_program("/bin/ls", {"-A"}, dir.path);
    EXPECT_EQ(ls.out, "solution.res\n");
}

// A working directory where the result cannot be created is found before the instance is read,
// so no search is lost to it. Argument errors come first, then this check, then reading.
TEST(Driver, UnwritableWorkingDirectoryIsRefusedBeforeReading) {
    const struct {
        std::vector<std::string> args;
        bool usage;
    } runs[] = {
        {{fixture("satisfied_at_start.txt"), "1"}, false},
        {{fixture("no_such_file.txt"), "1"}, false},
        {{fixture("satisfied_at_start.txt")}, true},
    };
    // A read-only directory (which root may write all the same) and a removed one (where nobody
    // can create a file); the shell removes its own working directory before starting the solver.
    for (bool removed : {false, true}) {
        Temp_dir dir;
        write_text(dir.file("solution.res"), "earlier\n");
        ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
        if (!removed && access(dir.path.c_str(), W_OK) == 0) continue;
        const std::string reason = removed ? "No such file or directory" : "Permission denied";
        for (const auto &k : runs) {
            SCOPED_TRACE(std::string(removed ? "removed " : "read-only ") + k.args[0]);
            Run_result r;
            if (removed) {
                Temp_dir cwd;
                std::vector<std::string> shell = {"-c", "rmdir \"$PWD\" && exec \"$0\" \"$@\"", kestrum_bin()};
                shell.insert(shell.end(), k.args.begin(), k.args.end());
                r = run_program("/bin/sh", shell, cwd.path);
            } else {
                r = run_program(kestrum_bin(), k.args, dir.path);
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, k.usage ? "c usage: " + kestrum_bin() + " INSTANCE CUTOFF_SECONDS\n"
                                     : "c error: cannot write solution.res: " + reason + "\n");
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(read_text(dir.file("solution.res")), "earlier\n");
        EXPECT_EQ(run_program("/bin/ls", {"-A"}, dir.path).out, "solution.res\n");
    }
}

TEST(Driver, ReplacesAnEarlierLongerResultFile) {
    Temp_dir dir;
    write_text(dir.file("solution.res"), std::string(500, 'x') + "\n");
    Run_result r = run_program(kestrum_bin(), {fixture("satisfied_at_start.txt"), "1"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_text(dir.file("solution.res")), "2 1 0 \n");
}

// What /proc shows of a child: its command name, its state letter, its user and system CPU ticks,
// and whether it catches both SIGINT and SIGTERM. The state is 0 once the process is gone.
struct Proc_view {
    std::string command;
    char state = 0;
    long long ticks = 0;
    bool catches_interrupts = false;
};

Proc_view proc_view(pid_t pid) {
    Proc_view p;
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::string stat = read_text(dir + "stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return p;
    p.command = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    std::string f[13];  // state, then ten fields, then utime and stime
    for (std::string &x : f) fields >> x;
    if (f[12].empty()) return p;
    p.state = f[0][0];
    p.ticks = std::stoll(f[11]) + std::stoll(f[12]);
    std::string status = read_text(dir + "status");
    size_t at = status.find("SigCgt:");
    if (at != std::string::npos) {
        unsigned long long caught = strtoull(status.c_str() + at + 7, nullptr, 16);
        p.catches_interrupts = (caught >> (SIGINT - 1) & 1) && (caught >> (SIGTERM - 1) & 1);
    }
    return p;
}

// Polls the child until pred holds of it; false if it ended first or 10 seconds passed.
template <class P> bool wait_for(pid_t pid, P pred) {
    for (int i = 0; i < 10000; ++i) {
        Proc_view p = proc_view(pid);
        if (p.state == 0 || p.state == 'Z') return false;
        if (pred(p)) return true;
        usleep(1000);
    }
    return false;
}

// Searching: the solver itself (after exec) has its handlers in place, which it installs just
// before the search, and has spent CPU time since, which reading a 20-variable file does not take.
bool searching(const Proc_view &p) { return p.command == "kestrum" && p.catches_interrupts && p.ticks >= 2; }

// The child's exit status, or 128 + the signal that ended it; a child still running after 30
// seconds is killed (status 128 + SIGKILL), so a solver that hangs fails instead of stalling.
int wait_exit(pid_t pid) {
    int raw = 0;
    pid_t done = 0;
    for (int i = 0; i < 30000 && (done = waitpid(pid, &raw, WNOHANG)) == 0; ++i) usleep(1000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Starts the solver on an instance it cannot finish within its cut-off, with standard output on
// the descriptor out.
pid_t start_long_run(const std::string &cwd, int out) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0 || dup2(out, 1) < 0) _exit(120);
        std::string bin = kestrum_bin(), inst = fixture("regr_unsat3_soft.txt");
        execl(bin.c_str(), bin.c_str(), inst.c_str(), "1000", (char *)nullptr);
        _exit(121);
    }
    return pid;
}

// The first signal ends the search at its next time test; the report and solution.res follow
// as at the time limit, with status 0.
TEST(Driver, FirstSignalEndsTheRunWithANormalReport) {
    // SIGXCPU: what a soft CPU limit (ulimit -S -t) sends, once a second until the hard limit.
    for (int sig : {SIGTERM, SIGINT, SIGXCPU}) {
        SCOPED_TRACE(strsignal(sig));
        Temp_dir dir;
        const std::string out_file = dir.path + ".out";
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(out, 0);
        pid_t pid = start_long_run(dir.path, out);
        close(out);
        bool ready = wait_for(pid, searching);
        kill(pid, ready ? sig : SIGKILL);
        int status = wait_exit(pid);
        std::string printed = read_text(out_file);
        unlink(out_file.c_str());
        ASSERT_TRUE(ready) << "the solver never started searching";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(std::regex_match(printed, std::regex("1\t[^\t]+\t[0-9]+\t[1-9][0-9]*000\n"))) << printed;
        expect_checker_confirms(fixture("regr_unsat3_soft.txt"), printed, dir.path);
    }
}

TEST(Driver, SoftCpuLimitEndsTheRunWithANormalReport) {
    Temp_dir dir;
    Run_result r = run_program("/bin/sh", {"-c", "ulimit -S -t 1; exec \"$0\" \"$1\" 1000", kestrum_bin(),
                                           fixture("regr_unsat3_soft.txt")},
                               dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("1\t[^\t]+\t[0-9]+\t[1-9][0-9]*000\n"))) << r.out;
    expect_checker_confirms(fixture("regr_unsat3_soft.txt"), r.out, dir.path);
}

// A second signal ends the process by that signal. To have it arrive while the process still
// runs, standard output is a full pipe: after the first signal the report blocks on its first
// line, and the second signal finds it there.
TEST(Driver, SecondSignalEndsTheProcessByThatSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Temp_dir dir;
        int pipe_fd[2];
        ASSERT_EQ(pipe(pipe_fd), 0);
        fcntl(pipe_fd[1], F_SETFL, O_NONBLOCK);
        const std::string fill(4096, 'x');
        while (write(pipe_fd[1], fill.data(), fill.size()) > 0) {}
        while (write(pipe_fd[1], "x", 1) > 0) {}  // the last bytes a whole block no longer fits
        fcntl(pipe_fd[1], F_SETFL, 0);
        pid_t pid = start_long_run(dir.path, pipe_fd[1]);
        close(pipe_fd[1]);
        bool ready = wait_for(pid, searching);
        if (ready) kill(pid, sig);
        bool blocked = ready && wait_for(pid, [](const Proc_view &p) { return p.state == 'S'; });
        kill(pid, blocked ? sig : SIGKILL);
        int status = wait_exit(pid);
        close(pipe_fd[0]);
        ASSERT_TRUE(ready) << "the solver never started searching";
        ASSERT_TRUE(blocked) << "the solver never reached its report";
        EXPECT_EQ(status, 128 + sig);
        EXPECT_NE(access(dir.file("solution.res").c_str(), F_OK), 0);
    }
}

}  // namespace
