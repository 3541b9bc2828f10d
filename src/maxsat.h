// kestrum-maxsat: the solver as the MaxSAT Evaluation conventions run a solver, over the one
// driver. The front-end's one internal header, over its rooms: the options (maxsat_options.cpp);
// the o, s and v lines, the statistics and the signals (maxsat_output.cpp); the run and its search
// (maxsat_run.cpp); the portfolio of --jobs (maxsat_portfolio.cpp). Linked into kestrum-maxsat
// only, never into the library.
#ifndef KESTRUM_MAXSAT_H
#define KESTRUM_MAXSAT_H

#include <signal.h>
#include <time.h>

#include <string>

#include "basis_pms.h"
#include "formats.h"
#include "kestrum_version.h"
#include "report.h"
#include "solve.h"

const int MAXSAT_MAX_JOBS = 1024;

// The form of the v line: "v 0110" (bits), "v 1 -2 -3 4" (literals), "v x1 -x2 -x3 x4" (pb) or
// no v line (none); automatic is pb for OPB input and bits for every other.
enum class Model_form { automatic, bits, literals, pb, none };

struct Maxsat_options {
    const char *file = nullptr;                     // the input, "-" for standard input
    Input_format format = Input_format::automatic;
    double time_limit = -1;                         // seconds; negative: no limit
    bool wall = false;                              // time_limit counts wall-clock, not CPU, seconds
    bool has_flips = false;
    unsigned long long flips = 0;                   // with has_flips: stop before flip flips + 1
    bool has_seed = false;
    unsigned seed = 1;                              // with has_seed: srand(seed) before the first draw
    const char *output = nullptr;                   // also write the best assignment here
    int jobs = 1;                                   // processes of the portfolio; --jobs 0 gives one per
                                                    // available core
    bool verbose = false;                           // the closing statistics add the problem's shape
    bool quiet = false;                             // no c lines
    Model_form model = Model_form::automatic;
    Weighting_choice weighting = Weighting_choice::automatic;
    bool proof = true;                              // the lower bound takes turns with the search
};

enum class Maxsat_command { run, help, version, usage_error };

// Reads argv[1..argc). usage_error comes with message, which names the fault.
Maxsat_command parse_maxsat_options(int argc, char **argv, Maxsat_options &o, std::string &message);

// The text of --help.
const char *maxsat_help_text();

// The whole run after the options: reading, search, output. Returns the exit status.
int run_maxsat(const Maxsat_options &o);

