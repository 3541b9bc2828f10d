// kestrum-maxsat: options, reading, the search under its stop rule, the o/s/v output, and the
// portfolio of --jobs processes.
#include "maxsat.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <string>
#include <vector>

#include "check.h"
#include "pms.h"
#include "report.h"

// ---------------------------------------------------------------- options

static const char HELP_HEAD[] =
    "usage: kestrum-maxsat [OPTIONS] FILE\n"
    "Solves a MaxSAT (WCNF, CNF), pseudo-Boolean (OPB) or native instance by local search and\n"
    "prints the results in the MaxSAT Evaluation conventions. FILE - reads standard input;\n";

static const char HELP_TEXT[] =
    "\n"
    "  --time SECONDS   stop after SECONDS of CPU time (fractional, e.g. 2.5); default: no limit\n"
    "  --wall           the time limit counts wall-clock seconds instead of CPU seconds\n"
    "  --flips N        stop before flip N + 1 (the same result on any machine)\n"
    "  --seed N         seed the random generator with N (0..4294967295); without it the course\n"
    "                   is that of kestrum on the converted instance\n"
    "  --format F       auto (default), wcnf, cnf, opb or native\n"
    "  --output FILE    also write the best assignment to FILE in the solution.res form\n"
    "  --jobs N         run N processes with seeds S..S+N-1 (S: --seed, or 1) and report the best;\n"
    "                   0: one per core this process may run on\n"
    "  --weighting W    how clause weights change at local optima: fixed (kestrum's rule, by units\n"
    "                   whatever the weights), aware (in units of the mean soft clause cost, raising\n"
    "                   each soft clause in proportion to its cost) or auto (default): aware when some\n"
    "                   soft clause weighs more than its threshold, fixed otherwise\n"
    "  --model FORM     the v line: bits (v 0110), literals (v 1 -2 -3 4), pb (v x1 -x2 -x3 x4)\n"
    "                   or none; default: pb for OPB input, bits for any other\n"
    "  -q               print no c lines\n"
    "  -v               the closing statistics add the problem's shape\n"
    "  -h, --help       print this text\n"
    "  --version        print the version\n"
    "Options with a value also take the form --name=VALUE; after --, FILE may start with -.\n"
    "\n"
    "Output: c comment lines (after each o line the CPU time it was found at, progress lines at\n"
    "growing gaps while nothing improves, closing statistics before the s line), o COST at every\n"
    "improvement, one s line at the end (OPTIMUM FOUND,\n"
    "SATISFIABLE, UNSATISFIABLE or UNKNOWN) and, when an assignment was found, one v line giving\n"
    "the variables 1..n in the form of --model. Exit status: 30 optimum, 10 satisfiable,\n"
    "20 unsatisfiable, 0 unknown, 1 usage or input error.\n"
    "The first SIGINT, SIGTERM or SIGXCPU ends the search and prints the result; a second SIGINT\n"
    "or SIGTERM ends at once, after the s and v lines of the last o.\n";

// The compressions named are those this build decodes.
const char *maxsat_help_text() {
    static const std::string text = std::string(HELP_HEAD) + compressed_input_names() +
                                    " input is recognised by its first bytes.\n" + HELP_TEXT;
    return text.c_str();
}

