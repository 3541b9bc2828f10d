// Whole runs of the solver: the course of the search, the report, solution.res, and interruption.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>

#include "run_util.h"

namespace {

// The summary line with its time field masked.
std::string mask_time(const std::string &out) {
    return std::regex_replace(out, std::regex("^(-?[0-9]+)\t[^\t]+\t", std::regex::multiline), "$1\tTIME\t");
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
        // The result is checked independently of the solver's own verdict.
        if (std::string(k.summary).rfind("fail", 0) != 0) {
            Run_result check = run_program(kestrum_bin("kestrum-check"), {fixture(k.instance), "solution.res"}, dir.path);
            EXPECT_EQ(check.status, 0) << check.out << check.err;
        }
    }
}

TEST(Driver, SummaryFieldsAreTabSeparatedWithAGeneralFormatTime) {
    Temp_dir dir;
    Run_result r = run_program(kestrum_bin(), {fixture("soft_conflict.txt"), "0"}, dir.path);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("1\t[0-9.e+-]+\t1\t1000\n"))) << r.out;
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

// Starts the solver on an instance it cannot finish, sends a signal, and returns its output and status.
Run_result interrupt_run(int sig, int signals, const std::string &cwd) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        if (!freopen((cwd + ".out").c_str(), "w", stdout)) _exit(121);
        std::string bin = kestrum_bin(), inst = fixture("regr_unsat3_soft.txt");
        execl(bin.c_str(), bin.c_str(), inst.c_str(), "1000", (char *)nullptr);
        _exit(122);
    }
    usleep(400000);
    for (int i = 0; i < signals; ++i) {
        kill(pid, sig);
        usleep(1000);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    Run_result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = read_text(cwd + ".out");
    unlink((cwd + ".out").c_str());
    return r;
}

TEST(Driver, FirstSignalEndsTheRunWithANormalReport) {
    for (int sig : {SIGTERM, SIGINT}) {
        Temp_dir dir;
        Run_result r = interrupt_run(sig, 1, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("1\t[^\t]+\t[0-9]+\t[0-9]+000\n"))) << r.out;
        EXPECT_EQ(read_text(dir.file("solution.res")).substr(0, 3), "20 ");
    }
}

TEST(Driver, SecondSignalEndsTheProcessAtOnce) {
    Temp_dir dir;
    // Both signals may land before the first time test; the process then dies by the signal.
    Run_result r = interrupt_run(SIGTERM, 2, dir.path);
    EXPECT_TRUE(r.status == 128 + SIGTERM || r.status == 0) << r.status;
}

}  // namespace
