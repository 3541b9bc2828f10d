// kestrum-maxsat's options: the help text, the table of options and the parser over it.
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "maxsat.h"

// Turns the command line of kestrum-maxsat into a filled Maxsat_options and the command to carry
// out, and builds the help text. The parser walks the arguments from left to right, looks each
// option up in one table, and calls the setter of its row, which checks the value and stores it or
// words the refusal in message. Checks that involve more than one option wait until the whole line
// is read. The options hold pointers into argv for the file names, so argv must outlive them.
static const char HELP_HEAD[] =
    "usage: kestrum-maxsat [OPTIONS] FILE\n"
    "Solves a MaxSAT (WCNF, CNF), pseudo-Boolean (OPB) or native instance by local\n"
    "search and prints the results in the MaxSAT Evaluation conventions.\n"
    "FILE - reads standard input; ";

// Every line fits 79 columns; descriptions start at column 20.
static const char HELP_TEXT[] =
    "\n"
    "  --time SECONDS   stop after SECONDS of CPU time (fractional, e.g. 2.5);\n"
    "                   default: no limit\n"
    "  --wall           the time limit counts wall-clock seconds instead\n"
    "  --flips N        stop before flip N + 1 (the same result on any machine)\n"
    "  --seed N         seed the random generator with N (0..4294967295); without\n"
    "                   it the course is that of kestrum on the converted instance\n"
    "  --format F       auto (default), wcnf, cnf, opb or native\n"
    "  --output FILE    also write the best assignment to FILE as solution.res\n"
    "  --jobs N         run N processes with seeds S..S+N-1 (S: --seed, or 1) and\n"
    "                   report the best; 0: one per core this process may run on\n"
    "  --weighting W    how clause weights change at local optima: fixed\n"
    "                   (kestrum's rule, by units whatever the weights), aware (in\n"
    "                   units of the mean soft clause cost, raising each soft\n"
    "                   clause in proportion to its cost) or auto (default): aware\n"
    "                   when some soft clause weighs more than its threshold\n"
    "  --proof on|off   on (default): a lower bound from a SAT solver (CaDiCaL)\n"
    "                   takes turns with the search, in conflicts and flips, and\n"
    "                   the run ends once the best cost meets it (OPTIMUM FOUND)\n"
    "                   or the hard clauses are proven infeasible (UNSATISFIABLE);\n"
    "                   off: the local search alone\n"
    "  --model FORM     the v line: bits (v 0110), literals (v 1 -2 -3 4),\n"
    "                   pb (v x1 -x2 -x3 x4) or none; default: pb for OPB input,\n"
    "                   bits for any other\n"
    "  -q               print no c lines\n"
    "  -v               the closing statistics add the problem's shape\n"
    "  -h, --help       print this text\n"
    "  --version        print the version\n"
    "Options with a value also take the form --name=VALUE; after --, FILE may\n"
    "start with -.\n"
    "\n"
    "Output: c comment lines (after each o line the CPU time it was found at,\n"
    "progress lines at growing gaps while nothing improves, closing statistics\n"
    "before the s line), o COST at every improvement, c lower bound L at T s as the\n"
    "bound rises, one s line at the end\n"
    "(OPTIMUM FOUND, SATISFIABLE, UNSATISFIABLE or UNKNOWN) and, when an assignment\n"
    "was found, one v line giving the variables 1..n in the form of --model.\n"
    "Exit status: 30 optimum, 10 satisfiable, 20 unsatisfiable, 0 unknown, 1 usage\n"
    "or input error. The first SIGINT, SIGTERM or SIGXCPU ends the search and\n"
    "prints the result; a second SIGINT or SIGTERM ends at once, after the s and v\n"
    "lines of the last o.\n";

// The compressions named are those this build decodes.
const char *maxsat_help_text() {
    // Built at the first call and kept for the life of the process, so the returned pointer stays
    // valid. HELP_HEAD stops in the middle of a sentence, which the names of the compressions
    // continue.
    static const std::string text = std::string(HELP_HEAD) + compressed_input_names() +
                                    " input is recognised by\nits first bytes.\n" + HELP_TEXT;
    return text.c_str();
}

