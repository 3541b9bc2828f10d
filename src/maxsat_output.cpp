// kestrum-maxsat's output and signals: the o, s and v lines, the comments on them and the closing
// statistics; the stop, the end, the time limit's timer, and the answer the signal handler writes
// itself from the published bests.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "maxsat.h"

// Seconds to the millisecond: the clocks of kestrum-maxsat resolve far finer than that.
std::string seconds_text(double t) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", t);
    return text;
}

void block_stop_signals(sigset_t &old) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGXCPU, SIGUSR1, SIGALRM, SIGPROF}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
}

static void request_stop();

// A line that cannot be written means the output is gone (a pipe whose reader left while SIGPIPE
// is ignored, a closed or full standard output): the run stops as a stop signal stops it, and
// ends with the failure that finish_standard_output names, instead of searching on for nobody.
void say(const std::string &line) {
    sigset_t old;
    block_stop_signals(old);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
    if (ferror(stdout)) request_stop();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}


Model_form model_form(const Maxsat_options &o, const Problem_info &info) {
    if (o.model != Model_form::automatic) return o.model;
    return info.format == Input_format::opb ? Model_form::pb : Model_form::bits;
}

void put_answer(Raw_out &out, const char *bits, int n, bool optimum, Model_form form) {
    out.put(optimum ? "s OPTIMUM FOUND\n" : "s SATISFIABLE\n");
    if (form == Model_form::none) return;
    out.put("v");
    if (form == Model_form::bits) {
        out.put(" ", 1);
        out.put(bits, (size_t)n);
    } else {
        for (int i = 0; i < n; ++i) {
            out.put(bits[i] == '1' ? " " : " -");
            if (form == Model_form::pb) out.put("x", 1);
            out.put_int(i + 1);
        }
    }
    out.put("\n", 1);
}

static const char *clock_name(bool wall) { return wall ? "s wall" : "s CPU"; }

std::string rate_text(const Search_counts &c) {
    double spent = c.time - steps_began(c);
    if (spent <= 0) return "-";
    return std::to_string((unsigned long long)((double)c.flips / spent + 0.5));
}

std::string progress_text(const Search_counts &c, bool wall, __int128 offset, int job) {
    std::string line = "c progress";
    if (job > 0) line += " of job " + std::to_string(job);
    line += ": " + seconds_text(c.time) + " " + clock_name(wall) + ", try " + std::to_string(c.tries) + ", " +
            std::to_string(c.flips) + " flips, " + rate_text(c) + " flips per second, ";
    if (c.best_time >= 0) line += "best " + int128_text((__int128)c.best_cost + offset);
    else line += "no feasible assignment yet, " + std::to_string(c.hard_unsat) + " hard clauses violated";
    return line;
}

std::string improvement_text(const Search_counts &c, bool wall, __int128 offset, int job, unsigned seed) {
    std::string line = "c o " + int128_text((__int128)c.best_cost + offset) + " at " + seconds_text(c.best_time) +
                       " " + clock_name(wall) + ", try " + std::to_string(c.tries);
    if (job > 0) line += ", job " + std::to_string(job) + " (seed " + std::to_string(seed) + ")";
    return line;
}

std::string lower_bound_text(long long lower, __int128 offset, double time) {
    return "c lower bound " + int128_text((__int128)lower + offset) + " at " + seconds_text(time) + " s";
}

long long own_peak_memory_bytes() {
    if (FILE *f = fopen("/proc/self/status", "r")) {
        char line[256];
        long long kb = -1;
        while (kb < 0 && fgets(line, sizeof line, f))
            if (strncmp(line, "VmHWM:", 6) == 0) kb = atoll(line + 6);
        fclose(f);
        if (kb >= 0) return kb * 1024;
    }
    // Without /proc: the kernel's own figure, which may hold a launcher's memory.
    struct rusage self = {};
    getrusage(RUSAGE_SELF, &self);
    return (long long)self.ru_maxrss * 1024;
}