// CPU seconds of this process, as finely as the kernel accounts them (get_runtime() counts in
// clock ticks, hundredths on Linux). A process forked for a portfolio job starts again from 0.
inline double maxsat_cpu_seconds() {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

// The stop rule of kestrum-maxsat. The flip budget is exact at every step; the time limit and
// the signals arrive as the solver's stop request (set by the handler of the limit's timer and
// of the signals), also looked at every step, so that a stop waits for one flip at most, however
// long a flip takes, and the step loop reads no clock. A try's set-up looks at the request too,
// every few thousand units of its work; the flip budget never stops a set-up.
struct Maxsat_stop {
    bool has_flips = false;
    unsigned long long flip_budget = 0;
    bool wall = false;       // the run's clock is wall-clock time (what its reports count)
    double cpu_base = 0;     // CPU seconds spent in other processes before this one searched

    bool operator()(const Kestrum &s, unsigned long long flips) const {
        if (has_flips && flips == flip_budget) return true;
        return s.stop_request.load(std::memory_order_relaxed) != 0;
    }
    bool setup_stop(const Kestrum &s) const { return s.stop_request.load(std::memory_order_relaxed) != 0; }
};

// ---------------------------------------------------------------- shared by the rooms

// Where a search stands, in the readings of its clock (CPU seconds, or wall seconds under
// --wall): what progress lines and the closing statistics print. It goes down a portfolio job's
// pipe whole, so it has no padding: every byte written is defined.
struct Search_counts {
    double time = 0;                    // when taken
    double search_start = 0;            // when the search began, after reading
    double steps_start = -1;            // when the first try's steps began, after its decimation
                                        // and init; -1 before (or when no try got that far)
    double steps_start_cpu = -1;        // this process's CPU seconds then (reading and set-up)
    double cpu = 0;                     // this process's CPU seconds when taken
    unsigned long long flips = 0;
    unsigned long long weightings = 0;  // steps whose choice first changed the clause weights
    double best_time = -1;              // when the best record was taken, -1 without one
    long long best_cost = 0;            // solver cost of the best record
    long long hard_unsat = 0;           // hard clauses the current assignment violates
    long long lower_bound = -1;         // the proven lower bound, -1 without one
    int tries = 0;                      // the try in progress, or the last one
    int best_try = 0;                   // the try that took the best record
};
static_assert(sizeof(Search_counts) == 11 * 8 + 2 * sizeof(int), "Search_counts has padding");

// ---------------------------------------------------------------- the best assignment, published

// The best assignment where a reader that cannot wait finds it: this process's signal handler, or
// the parent of a portfolio job, which reads it once the job has ended, however it ended. Of two
// slots the writer fills the one not published and then publishes it, so the published slot
// holds a whole assignment at any moment, even when the writer dies half-way through the other.
struct Published_best {
    int slot;               // -1 before the first; read and written with __atomic builtins
    long long cost[2];      // solver cost of each slot
    char *bits[2];          // values of variables 1..n as '0' and '1', at bits[k][0..n)
};

// Bytes of one job's Published_best and its slots in memory shared with the parent.
inline size_t published_size(int n) { return (sizeof(Published_best) + 2 * (size_t)n + 63) / 64 * 64; }

inline Published_best *place_published(char *at, int n) {
    Published_best *p = (Published_best *)at;
    p->slot = -1;
    p->bits[0] = at + sizeof(Published_best);
    p->bits[1] = p->bits[0] + n;
    return p;
}

// What a portfolio job tells its parent through its pipe: fixed binary records, so that the
// parent parses no numbers. The assignments themselves are published in shared memory.
enum class Job_outcome : int { none, found, out_of_memory, infeasible };

struct Job_message {
    int kind;             // 'o': the job's best record improved; 'p': progress; 'b': the bound rose
                          // (counts.lower_bound); 's': the job's outcome
    Job_outcome outcome;  // of an 's' record
    Search_counts counts;
};
static_assert(sizeof(Job_message) == 2 * sizeof(int) + sizeof(Search_counts), "Job_message has padding");

// The run as the signal handler sees it.
enum { PHASE_READING, PHASE_SEARCH, PHASE_REPORT, PHASE_PORTFOLIO, PHASE_JOB };
inline volatile sig_atomic_t phase = PHASE_READING;
inline volatile sig_atomic_t portfolio_stop = 0;  // the portfolio's parent was asked to stop
inline pid_t job_pids[MAXSAT_MAX_JOBS];           // the portfolio's jobs, 0 where none runs
inline volatile sig_atomic_t job_pid_count = 0;
inline Kestrum *the_solver = nullptr;             // the run's solver, once it exists
// What the handler writes as the answer: the published best of this process (one search) or of
// every job (a portfolio), the objective's offset, the form of the v line, the last o printed,
// and where --output goes, when it is asked for.
inline Published_best *answer_best[MAXSAT_MAX_JOBS];
inline volatile sig_atomic_t answer_count = 0;
inline int answer_vars = 0;
inline __int128 answer_offset = 0;
inline Model_form answer_form = Model_form::bits;
inline long long printed_cost = 0;                // with printed_any: the last o line's cost
inline volatile sig_atomic_t printed_any = 0;
inline Output_file::Signal_plan answer_output;

// Bytes for write(2) through a buffer on the stack: the answer is also written from a signal
// handler, where stdio and the heap are out of reach.
struct Raw_out {
    int fd;
    char buf[4096];
    size_t fill = 0;
    int err = 0;  // the first write's failure

    explicit Raw_out(int f) : fd(f) {}
    void put(const char *s, size_t n) {
        while (n) {
            if (fill == sizeof buf) flush();
            size_t k = n < sizeof buf - fill ? n : sizeof buf - fill;
            memcpy(buf + fill, s, k);
            fill += k, s += k, n -= k;
        }
    }
    void put(const char *s) { put(s, strlen(s)); }
    void put_int(__int128 v) {
        char text[DECIMAL_TEXT_MAX];
        put(text, (size_t)decimal_text(v, text));
    }
    bool flush() {
        if (fill && !err) write_all(fd, buf, fill, err);
        fill = 0;
        return !err;
    }
};

// ---- maxsat_output.cpp
std::string seconds_text(double t);
// The signals that stop or end a run. They are blocked while a line is written, so that a
// handler that writes the answer itself never cuts a line of the program's own.
void block_stop_signals(sigset_t &old);
// One line on standard output, flushed.
void say(const std::string &line);

// The o line of a new best cost and the last printed cost the handler reads, changed together
// with the stop signals held back, and with them the publication of its assignment (publish).
template <class Publish> void say_best_cost(long long cost, __int128 offset, Publish publish) {
    sigset_t old;
    block_stop_signals(old);
    publish();
    printed_cost = cost;
    printed_any = 1;
    say("o " + int128_text((__int128)cost + offset));
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

Model_form model_form(const Maxsat_options &o, const Problem_info &info);
// The s line and the v line of the values bits[0..n) of variables 1..n.
void put_answer(Raw_out &out, const char *bits, int n, bool optimum, Model_form form);
// When the steps began, by the run's clock: the search's own time is counted from there.
inline double steps_began(const Search_counts &c) { return c.steps_start >= 0 ? c.steps_start : c.time; }
// Flips per second of the steps so far, "-" before any time has passed.
std::string rate_text(const Search_counts &c);
// The peak resident memory of this process itself (VmHWM), in bytes: ru_maxrss would also hold
// what the process held before its exec, a launcher's memory.
long long own_peak_memory_bytes();
// "c progress: ..." of a search, or of job (from 1) of a portfolio.
std::string progress_text(const Search_counts &c, bool wall, __int128 offset, int job);
// The comment after each o line: when the improvement was found, and by which job of a portfolio.
std::string improvement_text(const Search_counts &c, bool wall, __int128 offset, int job, unsigned seed);
// "c lower bound L at T s": the proven bound, in the problem's objective, as it rises.
std::string lower_bound_text(long long lower, __int128 offset, double time);
// Bytes as the statistics print them: "12.3 MB".
std::string memory_text(long long bytes);
// The closing statistics of a search or, with best_job > 0, of a portfolio (counts summed over
// its jobs, best_time and best_try those of the job that found the best, named by best_job, from
// 1, and its seed). setup_seconds: the CPU seconds of reading and of the first try's decimation
// and init; search_seconds: the steps' time since, by the run's clock; rate and memory as
// printed.
void say_statistics(const Kestrum &s, const Maxsat_options &o, const Search_counts &c, double setup_seconds,
                    double search_seconds, const std::string &rate, const std::string &memory, int best_job = 0,
                    unsigned best_seed = 0);
// "WCNF (classic, with a header)", "WCNF (2022, no header)", or the name of any other format.
std::string format_text(const Problem_info &info);
// The s and v lines of the best assignment of s, and the --output file; the exit status.
// proven: the bound equals its cost.
int report(Kestrum &s, const Maxsat_options &o, const Problem_info &info, bool found, bool proven = false);
// The bound's lines of the closing statistics; search_cpu: the CPU seconds of the whole solve.
void say_proof_statistics(const Proof_turns &t, const Kestrum &s, __int128 offset, double search_cpu);

// ---- maxsat_output.cpp: signals
// The job of the least published cost, the lowest job first on a tie, with its slot; -1 when no
// job has published. Safe in a signal handler: the same v line on every run.
int least_published(int &slot);
void install_signal_handlers();
// Whether standard output is gone without a write to show it (a pipe whose reader has left, a
// closed descriptor): then the run is stopped as by a stop signal. A quiet run may write nothing
// for hours, so its search asks every second or so.
bool output_gone();
// The time limit as a timer of the process; used: what the limit has counted already.
void arm_time_limit(const Maxsat_options &o, double used);

// ---- maxsat_run.cpp
// One search of kestrum-maxsat, the solve of solve.h under the options' stop rule and weighting
// with setup's seed and variant: in this process (pipe_fd -1), or as a portfolio's job, whose
// records go down pipe_fd and whose time limit counts cpu_base, the parent's CPU seconds before
// the fork. Each best is published at pub; counts: where the search ended.
Solve_outcome search_once(Kestrum &s, const Maxsat_options &o, const Problem_info &info, Solve_setup setup,
                          double cpu_base, int pipe_fd, Published_best *pub, Search_counts &counts,
                          Proof_turns *turns = nullptr);

// ---- maxsat_portfolio.cpp
// The --jobs processes; read_seconds is the CPU time of reading. The exit status.
int search_portfolio(Kestrum &s, const Maxsat_options &o, const Problem_info &info, double read_seconds);

#endif