// The empty string is refused, so "--flips=" is a fault and not a count of 0.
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
        // Tests v * 10 + d <= max without computing it, since the product could overflow. With max
        // 4294967295 and v 429496729, digit 5 gives (max - 5) / 10 = 429496729 and passes, while
        // digit 6 gives 429496728 and is refused. max must be at least 9, or max - d could wrap
        // around.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    // Written only on success: a refused text leaves the caller's value as it was.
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
    // Refuses anything left after the number, and texts without a digit such as "" and ".".
    if (*p || digits == 0) return false;
    value = strtod(text, nullptr);
    // A digit string too long for a double becomes infinity in strtod and fails here too. As no
    // sign is accepted, a parsed limit is never negative, which arm_time_limit takes to mean no
    // limit.
    return value <= 1e12;
}

// What an option with a value sets; false with message naming the fault when value is refused.
static bool set_time(Maxsat_options &o, const char *value, std::string &message) {
    if (parse_seconds(value, o.time_limit)) return true;
    message = "--time \"" + std::string(value) + "\" is not a number of seconds (such as 60 or 2.5)";
    return false;
}

static bool set_flips(Maxsat_options &o, const char *value, std::string &message) {
    // Presence is kept in a flag of its own because every value of flips, 0 included, is a valid
    // count.
    o.has_flips = parse_count(value, ULLONG_MAX, o.flips);
    if (!o.has_flips) message = "--flips \"" + std::string(value) + "\" is not a count of flips";
    return o.has_flips;
}

static bool set_seed(Maxsat_options &o, const char *value, std::string &message) {
    unsigned long long n = 0;
    o.has_seed = parse_count(value, UINT_MAX, n);
    // The cast loses nothing, as parse_count has held n to UINT_MAX. After a refusal n is still 0.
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
    // The call fails when the kernel's mask is larger than cpu_set_t; cores then stays 0 and the
    // count of online processors is used instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
#endif
    if (cores <= 0) cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; one job can run in any case.
    if (cores <= 0) cores = 1;
    return cores > MAXSAT_MAX_JOBS ? MAXSAT_MAX_JOBS : (int)cores;
}

static bool set_jobs(Maxsat_options &o, const char *value, std::string &message) {
    unsigned long long n = 0;
    if (parse_count(value, MAXSAT_MAX_JOBS, n)) {
        // 0 is replaced by a real count here, at least 1, so later code such as options_agree can
        // use jobs - 1 without a special case.
        o.jobs = n == 0 ? available_cores() : (int)n;
        return true;
    }
    message = "--jobs \"" + std::string(value) + "\" is not a count in 0.." + std::to_string(MAXSAT_MAX_JOBS) +
              " (0: one job per available core)";
    return false;
}