std::string memory_text(long long bytes) {
    char text[32];
    snprintf(text, sizeof text, "%.1f MB", (double)bytes / 1e6);
    return text;
}

// One aligned statistics line, "c name ..... : value".
static void say_statistic(const char *name, const std::string &value) {
    char head[64];
    snprintf(head, sizeof head, "c %-22s: ", name);
    say(head + value);
}

// The counts of values by powers of two, "1: n, 2-3: n, 4-7: n, ...", the empty ranges left out.
static std::string histogram_text(const std::vector<unsigned long long> &values) {
    unsigned long long bucket[65] = {};
    for (unsigned long long v : values) {
        int b = 0;
        while (b < 64 && (v >> b) > 1) ++b;
        ++bucket[v == 0 ? 64 : b];
    }
    std::string text;
    auto add = [&](const std::string &range, unsigned long long n) {
        if (!n) return;
        if (!text.empty()) text += ", ";
        text += range + ": " + std::to_string(n);
    };
    add("0", bucket[64]);
    for (int b = 0; b < 64; ++b) {
        unsigned long long low = 1ull << b, high = b == 63 ? ULLONG_MAX : (low << 1) - 1;
        add(low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high), bucket[b]);
    }
    return text.empty() ? "none" : text;
}

// Under -v: the shape of the instance searched, clause by clause.
static void say_shape(const Kestrum &s) {
    std::vector<unsigned long long> lengths, thresholds, weights;
    lengths.reserve((size_t)s.num_clauses);
    thresholds.reserve((size_t)s.num_clauses);
    for (int c = 0; c < s.num_clauses; ++c) {
        lengths.push_back((unsigned long long)s.clause_lit_count[c]);
        thresholds.push_back((unsigned long long)s.clause_true_lit_thres[c]);
        if (!s.clause_hard[c]) weights.push_back((unsigned long long)s.org_clause_weight[c]);
    }
    say_statistic("clause lengths", histogram_text(lengths));
    say_statistic("thresholds", histogram_text(thresholds));
    say_statistic("soft weights", histogram_text(weights));
    say_statistic("hard clauses", std::to_string((size_t)s.num_clauses - weights.size()));
}

void say_statistics(const Kestrum &s, const Maxsat_options &o, const Search_counts &c, double setup_seconds,
                    double search_seconds, const std::string &rate, const std::string &memory, int best_job,
                    unsigned best_seed) {
    const char *unit = clock_name(o.wall);
    say_statistic("tries", std::to_string(c.tries));
    say_statistic("flips", std::to_string(c.flips));
    say_statistic("flips per second", rate);
    say_statistic("weighting steps", std::to_string(c.weightings));
    say_statistic("best found at", c.best_time < 0 ? std::string("no feasible assignment")
                                                   : seconds_text(c.best_time) + " " + unit + ", try " +
                                                         std::to_string(c.best_try) +
                                                         (best_job > 0 ? ", job " + std::to_string(best_job) +
                                                                             " (seed " + std::to_string(best_seed) + ")"
                                                                       : std::string()));
    say_statistic("reading and set-up", seconds_text(setup_seconds) + " s CPU");
    say_statistic("search", seconds_text(search_seconds) + " " + unit);
    say_statistic("peak memory", memory);
    if (o.verbose) say_shape(s);
}

void say_proof_statistics(const Proof_turns &t, const Kestrum &s, __int128 offset, double search_cpu) {
    if (t.lower < 0) {
        say_statistic("lower bound", "none (the search ended before the bound's first turn)");
        return;
    }
    std::string bound = int128_text((__int128)t.lower + offset);
    if (t.infeasible) bound = "the hard clauses are infeasible";
    else if (t.optimum) bound += ", proven optimal";
    else if (s.best_soln_feasible == 1) bound += ", gap " + std::to_string(s.opt_unsat_weight - t.lower);
    say_statistic("lower bound", bound);
    if (!t.gave_up.empty()) say_statistic("bound gave up", t.gave_up);
    const Bound &b = *t.bound;
    say_statistic("cores", std::to_string(b.cores));
    say_statistic("conflicts", std::to_string(b.conflicts));
    say_statistic("models from the bound", std::to_string(t.models_taken));
    char cpu[96];
    snprintf(cpu, sizeof cpu, "local search %.3f s, bound %.3f s", search_cpu - b.cpu_seconds, b.cpu_seconds);
    say_statistic("CPU by side", cpu);
    char memory[32];
    snprintf(memory, sizeof memory, "%.1f MB", (double)b.peak_bytes / 1e6);
    say_statistic("bound memory", memory);
}

