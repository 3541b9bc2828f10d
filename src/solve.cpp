// One solve's set-up and outcome around the driver, and the bound's turns (solve.h).
#include "solve.h"

#include <algorithm>

// The schedule's constants: the first slice, the largest (units of the bound's work), and the
// search's flips per unit at the start, at least and at most.
const long long FIRST_SLICE = 2000, MAX_SLICE = 200000;
const long long START_RATIO = 100, MIN_RATIO = 25, MAX_RATIO = 1000000;

void start_solve(Kestrum &s, const Solve_setup &setup) {
    s.set_search_parameters(setup.weighting, setup.variant);
    if (setup.seeded) s.kestrum_srand(setup.seed);
}

long long proof_memory_cap(const Kestrum &s) {
    long long quarter = s.memory_limit / 4;
    return std::min(std::max(quarter, 256LL << 20), 2LL << 30);
}

// The bound's model becomes the best record and the start of the search's next try: the records
// it replaces are copied in full at their next copy, as the flips since their last one no longer
// tell how they differ from the current assignment.
static void take_model(Kestrum &s, const std::vector<int> &model, long long cost) {
    for (int v = 1; v <= s.num_vars; ++v) s.best_soln[v] = s.local_opt_soln[v] = model[(size_t)v];
    s.best_copy_all = s.local_copy_all = true;
    s.best_soln_feasible = s.local_soln_feasible = 1;
    s.opt_unsat_weight = s.local_opt_unsat_weight = cost;
    s.opt_time = s.get_runtime();
}

bool Proof_turns::slice_turn(Kestrum &s, unsigned long long flips, bool &rose, bool &best, bool &changed) {
    if (!bound) {
        bound.reset(new Bound(s, proof_memory_cap(s), stop, stop_state));
        slice = FIRST_SLICE;
        ratio = START_RATIO;
        lower = bound->lower_bound();
        rose = lower > 0;
    }
    if (s.best_soln_feasible == 1 && (upper_given < 0 || s.opt_unsat_weight < upper_given)) {
        upper_given = s.opt_unsat_weight;
        bound->take_upper(upper_given, s.best_soln);
    }
    bound->set_stop(stop, stop_state);
    if (slice_left <= 0) {
        slice_left = slice;
        gap_at_start = s.best_soln_feasible == 1 ? s.opt_unsat_weight - lower : -1;
    }
    const long long before = bound->work;
    Bound::Status st = bound->run(slice_left);
    slice_left -= std::max(1LL, bound->work - before);
    if (bound->model_cost() >= 0 && (s.best_soln_feasible != 1 || bound->model_cost() < s.opt_unsat_weight)) {
        take_model(s, bound->model(), bound->model_cost());
        ++models_taken;
        best = true;
    }
    if (bound->lower_bound() > lower) {
        lower = bound->lower_bound();
        rose = true;
    }
    if (st == Bound::INFEASIBLE && s.best_soln_feasible != 1) {
        infeasible = true;
        return true;
    }
    if (st != Bound::RUNNING) {
        // A proof that the best cost is optimal is caught by met; infeasibility beside an
        // assignment the search found (which would be a fault of the bound) is not believed.
        active = false;
        changed = true;
        if (st == Bound::GAVE_UP) gave_up = bound->reason();
        return met(s) ? (optimum = true) : false;
    }
    if (met(s)) return optimum = true;
    // A slice that stopped early for a model goes on at the next step, after its o line.
    if (slice_left > 0) {
        next_turn = flips;
        return false;
    }
    const long long gap_after = s.best_soln_feasible == 1 ? s.opt_unsat_weight - lower : -1;
    // The bound's models earn it no time (where the search finds assignments at all, it soon
    // finds better ones), but a first feasible one does.
    const bool progress = (gap_at_start < 0 && gap_after >= 0) ||
                          (gap_at_start > 0 && 8 * (gap_at_start - gap_after) >= gap_at_start);
    ratio = progress ? std::max(MIN_RATIO, ratio / 2) : std::min(MAX_RATIO, ratio * 2);
    next_turn = flips + (unsigned long long)((slice - slice_left) * ratio);
    slice = std::min(MAX_SLICE, slice * 2);
    return false;
}

Solve_outcome finish_solve(Kestrum &s, long long made, const Solve_setup &setup, const Proof_turns *turns) {
    if (made < 0) return Solve_outcome::out_of_memory;
    if (turns && turns->infeasible && s.best_soln_feasible != 1) return Solve_outcome::infeasible;
    if (s.best_soln_feasible != 1) return Solve_outcome::none;
    if (setup.verify && !s.verify_sol()) return Solve_outcome::unverified;
    if (turns && turns->met(s)) return Solve_outcome::optimum;
    return Solve_outcome::found;
}