static bool set_model(Maxsat_options &o, const char *value, std::string &message) {
    // Model_form::automatic has no name here, so it cannot be asked for; model_form settles it by
    // the input's format.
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

static bool set_proof(Maxsat_options &o, const char *value, std::string &message) {
    if (strcmp(value, "on") == 0 || strcmp(value, "off") == 0) {
        // Only "on" and "off" get this far, and their second letters, n and f, tell them apart.
        o.proof = value[1] == 'n';
        return true;
    }
    message = "--proof \"" + std::string(value) + "\" is not one of on, off";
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
    // Keeps the pointer into argv, not a copy of the name.
    o.output = value;
    return true;
}

// The assignment's own value, true, is also the setter's report of success; these three setters
// cannot fail.
static bool set_quiet(Maxsat_options &o, const char *, std::string &) { return o.quiet = true; }
static bool set_verbose(Maxsat_options &o, const char *, std::string &) { return o.verbose = true; }
static bool set_wall(Maxsat_options &o, const char *, std::string &) { return o.wall = true; }

// The options: a name, whether it takes a value ("--name VALUE" or "--name=VALUE"), what it sets.
// A row without a setter is a command that ends the parsing.
static const struct Option_row {
    const char *name;
    bool takes_value;
    bool (*set)(Maxsat_options &o, const char *value, std::string &message);
    // Read only when set is null; for the other rows the parser goes on to the next argument.
    Maxsat_command command;
} OPTION_ROWS[] = {
    {"--time", true, set_time, Maxsat_command::run},     {"--flips", true, set_flips, Maxsat_command::run},
    {"--seed", true, set_seed, Maxsat_command::run},     {"--jobs", true, set_jobs, Maxsat_command::run},
    {"--model", true, set_model, Maxsat_command::run},   {"--format", true, set_format, Maxsat_command::run},
    {"--output", true, set_output, Maxsat_command::run}, {"-q", false, set_quiet, Maxsat_command::run},
    {"--wall", false, set_wall, Maxsat_command::run},    {"-v", false, set_verbose, Maxsat_command::run},
    {"--weighting", true, set_weighting, Maxsat_command::run},
    {"--proof", true, set_proof, Maxsat_command::run},
    {"-h", false, nullptr, Maxsat_command::help},
    {"--help", false, nullptr, Maxsat_command::help},    {"--version", false, nullptr, Maxsat_command::version},
};

// The row of an option argument; value points into the argument after "=", if any.
static const Option_row *find_option(const char *arg, const char *&value) {
    // Only arguments with two dashes are split at "=", so "-q=1" is looked up whole and matches no
    // row.
    const char *eq = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
    size_t length = eq ? (size_t)(eq - arg) : strlen(arg);
    // "--output=" gives an empty value, not a null one, so the parser does not take the next
    // argument in its place.
    value = eq ? eq + 1 : nullptr;
    // Equal lengths are required, so an abbreviation such as "--out" matches nothing and the order
    // of the rows does not matter. An option without a value that is given one, as in "--wall=1",
    // is not found either and is reported as unknown.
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
        // Seed 4294967290 with 6 jobs ends exactly at 4294967295 and passes; with 7 jobs it is
        // refused. The sum is taken in 64 bits, as in 32 it would wrap and look small.
        message = "--seed " + std::to_string(o.seed) + " with --jobs " + std::to_string(o.jobs) + " runs past seed " +
                  std::to_string(UINT_MAX);
        return false;
    }
    return true;
}

// Stops at the first fault or command, leaving in o what was set up to there. A repeated option
// overrides the earlier one, but a second FILE is an error.
Maxsat_command parse_maxsat_options(int argc, char **argv, Maxsat_options &o, std::string &message) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // A lone "-" is a FILE, and so is an empty argument, whose first character is not a dash.
        if (options_end || strcmp(a, "-") == 0 || a[0] != '-') {
            if (o.file) {
                message = "more than one input file: " + std::string(o.file) + " and " + a;
                return Maxsat_command::usage_error;
            }
            o.file = a;
            continue;
        }
        if (strcmp(a, "--") == 0) {
            // From here on every argument is a FILE, even a second "--".
            options_end = true;
            continue;
        }
        const char *value = nullptr;
        const Option_row *row = find_option(a, value);
        if (!row) {
            message = "unknown option " + std::string(a);
            return Maxsat_command::usage_error;
        }
        // Returns before options_agree, so "--help" needs no FILE, and faults further along the
        // line go unreported.
        if (!row->set) return row->command;
        if (row->takes_value && !value) {
            if (i + 1 >= argc) {
                message = "option " + std::string(row->name) + " needs a value";
                return Maxsat_command::usage_error;
            }
            // The next argument is taken whatever it looks like: "--output --wall" writes to a
            // file named "--wall". Advancing i keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        if (!row->set(o, value, message)) return Maxsat_command::usage_error;
    }
    // Checked last because --jobs may follow --seed, and FILE may stand anywhere.
    return options_agree(o, message) ? Maxsat_command::run : Maxsat_command::usage_error;
}