std::string format_text(const Problem_info &info) {
    std::string name = input_format_name(info.format);
    if (info.format != Input_format::wcnf) return name;
    return name + (info.wcnf_without_header ? " (2022, no header)" : " (classic, with a header)");
}

// The outcome of a search: best_soln_feasible, opt_unsat_weight and best_soln of s hold the best
// assignment, the portfolio's copied in from its best job. The s and v lines are written whole,
// with the stop signals held back until they are out.
int report(Kestrum &s, const Maxsat_options &o, const Problem_info &info, bool found, bool proven) {
    phase = PHASE_REPORT;
    if (!found) {
        say("s UNKNOWN");
        return 0;
    }
    // Every soft cost is at least 0: cost 0 is optimal without a proof.
    bool optimum = proven || s.opt_unsat_weight == 0;
    std::string bits((size_t)s.num_vars, '0');
    for (int v = 1; v <= s.num_vars; ++v)
        if (s.best_soln[v]) bits[(size_t)v - 1] = '1';
    sigset_t old;
    block_stop_signals(old);
    fflush(stdout);
    Raw_out out(1);
    put_answer(out, bits.data(), s.num_vars, optimum, model_form(o, info));
    out.flush();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (out.err) {
        // run_maxsat names a fault that standard output's stream has seen; this one it has not.
        if (!ferror(stdout)) fprintf(stderr, "kestrum-maxsat: cannot write the standard output: %s\n", strerror(out.err));
        return 1;
    }
    if (o.output) {
        std::string reason;
        if (!s.write_solution_file(o.output, s.num_vars, reason)) {
            fprintf(stderr, "%s: cannot write: %s\n", o.output, reason.c_str());
            return 1;
        }
    }
    return optimum ? 30 : 10;
}

// ---------------------------------------------------------------- signals

static volatile sig_atomic_t stop_signals = 0;  // SIGINT and SIGTERM received

// The solution.res form of bits[0..n): "N v1 v2 ... vN \n", as Kestrum::write_solution_file.
static void put_solution_res(Raw_out &out, const char *bits, int n) {
    out.put_int(n);
    out.put(" ", 1);
    for (int i = 0; i < n; ++i) out.put(bits[i] == '1' ? "1 " : "0 ", 2);
    out.put("\n", 1);
}

int least_published(int &slot) {
    int best = -1;
    slot = 0;
    for (int j = 0; j < answer_count; ++j) {
        int k = __atomic_load_n(&answer_best[j]->slot, __ATOMIC_ACQUIRE);
        if (k >= 0 && (best < 0 || answer_best[j]->cost[k] < answer_best[best]->cost[slot])) best = j, slot = k;
    }
    return best;
}

// The answer from the published bests, safe in a signal handler: the least cost, lowest job
// first; its o line when it is not the last printed, then its s and v lines, or s UNKNOWN, and
// with with_file the --output file. Returns the exit status of that answer.
static int write_published_answer(bool with_file) {
    int best_slot;
    int best = least_published(best_slot);
    Raw_out out(1);
    if (best < 0) {
        out.put("s UNKNOWN\n");
        out.flush();
        return 0;
    }
    long long cost = answer_best[best]->cost[best_slot];
    if (!printed_any || cost < printed_cost) {
        out.put("o ");
        out.put_int((__int128)cost + answer_offset);
        out.put("\n", 1);
    }
    put_answer(out, answer_best[best]->bits[best_slot], answer_vars, cost == 0, answer_form);
    out.flush();
    if (with_file && answer_output.ready) {
        int fd = Output_file::open_from_signal(answer_output);
        Raw_out file(fd);
        if (fd >= 0) put_solution_res(file, answer_best[best]->bits[best_slot], answer_vars);
        bool ok = fd >= 0 && file.flush();
        if (!Output_file::commit_from_signal(answer_output, fd, ok)) {
            static const char line[] = ": cannot write\n";
            int err;
            write_all(2, answer_output.target, strlen(answer_output.target), err);
            write_all(2, line, sizeof line - 1, err);
            return 1;
        }
    }
    return cost == 0 ? 30 : 10;
}

