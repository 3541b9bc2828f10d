// One solve's set-up and outcome around the driver (solve.h).
#include "solve.h"

void start_solve(Kestrum &s, const Solve_setup &setup) {
    s.set_search_parameters(setup.weighting, setup.variant);
    if (setup.seeded) s.kestrum_srand(setup.seed);
}

Solve_outcome finish_solve(Kestrum &s, long long made, const Solve_setup &setup) {
    if (made < 0) return Solve_outcome::out_of_memory;
    if (s.best_soln_feasible != 1) return Solve_outcome::none;
    if (setup.verify && !s.verify_sol()) return Solve_outcome::unverified;
    return Solve_outcome::found;
}
