// One solve: the local search and the lower-bound side in turns, shared by
// kestrum-maxsat (its single search and each job of its portfolio), the C API and, through it,
// Python. A caller brings its instance, its stop rule and its observer; a solve sets the search
// parameters, seeds the generator, drives the one loop and verifies the best assignment.
//
// How the bound takes turns: the driver asks the stop rule at every step, so Turn_stop wraps the
// caller's stop rule and, at the flips Proof_turns schedules, hands the bound a slice of work
// before it answers with the caller's verdict; what the bound learns (a proven bound, an
// assignment) comes back there. A bound equal to the best cost ends the solve as an optimum; the
// bound's model becomes the start of the next try through local_opt_soln, which the decimation
// reads at every try's start (drive draws it at random once, before the first try). With the
// bound off the solve is the search alone, under the caller's stop rule as given.
#ifndef KESTRUM_SOLVE_H
#define KESTRUM_SOLVE_H

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bound.h"
#include "pms.h"

struct Solve_setup {
    Weighting_choice weighting = Weighting_choice::automatic;
    size_t variant = 0;    // row of WEIGHTING_VARIANTS under the weight-aware rule: a portfolio's job
    bool seeded = false;   // seed the generator with seed; otherwise it goes on where it stands
    unsigned seed = 1;
    // Recount the best assignment before calling it found. A portfolio job leaves it to the
    // parent, which recounts the published best with the checker however the job ended.
    bool verify = true;
    // The lower-bound side takes turns with the search; off, the solve is the search alone.
    bool proof = false;
};

enum class Solve_outcome {
    found,          // best_soln holds a feasible assignment of cost opt_unsat_weight
    none,           // no feasible assignment was found before the stop
    out_of_memory,  // the decimation could not be sized: nothing was searched
    unverified,     // the best assignment failed its recount (printed on the solver's out)
    optimum,        // as found, and the bound proves no assignment costs less
    infeasible,     // the bound proves that no assignment satisfies the hard clauses
};

// The memory the bound may take: a quarter of what the run may take, between 256 MB and 2 GB.
long long proof_memory_cap(const Kestrum &s);

// The lower-bound side of a solve and its schedule. The two sides take turns measured in work:
// the bound a slice of its work (conflicts, and each SAT call's decisions in conflicts' worth, as
// Bound::run counts them), then the search flips in proportion, so that a run under a flip
// budget and a seed is the same on any machine. The first slice comes before the first
// flip (a model of the hard clauses early, where the decimation's start is infeasible); then the
// search gets `ratio` flips per unit the bound used, the slices double up to a cap, and the
// ratio halves after a slice that closed an eighth of the gap between the best cost and the
// bound, or gave the first feasible assignment (down to a floor), and doubles after one that did
// not: a bound that stalls costs the search less and less. The bound's later models earn it no
// time: where the search finds assignments at all, it soon finds better ones.
struct Proof_turns {
    std::unique_ptr<Bound> bound;
    bool active = false;                 // the bound still takes turns
    unsigned long long next_turn = 0;    // flips before the bound's next slice
    long long slice = 0;                 // units of work of the slice
    long long slice_left = 0;            // of them not used yet: a slice ends early for a model
    long long gap_at_start = -1;         // best cost - bound when the slice began, -1 without a best
    long long ratio = 0;                 // flips the search gets per unit of the last slice
    long long lower = -1;                // the proven bound, -1 until the bound exists
    long long upper_given = -1;          // the search's best cost the bound knows
    bool optimum = false, infeasible = false;
    long long models_taken = 0;          // the bound's models that became the best
    std::string gave_up;                 // why the bound stopped, when it gave up
    bool (*stop)(void *) = nullptr;      // the caller's stop rule, asked during the bound's slices
    void *stop_state = nullptr;

    // Whether the solve is over: the best cost equals the bound.
    bool met(const Kestrum &s) const { return lower >= 0 && s.best_soln_feasible == 1 && s.opt_unsat_weight <= lower; }
    // The bound's slice; the solve is over when it returns true. Sets rose when the bound rose,
    // best when the bound's model became the best record (in best_soln and as the next try's
    // start), changed when it gave up.
    bool slice_turn(Kestrum &s, unsigned long long flips, bool &rose, bool &best, bool &changed);
};

// The parameters and the seed before the driver.
void start_solve(Kestrum &s, const Solve_setup &setup);
// The outcome after the driver returned made (its flips, or -1 when out of memory).
Solve_outcome finish_solve(Kestrum &s, long long made, const Solve_setup &setup, const Proof_turns *turns = nullptr);

// Whether an observer has on_lower_bound(s, turns): one that has none is told nothing of the bound.
template <class O, class = void> struct Reports_bound : std::false_type {};
template <class O>
struct Reports_bound<O, std::void_t<decltype(std::declval<O &>().on_lower_bound(std::declval<Kestrum &>(),
                                                                                 std::declval<const Proof_turns &>()))>>
    : std::true_type {};

// The caller's stop rule with the bound's turns: at the flips of the bound's next turn, and
// whenever the best cost has come down to the bound.
template <class Stop, class Observer> struct Turn_stop {
    Stop &stop;
    Observer &observer;
    Proof_turns &turns;
    const Kestrum *solver = nullptr;
    // What a SAT call asks: the stop rule's test of a try's set-up, which reads no flip count.
    static bool stop_requested(void *p) {
        Turn_stop &t = *static_cast<Turn_stop *>(p);
        return t.stop.setup_stop(*t.solver);
    }
    bool operator()(Kestrum &s, unsigned long long flips) {
        if (stop(s, flips)) return true;
        if (turns.met(s)) return turns.optimum = true;
        if (!turns.active || flips < turns.next_turn) return false;
        solver = &s;
        turns.stop = stop_requested;
        turns.stop_state = this;
        bool rose = false, best = false, changed = false;
        bool over = turns.slice_turn(s, flips, rose, best, changed);
        if (best) observer.on_best(s);
        if constexpr (Reports_bound<Observer>::value)
            if (rose || changed) observer.on_lower_bound(s, turns);
        return over;
    }
    bool setup_stop(const Kestrum &s) { return stop.setup_stop(s); }
};

// Stop is asked at every step as the driver asks it (true: stop); Observer has on_best(s) and
// after_flip(s, v), as drive calls them, maybe on_lower_bound(s, turns), called when the bound
// rose or gave up, and after_search(s, made), called once the driver has returned and before the verification.
// flips: the flips made (0 when out of memory). turns, when given, holds the bound's side after.
template <class Stop, class Observer>
Solve_outcome solve(Kestrum &s, const Solve_setup &setup, Stop &stop, Observer &observer, unsigned long long &flips,
                    Proof_turns *turns = nullptr) {
    start_solve(s, setup);
    std::vector<int> init_solution;
    long long made;
    Proof_turns own;
    Proof_turns *t = nullptr;  // the bound's side, when it takes turns
    if (setup.proof) {
        t = turns ? turns : &own;
        t->active = true;
        Turn_stop<Stop, Observer> turn_stop{stop, observer, *t};
        made = s.drive(init_solution, turn_stop, observer);
    } else {
        made = s.drive(init_solution, stop, observer);
    }
    observer.after_search(s, made);
    flips = made < 0 ? 0 : (unsigned long long)made;
    return finish_solve(s, made, setup, t);
}

#endif