static bool all_digits(const char *p) {
    if (!*p) return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Digits only, at most max; leading zeros allowed.
static bool parse_count(const char *text, unsigned long long max, unsigned long long &value) {
    if (!all_digits(text)) return false;
    unsigned long long v = 0;
    for (const char *p = text; *p; ++p) {
        unsigned d = (unsigned)(*p - '0');
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

// DIGITS, DIGITS.DIGITS, DIGITS. or .DIGITS: no sign, exponent, hexadecimal or infinity.
static bool parse_seconds(const char *text, double &value) {
    const char *p = text;
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (*p || digits == 0) return false;
    value = strtod(text, nullptr);
    return value <= 1e12;
}

// What an option with a value sets; false with message naming the fault when value is refused.
static bool set_time(Maxsat_options &o, const char *value, std::string &message) {
    if (parse_seconds(value, o.time_limit)) return true;
    message = "--time \"" + std::string(value) + "\" is not a number of seconds (such as 60 or 2.5)";
    return false;
}

static bool set_flips(Maxsat_options &o, const char *value, std::string &message) {
    o.has_flips = parse_count(value, ULLONG_MAX, o.flips);
    if (!o.has_flips) message = "--flips \"" + std::string(value) + "\" is not a count of flips";
    return o.has_flips;
}

static bool set_seed(Maxsat_options &o, const char *value, std::string &message) {
    unsigned long long n = 0;
    o.has_seed = parse_count(value, UINT_MAX, n);
    o.seed = (unsigned)n;
    if (!o.has_seed) message = "--seed \"" + std::string(value) + "\" is not a seed in 0.." + std::to_string(UINT_MAX);
    return o.has_seed;
}

// The cores this process may run on, as its affinity mask gives them (a batch system's share of
// the machine, not the whole machine), at most MAXSAT_MAX_JOBS.
static int available_cores() {
    long cores = 0;
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
#endif
    if (cores <= 0) cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores <= 0) cores = 1;
    return cores > MAXSAT_MAX_JOBS ? MAXSAT_MAX_JOBS : (int)cores;
}

static bool set_jobs(Maxsat_options &o, const char *value, std::string &message) {
    unsigned long long n = 0;
    if (parse_count(value, MAXSAT_MAX_JOBS, n)) {
        o.jobs = n == 0 ? available_cores() : (int)n;
        return true;
    }
    message = "--jobs \"" + std::string(value) + "\" is not a count in 0.." + std::to_string(MAXSAT_MAX_JOBS) +
              " (0: one job per available core)";
    return false;
}

static bool set_model(Maxsat_options &o, const char *value, std::string &message) {
    static const struct {
        const char *name;
        Model_form form;
    } forms[] = {{"bits", Model_form::bits}, {"literals", Model_form::literals}, {"pb", Model_form::pb},
                 {"none", Model_form::none}};
    for (const auto &f : forms)
        if (strcmp(value, f.name) == 0) {
            o.model = f.form;
            return true;
        }
    message = "--model \"" + std::string(value) + "\" is not one of bits, literals, pb, none";
    return false;
}

static bool set_weighting(Maxsat_options &o, const char *value, std::string &message) {
    static const struct {
        const char *name;
        Weighting_choice choice;
    } choices[] = {{"auto", Weighting_choice::automatic}, {"fixed", Weighting_choice::fixed},
                   {"aware", Weighting_choice::aware}};
    for (const auto &k : choices)
        if (strcmp(value, k.name) == 0) {
            o.weighting = k.choice;
            return true;
        }
    message = "--weighting \"" + std::string(value) + "\" is not one of fixed, aware, auto";
    return false;
}

static bool set_format(Maxsat_options &o, const char *value, std::string &message) {
    if (parse_input_format(value, o.format)) return true;
    message = "--format \"" + std::string(value) + "\" is not one of auto, wcnf, cnf, opb, native";
    return false;
}

static bool set_output(Maxsat_options &o, const char *value, std::string &message) {
    // The answer is on standard output already; "-" would otherwise become a file of that name.
    if (!*value || strcmp(value, "-") == 0) {
        message = *value ? "--output - is refused: the answer is on standard output already" : "--output needs a file name";
        return false;
    }
    o.output = value;
    return true;
}

static bool set_quiet(Maxsat_options &o, const char *, std::string &) { return o.quiet = true; }
static bool set_verbose(Maxsat_options &o, const char *, std::string &) { return o.verbose = true; }
static bool set_wall(Maxsat_options &o, const char *, std::string &) { return o.wall = true; }

// The options: a name, whether it takes a value ("--name VALUE" or "--name=VALUE"), what it sets.
// A row without a setter is a command that ends the parsing.
static const struct Option_row {
    const char *name;
    bool takes_value;
    bool (*set)(Maxsat_options &o, const char *value, std::string &message);
    Maxsat_command command;
} OPTION_ROWS[] = {
    {"--time", true, set_time, Maxsat_command::run},     {"--flips", true, set_flips, Maxsat_command::run},
    {"--seed", true, set_seed, Maxsat_command::run},     {"--jobs", true, set_jobs, Maxsat_command::run},
    {"--model", true, set_model, Maxsat_command::run},   {"--format", true, set_format, Maxsat_command::run},
    {"--output", true, set_output, Maxsat_command::run}, {"-q", false, set_quiet, Maxsat_command::run},
    {"--wall", false, set_wall, Maxsat_command::run},    {"-v", false, set_verbose, Maxsat_command::run},
    {"--weighting", true, set_weighting, Maxsat_command::run},
    {"-h", false, nullptr, Maxsat_command::help},
    {"--help", false, nullptr, Maxsat_command::help},    {"--version", false, nullptr, Maxsat_command::version},
};

// The row of an option argument; value points into the argument after "=", if any.
static const Option_row *find_option(const char *arg, const char *&value) {
    const char *eq = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
    size_t length = eq ? (size_t)(eq - arg) : strlen(arg);
    value = eq ? eq + 1 : nullptr;
    for (const Option_row &row : OPTION_ROWS)
        if (strlen(row.name) == length && strncmp(row.name, arg, length) == 0 && (row.takes_value || !eq)) return &row;
    return nullptr;
}

// The checks across options, once all are read.
static bool options_agree(const Maxsat_options &o, std::string &message) {
    if (!o.file) {
        message = "no input file";
        return false;
    }
    // Job j searches with seed S + j; the last one must not wrap around to 0.
    if (o.has_seed && (unsigned long long)o.seed + (unsigned long long)(o.jobs - 1) > UINT_MAX) {
        message = "--seed " + std::to_string(o.seed) + " with --jobs " + std::to_string(o.jobs) + " runs past seed " +
                  std::to_string(UINT_MAX);
        return false;
    }
    return true;
}

Maxsat_command parse_maxsat_options(int argc, char **argv, Maxsat_options &o, std::string &message) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (options_end || strcmp(a, "-") == 0 || a[0] != '-') {
            if (o.file) {
                message = "more than one input file: " + std::string(o.file) + " and " + a;
                return Maxsat_command::usage_error;
            }
            o.file = a;
            continue;
        }
        if (strcmp(a, "--") == 0) {
            options_end = true;
            continue;
        }
        const char *value = nullptr;
        const Option_row *row = find_option(a, value);
        if (!row) {
            message = "unknown option " + std::string(a);
            return Maxsat_command::usage_error;
        }
        if (!row->set) return row->command;
        if (row->takes_value && !value) {
            if (i + 1 >= argc) {
                message = "option " + std::string(row->name) + " needs a value";
                return Maxsat_command::usage_error;
            }
            value = argv[++i];
        }
        if (!row->set(o, value, message)) return Maxsat_command::usage_error;
    }
    return options_agree(o, message) ? Maxsat_command::run : Maxsat_command::usage_error;
}

// ---------------------------------------------------------------- output

// Seconds to the millisecond: the clocks of kestrum-maxsat resolve far finer than that.
static std::string seconds_text(double t) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", t);
    return text;
}

// The signals that stop or end a run. They are blocked while a line is written, so that a
// handler that writes the answer itself never cuts a line of the program's own.
static void block_stop_signals(sigset_t &old) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGXCPU, SIGUSR1, SIGALRM, SIGPROF}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
}

// One line on standard output, flushed.
static void say(const std::string &line) {
    sigset_t old;
    block_stop_signals(old);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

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
        char digits[48];
        int n = 0;
        unsigned __int128 m = v < 0 ? -(unsigned __int128)v : (unsigned __int128)v;
        do digits[n++] = (char)('0' + (int)(m % 10)), m /= 10;
        while (m);
        if (v < 0) put("-", 1);
        while (n) put(&digits[--n], 1);
    }
    bool flush() {
        if (fill && !err) write_all(fd, buf, fill, err);
        fill = 0;
        return !err;
    }
};

