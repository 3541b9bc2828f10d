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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <string>
#include <vector>

#include "pms.h"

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
    "The first SIGINT or SIGTERM ends the search and prints the result; a second ends at once.\n";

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

// One line on standard output, flushed.
static void say(const std::string &line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static bool write_all(int fd, const char *s, size_t n) {
    while (n) {
        ssize_t k = write(fd, s, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        s += k;
        n -= (size_t)k;
    }
    return true;
}

// Where a search stands, in the readings of its clock (CPU seconds, or wall seconds under
// --wall): what progress lines and the closing statistics print.
struct Search_counts {
    double time = 0;                  // when taken
    double search_start = 0;          // when the search began, after reading and set-up
    int tries = 0;                    // the try in progress, or the last one
    unsigned long long flips = 0;
    unsigned long long weightings = 0;  // steps whose choice first changed the clause weights
    double best_time = -1;            // when the best record was taken, -1 without one
    int best_try = 0;                 // the try that took it
    long long best_cost = 0;          // solver cost of the best record
    int hard_unsat = 0;               // hard clauses the current assignment violates
};

// What a portfolio job tells its parent through its pipe: fixed binary records, so that the
// parent parses no numbers. A final record with an assignment (state 1) is followed by the values
// of variables 1..n as n bytes '0' and '1'.
struct Job_message {
    char kind;       // 'o': the job's best record improved; 'p': progress; 's': the job's outcome
    int state;       // of an 's' record: 1 found, 0 none, -1 out of memory
    Search_counts counts;
};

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

    void send(char kind) {
        Job_message m = {kind, 0, counts};
        write_all(pipe_fd, (const char *)&m, sizeof m);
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
            send('o');
            return;
        }
        say("o " + int128_text((__int128)s.opt_unsat_weight + offset));
        if (progress) say(improvement_text(counts, stop.wall, offset, 0, 0));
    }

    void after_flip(Kestrum &, int) {}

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
// jobs, rate their sum, best_time and best_try those of the job that found the best).
static void say_statistics(const Kestrum &s, const Maxsat_options &o, const Search_counts &c, double read_seconds,
                           double search_seconds, const std::string &rate) {
    const char *unit = clock_name(o.wall);
    say_statistic("tries", std::to_string(c.tries));
    say_statistic("flips", std::to_string(c.flips));
    say_statistic("flips per second", rate);
    say_statistic("weighting steps", std::to_string(c.weightings));
    say_statistic("best found at", c.best_time < 0 ? std::string("no feasible assignment")
                                                   : seconds_text(c.best_time) + " " + unit + ", try " +
                                                         std::to_string(c.best_try));
    say_statistic("reading and set-up", seconds_text(read_seconds) + " s CPU");
    say_statistic("search", seconds_text(search_seconds) + " " + unit);
    char memory[32];
    snprintf(memory, sizeof memory, "%.1f MB", (double)peak_memory_bytes() / 1e6);
    say_statistic("peak memory", memory);
    if (o.verbose) say_shape(s);
}

// The variables of the input, 1..n: those the v line and the output file give.
static int input_vars(const Kestrum &s, const Problem_info &info) {
    return info.original_vars < s.num_vars ? info.original_vars : s.num_vars;
}

// The values of variables 1..vars of s.best_soln as 0 and 1 characters.
static std::string value_text(const Kestrum &s, int vars) {
    std::string bits((size_t)vars, '0');
    for (int v = 1; v <= vars; ++v)
        if (s.best_soln[v]) bits[(size_t)v - 1] = '1';
    return bits;
}

// The v line of the values bits[0..n) for variables 1..n in form, which is not automatic.
static std::string v_line(const std::string &bits, Model_form form) {
    if (form == Model_form::bits) return "v " + bits;
    std::string line = "v";
    line.reserve(bits.size() * 9 + 2);
    const char *name = form == Model_form::pb ? "x" : "";
    for (size_t i = 0; i < bits.size(); ++i) {
        line += bits[i] == '1' ? " " : " -";
        line += name;
        line += std::to_string(i + 1);
    }
    return line;
}

// ---------------------------------------------------------------- signals

enum { PHASE_READING, PHASE_SEARCH, PHASE_PORTFOLIO };

static volatile sig_atomic_t phase = PHASE_READING;
static volatile sig_atomic_t stop_signals = 0;  // SIGINT and SIGTERM received
static pid_t job_pids[MAXSAT_MAX_JOBS];          // the portfolio's jobs, 0 where none runs
static volatile sig_atomic_t job_pid_count = 0;
static Kestrum *the_solver = nullptr;            // the run's solver, once it exists

// While reading there is nothing to report: s UNKNOWN at once. During the search the first
// SIGINT or SIGTERM stops it at the next time test, and a portfolio passes that on to its jobs as
// SIGUSR1, which only ever stops a search: so a job that a terminal or a batch system signals
// directly as well still reports. The second SIGINT or SIGTERM ends the process, and its jobs, at
// once.
static void on_signal(int sig) {
    if (sig == SIGUSR1) {
        if (the_solver) the_solver->stop_request = 1;
        return;
    }
    if (phase == PHASE_READING) {
        static const char line[] = "s UNKNOWN\n";
        if (write(1, line, sizeof line - 1) < 0) {}
        _exit(0);
    }
    if (stop_signals++) {
        if (phase == PHASE_PORTFOLIO)
            for (int j = 0; j < job_pid_count; ++j)
                if (job_pids[j] > 0) kill(job_pids[j], SIGKILL);
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    if (the_solver) the_solver->stop_request = 1;
    if (phase == PHASE_PORTFOLIO)
        for (int j = 0; j < job_pid_count; ++j)
            if (job_pids[j] > 0) kill(job_pids[j], SIGUSR1);
}

static void install_signal_handlers() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    // One handler at a time, so that two signals close together count as two.
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGUSR1);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
}

