// kestrum-maxsat: the solver as the MaxSAT Evaluation conventions run a solver. Options, the stop
// rule, the output of o, s and v lines, and the portfolio of --jobs, all over the one driver.
#ifndef KESTRUM_MAXSAT_H
#define KESTRUM_MAXSAT_H

#include <signal.h>
#include <time.h>

#include <string>

#include "basis_pms.h"
#include "formats.h"
#include "kestrum_version.h"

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

// Whether the driver is in the steps of a try, where it looks at the stop request at every step;
// 0 in a try's set-up (the decimation and the first scores), which looks at nothing.
inline volatile sig_atomic_t maxsat_in_steps = 0;

// The stop rule of kestrum-maxsat. The flip budget is exact at every step; the time limit and
// the signals arrive as the solver's stop request (set by the handler of the limit's timer and
// of the signals), also looked at every step, so that a stop waits for one flip at most, however
// long a flip takes, and the step loop reads no clock.
struct Maxsat_stop {
    bool has_flips = false;
    unsigned long long flip_budget = 0;
    bool wall = false;       // the run's clock is wall-clock time (what its reports count)
    double cpu_base = 0;     // CPU seconds spent in other processes before this one searched

    bool operator()(const Kestrum &s, unsigned long long flips) const {
        if (has_flips && flips == flip_budget) return true;
        // After the last step of a try comes the next try's set-up.
        maxsat_in_steps = s.step + 1 < s.max_flips;
        return s.stop_request.load(std::memory_order_relaxed) != 0;
    }
};

#endif