static Model_form model_form(const Maxsat_options &o, const Problem_info &info) {
    if (o.model != Model_form::automatic) return o.model;
    return info.format == Input_format::opb ? Model_form::pb : Model_form::bits;
}

// The s line and the v line of the values bits[0..n) of variables 1..n.
static void put_answer(Raw_out &out, const char *bits, int n, bool optimum, Model_form form) {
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

// Where a search stands, in the readings of its clock (CPU seconds, or wall seconds under
// --wall): what progress lines and the closing statistics print. It goes down a portfolio job's
// pipe whole, so it has no padding: every byte written is defined.
struct Search_counts {
    double time = 0;                    // when taken
    double search_start = 0;            // when the search began, after reading and set-up
    unsigned long long flips = 0;
    unsigned long long weightings = 0;  // steps whose choice first changed the clause weights
    double best_time = -1;              // when the best record was taken, -1 without one
    long long best_cost = 0;            // solver cost of the best record
    long long hard_unsat = 0;           // hard clauses the current assignment violates
    int tries = 0;                      // the try in progress, or the last one
    int best_try = 0;                   // the try that took the best record
};
static_assert(sizeof(Search_counts) == 7 * 8 + 2 * sizeof(int), "Search_counts has padding");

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
static size_t published_size(int n) { return (sizeof(Published_best) + 2 * (size_t)n + 63) / 64 * 64; }

static Published_best *place_published(char *at, int n) {
    Published_best *p = (Published_best *)at;
    p->slot = -1;
    p->bits[0] = at + sizeof(Published_best);
    p->bits[1] = p->bits[0] + n;
    return p;
}

// Keeps a Published_best up to date with the driver's best record. A slot written two
// improvements ago differs from the new best only in the variables flipped since, unless a try
// began in between (its start sets every variable): those flips are noted, so a slot is brought up
// to date by the flips of the last two intervals, or copied in full when a list ran over.
struct Best_publisher {
    Published_best *pub = nullptr;
    int n = 0;
    std::vector<int> flipped[2];  // [interval]: variables flipped, 0 the one before the last
    bool overflow[2] = {false, false};
    size_t cap = 0;
    int slot_try[2] = {-1, -1};   // the try during which each slot was written

    void start(Published_best *p, int vars) {
        pub = p, n = vars;
        cap = (size_t)(vars / 4 > 64 ? vars / 4 : 64);
        for (std::vector<int> &f : flipped) f.reserve(cap);
    }
    void note_flip(int v) {
        std::vector<int> &f = flipped[1];
        if (f.size() < cap) f.push_back(v);
        else overflow[1] = true;
    }
    void publish(const Kestrum &s) {
        int k = __atomic_load_n(&pub->slot, __ATOMIC_ACQUIRE) == 0 ? 1 : 0;
        char *bits = pub->bits[k];
        if (slot_try[k] != s.tries || overflow[0] || overflow[1]) {
            for (int v = 1; v <= n; ++v) bits[v - 1] = (char)('0' + (s.best_soln[v] != 0));
        } else {
            for (const std::vector<int> &f : flipped)
                for (int v : f) bits[v - 1] = (char)('0' + (s.best_soln[v] != 0));
        }
        slot_try[k] = s.tries;
        pub->cost[k] = s.opt_unsat_weight;
        __atomic_store_n(&pub->slot, k, __ATOMIC_RELEASE);
        flipped[0].swap(flipped[1]);
        flipped[1].clear();
        overflow[0] = overflow[1];
        overflow[1] = false;
    }
};

// What a portfolio job tells its parent through its pipe: fixed binary records, so that the
// parent parses no numbers. The assignments themselves are published in shared memory.
enum class Job_outcome : int { none, found, out_of_memory };

struct Job_message {
    int kind;             // 'o': the job's best record improved; 'p': progress; 's': the job's outcome
    Job_outcome outcome;  // of an 's' record
    Search_counts counts;
};
static_assert(sizeof(Job_message) == 2 * sizeof(int) + sizeof(Search_counts), "Job_message has padding");

static const char *clock_name(bool wall) { return wall ? "s wall" : "s CPU"; }

static std::string rate_text(const Search_counts &c) {
    double spent = c.time - c.search_start;
    if (spent <= 0) return "-";
    return std::to_string((unsigned long long)((double)c.flips / spent + 0.5));
}

// "c progress: ..." of a search, or of job (from 1) of a portfolio.
static std::string progress_text(const Search_counts &c, bool wall, __int128 offset, int job) {
    std::string line = "c progress";
    if (job > 0) line += " of job " + std::to_string(job);
    line += ": " + seconds_text(c.time) + " " + clock_name(wall) + ", try " + std::to_string(c.tries) + ", " +
            std::to_string(c.flips) + " flips, " + rate_text(c) + " flips per second, ";
    if (c.best_time >= 0) line += "best " + int128_text((__int128)c.best_cost + offset);
    else line += "no feasible assignment yet, " + std::to_string(c.hard_unsat) + " hard clauses violated";
    return line;
}

// The comment after each o line: when the improvement was found, and by which job of a portfolio.
static std::string improvement_text(const Search_counts &c, bool wall, __int128 offset, int job, unsigned seed) {
    std::string line = "c o " + int128_text((__int128)c.best_cost + offset) + " at " + seconds_text(c.best_time) +
                       " " + clock_name(wall) + ", try " + std::to_string(c.tries);
    if (job > 0) line += ", job " + std::to_string(job) + " (seed " + std::to_string(seed) + ")";
    return line;
}

// ---------------------------------------------------------------- signals

enum { PHASE_READING, PHASE_SEARCH, PHASE_REPORT, PHASE_PORTFOLIO, PHASE_JOB };

// The run as the handler sees it.
static volatile sig_atomic_t phase = PHASE_READING;
static volatile sig_atomic_t stop_signals = 0;  // SIGINT and SIGTERM received
static volatile sig_atomic_t portfolio_stop = 0;  // the portfolio's parent was asked to stop
static pid_t job_pids[MAXSAT_MAX_JOBS];          // the portfolio's jobs, 0 where none runs
static volatile sig_atomic_t job_pid_count = 0;
static Kestrum *the_solver = nullptr;            // the run's solver, once it exists
// What the handler writes as the answer: the published best of this process (one search) or of
// every job (a portfolio), the objective's offset, the form of the v line, the last o printed.
static Published_best *answer_best[MAXSAT_MAX_JOBS];
static volatile sig_atomic_t answer_count = 0;
static int answer_vars = 0;
static __int128 answer_offset = 0;
static Model_form answer_form = Model_form::bits;
static long long printed_cost = 0;                // with printed_any: the last o line's cost
static volatile sig_atomic_t printed_any = 0;

// The answer from the published bests, safe in a signal handler: the least cost, lowest job
// first; its o line when it is not the last printed, then its s and v lines, or s UNKNOWN.
// Returns the exit status of that answer.
static Output_file::Signal_plan answer_output;   // where --output goes, when it is asked for

// The solution.res form of bits[0..n): "N v1 v2 ... vN \n", as Kestrum::write_solution_file.
static void put_solution_res(Raw_out &out, const char *bits, int n) {
    out.put_int(n);
    out.put(" ", 1);
    for (int i = 0; i < n; ++i) out.put(bits[i] == '1' ? "1 " : "0 ", 2);
    out.put("\n", 1);
}

static int write_published_answer(bool with_file) {
    int best = -1, best_slot = 0;
    for (int j = 0; j < answer_count; ++j) {
        int k = __atomic_load_n(&answer_best[j]->slot, __ATOMIC_ACQUIRE);
        if (k >= 0 && (best < 0 || answer_best[j]->cost[k] < answer_best[best]->cost[best_slot])) best = j, best_slot = k;
    }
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

static void end_jobs_now() {
    for (int j = 0; j < job_pid_count; ++j)
        if (job_pids[j] > 0) kill(job_pids[j], SIGKILL);
    for (int j = 0; j < job_pid_count; ++j)
        if (job_pids[j] > 0)
            while (waitpid(job_pids[j], nullptr, 0) < 0 && errno == EINTR) {}
}

// The first SIGINT, SIGTERM or SIGXCPU, and the time limit, stop the run with the best answer
// known. While reading there is none: s UNKNOWN at once. In the steps of a try the driver stops
// at its next step; in a try's set-up (the decimation and the first scores, seconds on a large
// instance) the handler answers itself from the published best and ends the process. A portfolio
// passes the stop on to its jobs as SIGUSR1, which only ever stops a search, so a job that a
// terminal or a batch system signals directly as well still reports. SIGXCPU repeats every second
// until the hard limit and never counts twice. The second SIGINT or SIGTERM ends the process, and
// its jobs, at once, after the s and v lines of the best published.
static void on_signal(int sig) {
    bool limit = sig == SIGALRM || sig == SIGPROF;
    bool second = (sig == SIGINT || sig == SIGTERM) && stop_signals++ > 0;
    if (phase == PHASE_JOB) {
        if (second) _exit(1);
        if (the_solver) the_solver->stop_request = 1;
        if (!limit && !maxsat_in_steps) _exit(0);  // the parent reads the published best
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
    if (phase == PHASE_PORTFOLIO) {
        if (!portfolio_stop)
            for (int j = 0; j < job_pid_count; ++j)
                if (job_pids[j] > 0) kill(job_pids[j], SIGUSR1);
        portfolio_stop = 1;
        return;
    }
    if (the_solver) the_solver->stop_request = 1;
    // The limit may wait for a try's set-up to end; a signal may not.
    if (phase == PHASE_SEARCH && !limit && !maxsat_in_steps) _exit(write_published_answer(true));
}

static void install_signal_handlers() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    // One handler at a time, so that two signals close together count as two.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGXCPU, SIGUSR1, SIGALRM, SIGPROF}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGXCPU, SIGUSR1, SIGALRM, SIGPROF}) sigaction(sig, &sa, nullptr);
}

// The time limit as a timer of the process: SIGPROF after that much CPU time (user and system),
// SIGALRM after that much wall-clock time. used: what the limit has counted already.
static void arm_time_limit(const Maxsat_options &o, double used) {
    if (o.time_limit < 0) return;
    double left = o.time_limit - used;
    if (left < 1e-6) left = 1e-6;  // zero would disarm the timer
    struct itimerval t = {};
    t.it_value.tv_sec = (time_t)left;
    t.it_value.tv_usec = (suseconds_t)((left - (double)t.it_value.tv_sec) * 1e6);
    if (t.it_value.tv_sec == 0 && t.it_value.tv_usec == 0) t.it_value.tv_usec = 1;
    setitimer(o.wall ? ITIMER_REAL : ITIMER_PROF, &t, nullptr);
}

// The search's stop rule and observer at once: the stop rule of the options, the counts, the o
// lines with their times and the progress lines, at gaps of 1, 2, 4, ... seconds since the last
// o line or progress line. In a portfolio job everything goes to the parent's pipe instead of
// standard output. Nothing here draws or changes the course.
struct Maxsat_watch {
    Maxsat_stop stop;
    __int128 offset = 0;
    int pipe_fd = -1;           // a portfolio job's pipe, -1 in a single search
    bool progress = true;       // progress lines and the comment after each o line
    Search_counts counts;
    double progress_gap = 1;
    double next_progress = 0;

    const Kestrum *solver = nullptr;  // whose wall clock a --wall run reads

    double now() const { return stop.wall ? solver->wall_seconds() : stop.cpu_base + maxsat_cpu_seconds(); }

    void start() {
        counts.search_start = counts.time = now();
        next_progress = counts.search_start + progress_gap;
    }

    Best_publisher publisher;   // the best record for the handler, or for the parent

    void send(char kind) {
        Job_message m = {kind, Job_outcome::none, counts};
        int err;
        write_all(pipe_fd, (const char *)&m, sizeof m, err);
    }

    bool operator()(const Kestrum &s, unsigned long long flips) {
        if (stop(s, flips)) {
            counts.flips = flips;
            return true;
        }
        // pick_var changes the clause weights exactly when no variable would improve.
        if (s.goodvar_stack_fill_pointer == 0) ++counts.weightings;
        if (progress && s.step % 1000 == 0) {
            double t = now();
            if (t >= next_progress) {
                counts.time = t;
                counts.tries = s.tries;
                counts.flips = flips;
                counts.hard_unsat = s.hard_unsat_nb;
                progress_gap *= 2;
                next_progress = t + progress_gap;
                if (pipe_fd >= 0) send('p');
                else say(progress_text(counts, stop.wall, offset, 0));
            }
        }
        return false;
    }

    void on_best(Kestrum &s) {
        counts.time = counts.best_time = now();
        counts.best_try = counts.tries = s.tries;
        counts.best_cost = s.opt_unsat_weight;
        progress_gap = 1;
        next_progress = counts.time + progress_gap;
        if (pipe_fd >= 0) {
            publisher.publish(s);
            send('o');
            return;
        }
        // The published best and the last o line change together, as the handler reads both.
        sigset_t old;
        block_stop_signals(old);
        publisher.publish(s);
        printed_cost = s.opt_unsat_weight;
        printed_any = 1;
        say("o " + int128_text((__int128)s.opt_unsat_weight + offset));
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (progress) say(improvement_text(counts, stop.wall, offset, 0, 0));
    }

    void after_flip(Kestrum &, int v) { publisher.note_flip(v); }

    // After the search: the counts at its end.
    void finish(const Kestrum &s, long long flips) {
        counts.time = now();
        counts.tries = s.tries;
        if (flips >= 0) counts.flips = (unsigned long long)flips;
        counts.hard_unsat = s.hard_unsat_nb;
    }
};

// Peak resident memory of this process and of its largest ended child, in bytes.
static long long peak_memory_bytes() {
    struct rusage self = {}, children = {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    long kb = self.ru_maxrss > children.ru_maxrss ? self.ru_maxrss : children.ru_maxrss;
    return (long long)kb * 1024;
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

// The closing statistics of a search or, with jobs > 1, of a portfolio (counts summed over its
// jobs, rate their sum, best_time and best_try those of the job that found the best, named by
// best_job, from 1, and its seed).
static void say_statistics(const Kestrum &s, const Maxsat_options &o, const Search_counts &c, double read_seconds,
                           double search_seconds, const std::string &rate, int best_job = 0,
                           unsigned best_seed = 0) {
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
    say_statistic("reading and set-up", seconds_text(read_seconds) + " s CPU");
    say_statistic("search", seconds_text(search_seconds) + " " + unit);
    char memory[32];
    snprintf(memory, sizeof memory, "%.1f MB", (double)peak_memory_bytes() / 1e6);
    say_statistic("peak memory", memory);
    if (o.verbose) say_shape(s);
}

// "WCNF (classic, with a header)", "WCNF (2022, no header)", or the name of any other format.
static std::string format_text(const Problem_info &info) {
    std::string name = input_format_name(info.format);
    if (info.format != Input_format::wcnf) return name;
    return name + (info.wcnf_without_header ? " (2022, no header)" : " (classic, with a header)");
}

// ---------------------------------------------------------------- the run

// The outcome of a search: best_soln_feasible, opt_unsat_weight and best_soln of s hold the best
// assignment, the portfolio's copied in from its best job. The s and v lines are written whole,
// with the stop signals held back until they are out.
static int report(Kestrum &s, const Maxsat_options &o, const Problem_info &info, bool found) {
    phase = PHASE_REPORT;
    if (!found) {
        say("s UNKNOWN");
        return 0;
    }
    bool optimum = s.opt_unsat_weight == 0;  // every soft cost is at least 0: no soft cost left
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
    if (out.err) return 1;  // run_maxsat names the fault
    if (o.output) {
        std::string reason;
        if (!s.write_solution_file(o.output, s.num_vars, reason)) {
            fprintf(stderr, "%s: cannot write: %s\n", o.output, reason.c_str());
            return 1;
        }
    }
    return optimum ? 30 : 10;
}

static Maxsat_stop stop_rule(const Maxsat_options &o, double cpu_base) {
    Maxsat_stop stop;
    stop.has_flips = o.has_flips;
    stop.flip_budget = o.flips;
    stop.wall = o.wall;
    stop.cpu_base = cpu_base;
    return stop;
}

static void set_up_watch(Maxsat_watch &watch, const Kestrum &s, const Maxsat_options &o, const Problem_info &info,
                         double cpu_base) {
    watch.solver = &s;
    watch.stop = stop_rule(o, cpu_base);
    watch.offset = info.offset;
    watch.progress = !o.quiet;
    watch.start();
}

// A single search in this process; read_seconds is the CPU time of reading and set-up.
static int search_here(Kestrum &s, const Maxsat_options &o, const Problem_info &info, double read_seconds) {
    if (o.has_seed) s.kestrum_srand(o.seed);
    Maxsat_watch watch;
    set_up_watch(watch, s, o, info, 0);
    std::vector<char> slots(published_size(s.num_vars));
    Published_best *pub = place_published(slots.data(), s.num_vars);
    watch.publisher.start(pub, s.num_vars);
    answer_best[0] = pub;
    answer_count = 1;
    std::vector<int> init_solution;
    s.set_search_parameters(o.weighting, 0);
    long long flips = s.drive(init_solution, watch, watch);
    maxsat_in_steps = 1;  // from here on the run reports by itself
    if (flips < 0) {
        fprintf(stderr, "%s: out of memory sizing the decimation\n", o.file);
        return 1;
    }
    watch.finish(s, flips);
    if (!o.quiet)
        say_statistics(s, o, watch.counts, read_seconds, watch.counts.time - watch.counts.search_start,
                       rate_text(watch.counts));
    bool found = s.best_soln_feasible == 1;
    if (found && !s.verify_sol()) {
        say("c error: the best assignment fails its verification");
        found = false;
    }
    return report(s, o, info, found);
}

// ---------------------------------------------------------------- the portfolio

// A job's grace beyond the limit, or beyond a stop request, before the parent ends it: for a job
// that is stopped (SIGSTOP) or hung, whose published best still counts.
const double JOB_GRACE = 0.5;

enum class Job_state { not_started, running, ended };

struct Maxsat_job {
    Job_state state = Job_state::not_started;
    std::string start_error;           // why it was not started
    pid_t pid = -1;
    int fd = -1;                       // read end of the job's pipe, -1 once it has ended
    std::string pending;               // bytes after the last complete record
    bool reported = false;             // its final record arrived
    Job_outcome outcome = Job_outcome::none;
    int wait_status = 0;               // from waitpid once ended
    bool ended_by_parent = false;      // past the limit or the stop request plus the grace
    Published_best *best = nullptr;    // in memory shared with the job
    Search_counts counts;              // from its latest record
    double last_cpu = -1;              // its CPU seconds at the parent's last look
};

// One job of a portfolio, in the child process: the search with its own seed, each improvement
// published and announced on fd, then the outcome. Its time limit counts the parent's CPU time
// before the fork (cpu_base), as a single search's would.
static void run_job(Kestrum &s, const Maxsat_options &o, const Problem_info &info, Maxsat_job &job, size_t j,
                    unsigned seed, double cpu_base, int fd) {
    s.kestrum_srand(seed);
    arm_time_limit(o, o.wall ? s.wall_seconds() : cpu_base);
    Maxsat_watch watch;
    watch.pipe_fd = fd;
    set_up_watch(watch, s, o, info, cpu_base);
    watch.publisher.start(job.best, s.num_vars);
    std::vector<int> init_solution;
    s.set_search_parameters(o.weighting, j);
    long long flips = s.drive(init_solution, watch, watch);
    maxsat_in_steps = 1;
    watch.finish(s, flips);
    Job_message m = {'s', flips < 0 ? Job_outcome::out_of_memory : Job_outcome::none, watch.counts};
    if (flips >= 0 && s.best_soln_feasible == 1) m.outcome = Job_outcome::found;
    int err;
    write_all(fd, (const char *)&m, sizeof m, err);
}

// Forks the jobs, each with its pipe and its published best in the shared memory at shared.
static void start_jobs(Kestrum &s, const Maxsat_options &o, const Problem_info &info, std::vector<Maxsat_job> &jobs,
                       char *shared, unsigned first_seed, double cpu_base) {
    // Signals wait until each job is known to the handler and each child has its own handlers.
    sigset_t old;
    block_stop_signals(old);
    phase = PHASE_PORTFOLIO;
    pid_t parent = getpid();
    for (size_t j = 0; j < jobs.size(); ++j) {
        Maxsat_job &job = jobs[j];
        job.best = place_published(shared + j * published_size(s.num_vars), s.num_vars);
        answer_best[j] = job.best;
        answer_count = (int)j + 1;
        int p[2];
        if (pipe(p) != 0) {
            job.start_error = strerror(errno);
            continue;
        }
        fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) {
            job.start_error = strerror(errno);
            close(p[0]);
            close(p[1]);
            continue;
        }
        if (pid == 0) {
            close(p[0]);
            for (size_t k = 0; k < j; ++k)
                if (jobs[k].fd >= 0) close(jobs[k].fd);
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            if (getppid() != parent) _exit(1);
            phase = PHASE_JOB;
            maxsat_in_steps = 0;
            job_pid_count = 0;
            sigprocmask(SIG_SETMASK, &old, nullptr);
            run_job(s, o, info, job, j, first_seed + (unsigned)j, cpu_base, p[1]);
            _exit(0);
        }
        close(p[1]);
        job.state = Job_state::running;
        job.pid = pid;
        job.fd = p[0];
        job_pids[j] = pid;
        job_pid_count = (int)j + 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// A job's records; an improvement of the best of all jobs is printed at once, with the job that
// found it, and so are the jobs' progress lines.
static void read_job_records(std::vector<Maxsat_job> &jobs, size_t j, const Maxsat_options &o,
                             const Problem_info &info, unsigned first_seed) {
    Maxsat_job &job = jobs[j];
    size_t start = 0;
    while (job.pending.size() - start >= sizeof(Job_message)) {
        Job_message m;
        memcpy(&m, job.pending.data() + start, sizeof m);
        start += sizeof m;
        job.counts = m.counts;
        if (m.kind == 's') {
            job.reported = true;
            job.outcome = m.outcome;
            continue;
        }
        if (m.kind == 'p') {
            say(progress_text(m.counts, o.wall, info.offset, (int)j + 1));
            continue;
        }
        const long long cost = m.counts.best_cost;
        if (printed_any && cost >= printed_cost) continue;
        sigset_t old;
        block_stop_signals(old);
        printed_cost = cost;
        printed_any = 1;
        say("o " + int128_text((__int128)cost + info.offset));
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (!o.quiet) say(improvement_text(m.counts, o.wall, info.offset, (int)j + 1, first_seed + (unsigned)j));
        // Nothing beats cost 0: the other jobs stop at their next step.
        if (cost == 0)
            for (size_t k = 0; k < jobs.size(); ++k)
                if (k != j && jobs[k].fd >= 0) kill(jobs[k].pid, SIGUSR1);
    }
    job.pending.erase(0, start);
}

// CPU seconds a running job has used, or -1 when they cannot be read.
static double job_cpu_seconds(pid_t pid) {
    clockid_t clock;
    struct timespec t;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Ends the jobs that are past their time: after a stop request plus the grace, every job; after
// the limit plus the grace, a job over its CPU time, or any job that used no CPU since the last
// look (stopped or hung). Under the wall-clock limit, every job past it.
static void end_late_jobs(Kestrum &s, const Maxsat_options &o, std::vector<Maxsat_job> &jobs, double cpu_base,
                          double &stop_at, double &looked_at) {
    double now = s.wall_seconds();
    if (portfolio_stop && stop_at < 0) stop_at = now;
    // A look every 0.2 s at most, however often the jobs report: it reads every job's CPU clock.
    if (now < looked_at + 0.2) return;
    looked_at = now;
    bool past_stop = stop_at >= 0 && now >= stop_at + JOB_GRACE;
    bool past_limit = o.time_limit >= 0 && now >= o.time_limit + JOB_GRACE;
    for (Maxsat_job &job : jobs) {
        if (job.state != Job_state::running || job.ended_by_parent) continue;
        double cpu = job_cpu_seconds(job.pid);
        bool late = past_stop || (past_limit && o.wall);
        if (!late && o.time_limit >= 0 && !o.wall && cpu >= 0) {
            late = cpu_base + cpu >= o.time_limit + JOB_GRACE || (past_limit && cpu == job.last_cpu);
        }
        job.last_cpu = cpu;
        if (late) {
            kill(job.pid, SIGKILL);
            job.ended_by_parent = true;
        }
    }
}

// Reads the jobs' pipes until every job has ended, keeping them to their time.
static void watch_jobs(Kestrum &s, const Maxsat_options &o, std::vector<Maxsat_job> &jobs, const Problem_info &info,
                       double cpu_base, unsigned first_seed) {
    std::vector<struct pollfd> fds;
    std::vector<size_t> which;
    char buf[65536];
    double stop_at = -1, looked_at = -1;
    for (;;) {
        fds.clear();
        which.clear();
        for (size_t j = 0; j < jobs.size(); ++j)
            if (jobs[j].fd >= 0) fds.push_back({jobs[j].fd, POLLIN, 0}), which.push_back(j);
        if (fds.empty()) break;
        int ready = poll(fds.data(), fds.size(), 250);
        end_late_jobs(s, o, jobs, cpu_base, stop_at, looked_at);
        if (ready <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Maxsat_job &job = jobs[which[i]];
            ssize_t n = read(job.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(job.fd);
                job.fd = -1;
                continue;
            }
            job.pending.append(buf, (size_t)n);
            read_job_records(jobs, which[i], o, info, first_seed);
        }
    }
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (jobs[j].state != Job_state::running) continue;
        while (waitpid(jobs[j].pid, &jobs[j].wait_status, 0) < 0 && errno == EINTR) {}
        jobs[j].state = Job_state::ended;
        job_pids[j] = 0;
    }
}

// What became of a job, for its c line.
static std::string job_fate(const Maxsat_job &job, const Problem_info &info) {
    if (job.state == Job_state::not_started) return "not started: " + job.start_error;
    int k = job.best->slot;
    std::string best = k >= 0 ? "cost " + int128_text((__int128)job.best->cost[k] + info.offset) : "no assignment";
    if (job.reported && job.outcome == Job_outcome::out_of_memory) return "out of memory";
    if (job.reported) return best;
    std::string cause = job.ended_by_parent                ? "ended by the parent past its time"
                        : WIFSIGNALED(job.wait_status)     ? "killed by signal " + std::to_string(WTERMSIG(job.wait_status))
                        : WEXITSTATUS(job.wait_status) != 0 ? "exited with status " + std::to_string(WEXITSTATUS(job.wait_status))
                                                            : "ended without a report";
    return cause + (k >= 0 ? ", its best " + best : "");
}

static int search_portfolio(Kestrum &s, const Maxsat_options &o, const Problem_info &info, double read_seconds) {
    unsigned first_seed = o.has_seed ? o.seed : 1;
    if (!o.quiet)
        say("c portfolio: " + std::to_string(o.jobs) + " jobs, seeds " + std::to_string(first_seed) + ".." +
            std::to_string(first_seed + (unsigned)(o.jobs - 1)));
    size_t bytes = published_size(s.num_vars) * (size_t)o.jobs;
    char *shared = (char *)mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (shared == MAP_FAILED) {
        fprintf(stderr, "%s: out of memory for the portfolio's shared records\n", o.file);
        return 1;
    }
    std::vector<Maxsat_job> jobs((size_t)o.jobs);
    double cpu_base = maxsat_cpu_seconds();
    start_jobs(s, o, info, jobs, shared, first_seed, cpu_base);
    watch_jobs(s, o, jobs, info, cpu_base, first_seed);

    // The least published cost, the lowest job first on a tie: the same v line on every run.
    int winner = -1;
    for (size_t j = 0; j < jobs.size(); ++j) {
        int k = jobs[j].best->slot;
        if (k >= 0 && (winner < 0 || jobs[j].best->cost[k] < jobs[(size_t)winner].best->cost[jobs[(size_t)winner].best->slot]))
            winner = (int)j;
    }
    bool out_of_memory = false;
    for (const Maxsat_job &job : jobs) out_of_memory = out_of_memory || (job.reported && job.outcome == Job_outcome::out_of_memory);
    if (!o.quiet) {
        for (size_t j = 0; j < jobs.size(); ++j)
            say("c job " + std::to_string(j + 1) + " (seed " + std::to_string(first_seed + (unsigned)j) +
                "): " + job_fate(jobs[j], info));
        // Counts over all jobs; the rate is the portfolio's, the sum of its jobs' rates.
        // The search time is the longest job's.
        Search_counts total;
        double rate = 0, longest = 0;
        bool any_rate = false;
        for (const Maxsat_job &job : jobs) {
            total.tries += job.counts.tries;
            total.flips += job.counts.flips;
            total.weightings += job.counts.weightings;
            double spent = job.counts.time - job.counts.search_start;
            if (spent > 0) rate += (double)job.counts.flips / spent, any_rate = true;
            if (spent > longest) longest = spent;
        }
        if (winner >= 0) {
            total.best_time = jobs[(size_t)winner].counts.best_time;
            total.best_try = jobs[(size_t)winner].counts.best_try;
        }
        say_statistics(s, o, total, read_seconds, longest,
                       any_rate ? std::to_string((unsigned long long)(rate + 0.5)) : "-", winner + 1,
                       first_seed + (unsigned)(winner < 0 ? 0 : winner));
    }
    bool found = false;
    if (winner >= 0) {
        const Published_best &w = *jobs[(size_t)winner].best;
        s.best_soln_feasible = 1;
        s.opt_unsat_weight = w.cost[w.slot];
        for (int v = 1; v <= s.num_vars; ++v) s.best_soln[v] = w.bits[w.slot][v - 1] == '1';
        // The parent never searched, so its instance has no search state: the checker's recount.
        std::vector<char> value((size_t)s.num_vars + 1, 0);
        for (int v = 1; v <= s.num_vars; ++v) value[(size_t)v] = (char)s.best_soln[v];
        Check_result r = check_assignment(s, value, 0);
        found = r.hard_violated == 0 && r.cost == (unsigned __int128)s.opt_unsat_weight;
        if (!found) say("c error: the best assignment fails its verification");
        // A job that died between publishing and announcing: its best is printed here.
        if (found && (!printed_any || s.opt_unsat_weight < printed_cost))
            say("o " + int128_text((__int128)s.opt_unsat_weight + info.offset));
    }
    munmap(shared, bytes);
    answer_count = 0;
    if (!found && out_of_memory) {
        fprintf(stderr, "%s: out of memory sizing the decimation\n", o.file);
        return 1;
    }
    return report(s, o, info, found);
}

static int run(const Maxsat_options &o);

// An answer that did not reach standard output (a full disk, a closed pipe) is no answer.
int run_maxsat(const Maxsat_options &o) { return finish_standard_output("kestrum-maxsat", run(o)); }

// A hard clause that asks for more true literals than it has (repeats counted, as the search
// counts them) holds under no assignment.
static long long infeasible_hard_clause(const Kestrum &s) {
    for (int c = 0; c < s.num_clauses; ++c)
        if (s.clause_hard[c] && s.clause_lit_count[c] < s.clause_true_lit_thres[c]) return c;
    return -1;
}

static int run(const Maxsat_options &o) {
    Kestrum s;  // its clocks start here
    // The handler reaches the solver only while it exists.
    struct Solver_for_signals {
        explicit Solver_for_signals(Kestrum &k) { the_solver = &k; }
        ~Solver_for_signals() { the_solver = nullptr; }
    } for_signals(s);
    install_signal_handlers();
    arm_time_limit(o, 0);
    if (!o.quiet) say(std::string("c kestrum-maxsat ") + KESTRUM_VERSION);
    // Refused before reading, so that a long run does not end without its file.
    std::string reason;
    if (o.output && !Output_file::check(o.output, o.file, reason)) {
        fprintf(stderr, "%s: cannot write: %s\n", o.output, reason.c_str());
        return 1;
    }
    s.print_weight_warning = false;
    Problem_info info;
    Read_error err;
    bool ok = read_problem(s, o.file, o.format, info, err);
    if (!ok) {
        std::string file = err.file.empty() ? o.file : err.file;
        fprintf(stderr, "%s\n", located_message(file, err.line, err.text).c_str());
        return 1;
    }
    long long infeasible = info.hard_empty ? -1 : infeasible_hard_clause(s);
    if (info.hard_empty || infeasible >= 0) {
        phase = PHASE_REPORT;
        if (!o.quiet) {
            say("c format: " + format_text(info));
            say(info.hard_empty ? "c the input holds an empty hard clause, which no assignment satisfies"
                                : "c hard clause " + std::to_string(infeasible) + " needs " +
                                      std::to_string(s.clause_true_lit_thres[infeasible]) + " true literals of " +
                                      std::to_string(s.clause_lit_count[infeasible]) + ": no assignment satisfies it");
        }
        say("s UNSATISFIABLE");
        return 20;
    }
    answer_vars = s.num_vars;
    if (o.output) Output_file::plan_for_signal(o.output, answer_output);
    answer_offset = info.offset;
    answer_form = model_form(o, info);
    maxsat_in_steps = 0;
    phase = PHASE_SEARCH;
    if (!o.quiet) {
        say("c format: " + format_text(info));
        say("c variables: " + std::to_string(info.original_vars) + ", hard clauses: " + std::to_string(info.hard_count) +
            ", soft clauses: " + std::to_string(info.soft_count) + ", largest threshold: " +
            std::to_string(info.max_threshold));
        if (info.offset != 0) say("c objective offset: " + int128_text(info.offset) + " (objective = cost + offset)");
        say("c read in " + seconds_text(maxsat_cpu_seconds()) + " s CPU");
        const long long over = s.soft_over_threshold();
        const std::string heavier = std::to_string(over) + " soft clauses weigh more than their threshold";
        if (s.weight_aware(o.weighting))
            say("c weighting: aware" + (over ? " (" + heavier + ")" : std::string()));
        else if (over)
            say("c weighting: fixed, built for unit weights (" + heavier + "; --weighting aware counts their costs)");
    }
    double read_seconds = maxsat_cpu_seconds();
    return o.jobs > 1 ? search_portfolio(s, o, info, read_seconds) : search_here(s, o, info, read_seconds);
}
