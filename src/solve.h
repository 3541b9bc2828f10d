// One solve: the local search and, later, the lower-bound side in turns, shared by
// kestrum-maxsat (its single search and each job of its portfolio), the C API and, through it,
// Python. A caller brings its instance, its stop rule and its observer; a solve sets the search
// parameters, seeds the generator, drives the one loop and verifies the best assignment.
//
// Where a second side takes turns: the driver asks the stop rule at every step, so a side that
// works beside the search wraps the caller's stop rule, and every N flips hands the other side a
// slice of work before it answers with the caller's verdict; what that side learns (a proven
// bound, an assignment) comes back at the wrapper. A bound equal to the best cost ends the solve
// as an optimum; an assignment from the other side becomes the start of the next try through
// local_opt_soln, which the decimation reads at every try's start (drive draws it at random once,
// before the first try). Nothing of that changes the course of a solve without a second side.
#ifndef KESTRUM_SOLVE_H
#define KESTRUM_SOLVE_H

#include <vector>

#include "pms.h"

struct Solve_setup {
    Weighting_choice weighting = Weighting_choice::automatic;
    size_t variant = 0;    // row of WEIGHTING_VARIANTS under the weight-aware rule: a portfolio's job
    bool seeded = false;   // seed the generator with seed; otherwise it goes on where it stands
    unsigned seed = 1;
    // Recount the best assignment before calling it found. A portfolio job leaves it to the
    // parent, which recounts the published best with the checker however the job ended.
    bool verify = true;
};

enum class Solve_outcome {
    found,          // best_soln holds a feasible assignment of cost opt_unsat_weight
    none,           // no feasible assignment was found before the stop
    out_of_memory,  // the decimation could not be sized: nothing was searched
    unverified,     // the best assignment failed its recount (printed on the solver's out)
};

// The parameters and the seed before the driver.
void start_solve(Kestrum &s, const Solve_setup &setup);
// The outcome after the driver returned made (its flips, or -1 when out of memory).
Solve_outcome finish_solve(Kestrum &s, long long made, const Solve_setup &setup);

// Stop is asked at every step as the driver asks it (true: stop); Observer has on_best(s) and
// after_flip(s, v), as drive calls them, and after_search(s, made), called once the driver has
// returned and before the verification. flips: the flips made (0 when out of memory).
template <class Stop, class Observer>
Solve_outcome solve(Kestrum &s, const Solve_setup &setup, Stop &stop, Observer &observer, unsigned long long &flips) {
    start_solve(s, setup);
    std::vector<int> init_solution;
    long long made = s.drive(init_solution, stop, observer);
    observer.after_search(s, made);
    flips = made < 0 ? 0 : (unsigned long long)made;
    return finish_solve(s, made, setup);
}

#endif