// ---------------------------------------------------------------- the run

// The outcome of a search: best_soln_feasible, opt_unsat_weight and best_soln of s hold the best
// assignment, the portfolio's copied in from its best job.
static int report(Kestrum &s, const Maxsat_options &o, const Problem_info &info, bool found) {
    if (!found) {
        say("s UNKNOWN");
        return 0;
    }
    bool optimum = s.opt_unsat_weight == 0;  // every soft cost is at least 0: no soft cost left
    say(optimum ? "s OPTIMUM FOUND" : "s SATISFIABLE");
    int vars = input_vars(s, info);
    Model_form form = o.model != Model_form::automatic  ? o.model
                      : info.format == Input_format::opb ? Model_form::pb
                                                         : Model_form::bits;
    if (form != Model_form::none) say(v_line(value_text(s, vars), form));
    if (o.output) {
        std::string reason;
        if (!s.write_solution_file(o.output, vars, reason)) {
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
    stop.time_limit = o.time_limit;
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
    std::vector<int> init_solution;
    long long flips = s.drive(init_solution, watch, watch);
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

// One job of a portfolio, in the child process: the search with its own seed, each improvement
// and then the outcome written to fd as Job_message records.
static void run_job(Kestrum &s, const Maxsat_options &o, const Problem_info &info, unsigned seed, double cpu_base,
                    int fd) {
    s.kestrum_srand(seed);
    Maxsat_watch watch;
    watch.pipe_fd = fd;
    set_up_watch(watch, s, o, info, cpu_base);
    std::vector<int> init_solution;
    long long flips = s.drive(init_solution, watch, watch);
    watch.finish(s, flips);
    Job_message m = {'s', flips < 0 ? -1 : 0, watch.counts};
    std::string values;
    if (flips >= 0 && s.best_soln_feasible == 1 && s.verify_sol()) {
        m.state = 1;
        values = value_text(s, input_vars(s, info));
    }
    if (write_all(fd, (const char *)&m, sizeof m)) write_all(fd, values.data(), values.size());
}

struct Maxsat_job {
    pid_t pid = -1;
    int fd = -1;           // read end of the job's pipe, -1 once it has ended
    std::string pending;   // bytes after the last complete record
    int state = 0;         // from its final record: 1 found, 0 none, -1 out of memory; -2 before it
    Search_counts counts;  // from its latest record
    std::string values;    // from its final record
};

// A job's record; improvements of the best of all jobs are printed at once, with the job that
// found them, and so are the jobs' progress lines.
static void job_message(std::vector<Maxsat_job> &jobs, int j, const Job_message &m, std::string values,
                        const Maxsat_options &o, const Problem_info &info, unsigned first_seed, long long &best,
                        int &best_job) {
    Maxsat_job &job = jobs[(size_t)j];
    job.counts = m.counts;
    const long long cost = m.counts.best_cost;
    if (m.kind == 'o') {
        if (best_job < 0 || cost < best) {
            best = cost;
            best_job = j;
            say("o " + int128_text((__int128)cost + info.offset));
            if (!o.quiet) say(improvement_text(m.counts, o.wall, info.offset, j + 1, first_seed + (unsigned)j));
            // Nothing beats cost 0: the other jobs stop at their next time test.
            if (cost == 0)
                for (size_t k = 0; k < jobs.size(); ++k)
                    if ((int)k != j && jobs[k].fd >= 0) kill(jobs[k].pid, SIGUSR1);
        }
    } else if (m.kind == 'p') {
        say(progress_text(m.counts, o.wall, info.offset, j + 1));
    } else {
        job.state = m.state;
        job.values = std::move(values);
    }
}

static int search_portfolio(Kestrum &s, const Maxsat_options &o, const Problem_info &info, double read_seconds) {
    std::vector<Maxsat_job> jobs((size_t)o.jobs);
    unsigned first_seed = o.has_seed ? o.seed : 1;
    if (!o.quiet)
        say("c portfolio: " + std::to_string(o.jobs) + " jobs, seeds " + std::to_string(first_seed) + ".." +
            std::to_string(first_seed + (unsigned)(o.jobs - 1)));
    double cpu_base = maxsat_cpu_seconds();
    // Signals wait until each job is known to the handler and each child has its own handlers.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGUSR1);
    sigprocmask(SIG_BLOCK, &block, &old);
    phase = PHASE_PORTFOLIO;
    pid_t parent = getpid();
    for (int j = 0; j < o.jobs; ++j) {
        int p[2];
        if (pipe(p) != 0) {
            fprintf(stderr, "kestrum-maxsat: cannot start job %d: %s\n", j + 1, strerror(errno));
            break;
        }
        fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) {
            fprintf(stderr, "kestrum-maxsat: cannot start job %d: %s\n", j + 1, strerror(errno));
            close(p[0]);
            close(p[1]);
            break;
        }
        if (pid == 0) {
            close(p[0]);
            for (int k = 0; k < j; ++k) close(jobs[(size_t)k].fd);
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            if (getppid() != parent) _exit(1);
            phase = PHASE_SEARCH;
            job_pid_count = 0;
            sigprocmask(SIG_SETMASK, &old, nullptr);
            run_job(s, o, info, first_seed + (unsigned)j, cpu_base, p[1]);
            _exit(0);
        }
        close(p[1]);
        jobs[(size_t)j].pid = pid;
        jobs[(size_t)j].fd = p[0];
        jobs[(size_t)j].state = -2;
        job_pids[j] = pid;
        job_pid_count = j + 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);

    long long best = 0;
    int best_job = -1;
    const int vars = input_vars(s, info);
    std::vector<struct pollfd> fds;
    std::vector<int> which;
    char buf[65536];
    for (;;) {
        fds.clear();
        which.clear();
        for (size_t j = 0; j < jobs.size(); ++j)
            if (jobs[j].fd >= 0) fds.push_back({jobs[j].fd, POLLIN, 0}), which.push_back((int)j);
        if (fds.empty()) break;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Maxsat_job &job = jobs[(size_t)which[i]];
            ssize_t n = read(job.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(job.fd);
                job.fd = -1;
                continue;
            }
            job.pending.append(buf, (size_t)n);
            size_t start = 0;
            while (job.pending.size() - start >= sizeof(Job_message)) {
                Job_message m;
                memcpy(&m, job.pending.data() + start, sizeof m);
                size_t extra = m.kind == 's' && m.state == 1 ? (size_t)vars : 0;
                if (job.pending.size() - start < sizeof m + extra) break;
                job_message(jobs, which[i], m, job.pending.substr(start + sizeof m, extra), o, info, first_seed, best,
                            best_job);
                start += sizeof m + extra;
            }
            job.pending.erase(0, start);
        }
    }
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (jobs[j].pid <= 0) continue;
        while (waitpid(jobs[j].pid, nullptr, 0) < 0 && errno == EINTR) {}
        job_pids[j] = 0;
    }

    // The job whose improvement was printed last holds the least cost; should it have ended
    // without its report, the least cost among the reports stands in.
    int winner = -1;
    if (best_job >= 0 && jobs[(size_t)best_job].state == 1) winner = best_job;
    for (size_t j = 0; j < jobs.size() && winner < 0; ++j)
        if (jobs[j].state == 1 && (winner < 0 || jobs[j].counts.best_cost < jobs[(size_t)winner].counts.best_cost))
            winner = (int)j;
    bool out_of_memory = false;
    for (const Maxsat_job &job : jobs) out_of_memory = out_of_memory || job.state == -1;
    if (!o.quiet) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            const Maxsat_job &job = jobs[j];
            std::string what = job.state == 1    ? "cost " + int128_text((__int128)job.counts.best_cost + info.offset)
                               : job.state == 0  ? "no assignment"
                               : job.state == -1 ? "out of memory"
                                                 : "ended without a report";
            say("c job " + std::to_string(j + 1) + " (seed " + std::to_string(first_seed + (unsigned)j) + "): " + what);
        }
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
                       any_rate ? std::to_string((unsigned long long)(rate + 0.5)) : "-");
    }
    if (winner < 0) {
        if (out_of_memory) {
            fprintf(stderr, "%s: out of memory sizing the decimation\n", o.file);
            return 1;
        }
        return report(s, o, info, false);
    }
    const Maxsat_job &w = jobs[(size_t)winner];
    s.best_soln_feasible = 1;
    s.opt_unsat_weight = w.counts.best_cost;
    for (size_t v = 0; v < w.values.size() && (int)v < s.num_vars; ++v) s.best_soln[v + 1] = w.values[v] == '1';
    return report(s, o, info, true);
}

