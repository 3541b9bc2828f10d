// Test and benchmark support: the driver's course of tries and steps, for a fixed number of
// flips instead of a CPU-time limit, reporting every flip to a callback.
#ifndef KESTRUM_DRIVE_H
#define KESTRUM_DRIVE_H

#include "pms.h"

// Runs at most total_flips flips (fewer if a cost-0 assignment ends the search) following the
// same decisions as local_search_with_decimation; on_flip(s, flipvar) runs after each flip.
// Returns the number of flips made.
template <class F> unsigned long long drive_steps(Kestrum &s, unsigned long long total_flips, F on_flip) {
    std::vector<int> init_solution;
    unsigned long long flips = 0;
    s.settings();
    Decimation deci(s.var_lit, s.var_lit_count, s.clause_lit, s.org_clause_weight, s.top_clause_weight);
    if (!deci.make_space(s.num_clauses, s.num_vars)) return 0;
    for (int v = 1; v <= s.num_vars; ++v) s.local_opt_soln[v] = rand() % 2;
    for (s.tries = 1; s.tries < s.max_tries; ++s.tries) {
        deci.init(s.local_opt_soln, s.best_soln, s.unit_clause, s.unit_clause_count, s.clause_lit_count,
                  s.clause_true_lit_thres);
        deci.unit_prosess();
        init_solution.resize((size_t)s.num_vars + 1);
        for (int v = 1; v <= s.num_vars; ++v) init_solution[v] = deci.fix[v];
        s.init(init_solution);
        for (s.step = 1; s.step < s.max_flips; ++s.step) {
            if (s.hard_unsat_nb == 0 &&
                (s.soft_unsat_weight < s.local_opt_unsat_weight || s.local_soln_feasible == 0) &&
                s.soft_unsat_weight < s.top_clause_weight) {
                s.local_soln_feasible = 1;
                s.local_opt_unsat_weight = s.soft_unsat_weight;
                s.max_flips = s.step + s.max_non_improve_flip;
                for (int v = 1; v <= s.num_vars; ++v) s.local_opt_soln[v] = s.cur_soln[v];
            }
            if (s.hard_unsat_nb == 0 && (s.soft_unsat_weight < s.opt_unsat_weight || s.best_soln_feasible == 0) &&
                s.soft_unsat_weight < s.top_clause_weight) {
                s.best_soln_feasible = 1;
                s.opt_unsat_weight = s.soft_unsat_weight;
                for (int v = 1; v <= s.num_vars; ++v) s.best_soln[v] = s.cur_soln[v];
                if (s.opt_unsat_weight == 0) return flips;
            }
            if (flips == total_flips) return flips;
            int flipvar = s.pick_var();
            s.flip(flipvar);
            s.time_stamp[flipvar] = s.step;
            ++flips;
            on_flip(s, flipvar);
        }
    }
    return flips;
}

#endif