// The stop of a run: a portfolio passes it on to its jobs, a search stops at its next step.
static void request_stop() {
    if (phase == PHASE_PORTFOLIO) {
        if (!portfolio_stop)
            for (int j = 0; j < job_pid_count; ++j)
                if (job_pids[j] > 0) kill(job_pids[j], SIGUSR1);
        portfolio_stop = 1;
        return;
    }
    if (the_solver) the_solver->stop_request = 1;
}

bool output_gone() {
    struct pollfd p = {1, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    sigset_t old;
    block_stop_signals(old);
    request_stop();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return true;
}

static void end_jobs_now() {
    for (int j = 0; j < job_pid_count; ++j)
        if (job_pids[j] > 0) kill(job_pids[j], SIGKILL);
    for (int j = 0; j < job_pid_count; ++j)
        if (job_pids[j] > 0)
            while (waitpid(job_pids[j], nullptr, 0) < 0 && errno == EINTR) {}
}

// The first SIGINT, SIGTERM or SIGXCPU, and the time limit, stop the run with the best answer
// known. While reading there is none: s UNKNOWN at once. In the steps of a try the driver stops
// at its next step, in a try's set-up (the decimation and the first scores, seconds on a large
// instance) within milliseconds, and the run then reports as at its end. A portfolio
// passes the stop on to its jobs as SIGUSR1, which only ever stops a search, so a job that a
// terminal or a batch system signals directly as well still reports. SIGXCPU repeats every second
// until the hard limit and never counts twice. The second SIGINT or SIGTERM ends the process, and
// its jobs, at once, after the s and v lines of the best published.
static void on_signal(int sig) {
    bool second = (sig == SIGINT || sig == SIGTERM) && stop_signals++ > 0;
    if (phase == PHASE_JOB) {
        if (second) _exit(1);
        if (the_solver) the_solver->stop_request = 1;
        return;
    }
    if (phase == PHASE_READING) {
        static const char line[] = "s UNKNOWN\n";
        int err;
        write_all(1, line, sizeof line - 1, err);
        _exit(0);
    }
    if (second) {
        if (phase == PHASE_PORTFOLIO) end_jobs_now();
        if (phase != PHASE_REPORT) write_published_answer(false);
        Output_file::remove_temporary_from_signal();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    request_stop();
}

void install_signal_handlers() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    // One handler at a time, so that two signals close together count as two.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGXCPU, SIGUSR1, SIGALRM, SIGPROF}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGXCPU, SIGUSR1, SIGALRM, SIGPROF}) sigaction(sig, &sa, nullptr);
}

// The time limit as a timer of the process: SIGPROF after that much CPU time (user and system),
// SIGALRM after that much wall-clock time. used: what the limit has counted already.
void arm_time_limit(const Maxsat_options &o, double used) {
    if (o.time_limit < 0) return;
    double left = o.time_limit - used;
    if (left < 1e-6) left = 1e-6;  // zero would disarm the timer
    struct itimerval t = {};
    t.it_value.tv_sec = (time_t)left;
    t.it_value.tv_usec = (suseconds_t)((left - (double)t.it_value.tv_sec) * 1e6);
    if (t.it_value.tv_sec == 0 && t.it_value.tv_usec == 0) t.it_value.tv_usec = 1;
    setitimer(o.wall ? ITIMER_REAL : ITIMER_PROF, &t, nullptr);
}