static int run(const Maxsat_options &o);

// An answer that did not reach standard output (a full disk, a closed pipe) is no answer.
int run_maxsat(const Maxsat_options &o) {
    int status = run(o);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "kestrum-maxsat: cannot write the standard output: %s\n", strerror(errno));
        return 1;
    }
    return status;
}

static int run(const Maxsat_options &o) {
    Kestrum s;  // its clocks start here
    // The handler reaches the solver only while it exists.
    struct Solver_for_signals {
        explicit Solver_for_signals(Kestrum &k) { the_solver = &k; }
        ~Solver_for_signals() { the_solver = nullptr; }
    } for_signals(s);
    install_signal_handlers();
    if (!o.quiet) say(std::string("c kestrum-maxsat ") + KESTRUM_VERSION);
    // Refused before reading, so that a long run does not end without its file.
    std::string reason;
    if (o.output && !solution_file_writable(reason, o.output)) {
        fprintf(stderr, "%s: cannot write: %s\n", o.output, reason.c_str());
        return 1;
    }
    s.print_weight_warning = false;
    Problem_info info;
    Read_error err;
    bool ok = read_problem(s, o.file, o.format, info, err);
    if (ok && info.hard_empty) {
        phase = PHASE_SEARCH;
        if (!o.quiet) {
            say(std::string("c format: ") + input_format_name(info.format));
            say("c the input holds an empty hard clause, which no assignment satisfies");
        }
        say("s UNSATISFIABLE");
        return 20;
    }
    if (!ok) {
        std::string file = err.file.empty() ? o.file : err.file;
        // A native instance has a "p" header of its own word, which automatic detection cannot
        // tell from a mistyped one; the option that reads it is the likely fix.
        if (o.format == Input_format::automatic && err.text.rfind("unknown header", 0) == 0)
            err.text += " (a native instance needs --format native)";
        fprintf(stderr, "%s\n", located_message(file, err.line, err.text).c_str());
        return 1;
    }
    phase = PHASE_SEARCH;
    if (!o.quiet) {
        say(std::string("c format: ") + input_format_name(info.format));
        say("c variables: " + std::to_string(info.original_vars) + ", hard clauses: " + std::to_string(info.hard_count) +
            ", soft clauses: " + std::to_string(info.soft_count) + ", largest threshold: " +
            std::to_string(info.max_threshold));
        if (info.offset != 0) say("c objective offset: " + int128_text(info.offset) + " (objective = cost + offset)");
        say("c read in " + seconds_text(maxsat_cpu_seconds()) + " s CPU");
        if (info.soft_over_threshold)
            say("c " + std::to_string(info.soft_over_threshold) +
                " soft clauses weigh more than their threshold: the search is built for unit weights and may do "
                "less well here");
    }
    double read_seconds = maxsat_cpu_seconds();
    return o.jobs > 1 ? search_portfolio(s, o, info, read_seconds) : search_here(s, o, info, read_seconds);
}
