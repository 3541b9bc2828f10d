// The whole instance a reader built, as text: counts, top weight, and every clause, occurrence,
// unit-clause and neighbour list in order, so two readers can be compared array by array.
#ifndef KESTRUM_INSTANCE_DUMP_H
#define KESTRUM_INSTANCE_DUMP_H

#include <string>

#include "pms.h"

// Flattens an instance to one string with a line for the totals, each clause, each variable and
// the unit clauses, so that a failed comparison shows which line differs.
inline std::string instance_dump(Kestrum &s) {
    std::string d = "vars " + std::to_string(s.num_vars) + " clauses " + std::to_string(s.num_clauses) + " top " +
                    std::to_string(s.top_clause_weight) + " soft " + std::to_string(s.total_soft_weight) + "\n";
    // Writes clause number, colon and signed variable: a negated variable 2 in clause 3 gives "
    // 3:-2".
    auto lit_text = [](const lit &l) {
        return " " + std::to_string(l.clause_num) + ":" + (l.sense ? "" : "-") + std::to_string(l.var_num);
    };
    for (int c = 0; c < s.num_clauses; ++c) {
        d += "c" + std::to_string(c) + " w " + std::to_string(s.org_clause_weight[c]) + " h " +
             std::to_string((int)s.clause_hard[c]) + " k " + std::to_string(s.clause_true_lit_thres[c]) + " n " +
             std::to_string(s.clause_lit_count[c]) + ":";
        // A clause list ends at variable number 0.
        for (const lit *p = s.clause_lit[c]; p->var_num; ++p) d += lit_text(*p);
        d += "\n";
    }
    for (int v = 1; v <= s.num_vars; ++v) {
        d += "v" + std::to_string(v) + " n " + std::to_string(s.var_lit_count[v]) + " r " +
             std::to_string((int)s.var_repeated[v]) + ":";
        // An occurrence list ends at a negative clause number, since 0 is a real clause.
        for (const lit *p = s.var_lit[v]; p->clause_num >= 0; ++p) d += lit_text(*p);
        d += " |";
        const int *nb = s.neighbor_list(v);
        // Unlike the two lists above, this one is walked by its count and not to an end marker.
        for (int i = 0; i < s.var_neighbor_count[v]; ++i) d += " " + std::to_string(nb[i]);
        d += "\n";
    }
    d += "units:";
    for (int i = 0; i < s.unit_clause_count; ++i) d += lit_text(s.unit_clause[i]);
    return d + "\n";
}

#endif
