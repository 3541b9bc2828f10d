// The search: state, flip, clause weighting, variable choice and the one driver loop. Inline,
// since every step runs through it.
#ifndef KESTRUM_PMS_H
#define KESTRUM_PMS_H

#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "basis_pms.h"
#include "deci.h"

inline void Kestrum::settings() {
    tries = 0;
    max_tries = 100000000;
    max_flips = 200000000;
    max_non_improve_flip = 10000000;
    step = 1;
    rwprob = 0.091f;
    rdprob = 0.01f;
    smooth_probability = 0.000003f;
    hd_count_threshold = 42;
    h_inc = 1;
    softclause_weight_threshold = 1000;
    weighting = WEIGHTING_FIXED;
    aware_hard_start = AWARE_RESOLUTION;
    aware_hard_inc = 7;
    aware_soft_cap = 1000;
    aware_soft_patience = 1000;
}

inline long long Kestrum::soft_over_threshold() const {
    long long n = 0;
    for (int c = 0; c < num_clauses; ++c) n += !clause_hard[c] && org_clause_weight[c] > clause_true_lit_thres[c];
    return n;
}

inline bool Kestrum::weight_aware(Weighting_choice choice) const {
    if (choice == Weighting_choice::automatic) return soft_over_threshold() > 0;
    return choice == Weighting_choice::aware;
}

inline void Kestrum::set_search_parameters(Weighting_choice choice, size_t j) {
    settings();
    if (!weight_aware(choice)) return;
    const Weighting_variant &v = WEIGHTING_VARIANTS[j % WEIGHTING_VARIANT_COUNT];
    if (v.rule == WEIGHTING_FIXED) return;
    set_weighting(WEIGHTING_AWARE);
    aware_soft_patience = v.soft_patience;
    aware_hard_inc = v.hard_inc;
    aware_hard_start = v.hard_start;
}

// The weight-aware rule's steps: each soft clause's unit cost ceil(w / t) over their mean, at
// AWARE_RESOLUTION to the mean and at least 1 where the cost is not 0. A step is at most
// AWARE_RESOLUTION times the number of soft clauses, whatever the weights (up to 2^63 - 1), so
// the weights and scores the rule makes stay far inside 64 bits. Reads only the instance as read.
inline void Kestrum::set_weight_aware_steps() {
    long double sum = 0;
    long long soft = 0;
    for (int c = 0; c < num_clauses; ++c) {
        if (clause_hard[c]) continue;
        sum += (long double)unit_cost(org_clause_weight[c], clause_true_lit_thres[c]);
        ++soft;
    }
    aware_step_mean = soft > 0 ? sum / (long double)soft : 1;
    for (int c = 0; c < num_clauses; ++c) {
        weight_step[c] = 0;
        if (clause_hard[c]) continue;
        weight_step[c] = aware_step(unit_cost(org_clause_weight[c], clause_true_lit_thres[c]));
    }
}

// The step of a soft clause of unit cost unit, 0 for one that costs nothing. init writes the
// steps again at every try with this, since the decimation uses the records' block before it.
inline long long Kestrum::aware_step(long long unit) const {
    if (unit <= 0) return 0;
    const long long step = llroundl((long double)AWARE_RESOLUTION * (long double)unit / aware_step_mean);
    return std::max(1LL, step);
}

// Chooses the clause weighting of the next runs: settings() sets the fixed rule of the
// program's course, a front-end may then choose the weight-aware one.
inline void Kestrum::set_weighting(int rule) {
    weighting = rule;
    if (rule == WEIGHTING_AWARE) set_weight_aware_steps();
}

// ---------------------------------------------------------------- self-check

// Entries of the instance a debug build's self-check may read at every event; above that it runs
// at every k-th event, k = entries / SELF_CHECK_ENTRIES. After each SELF_CHECKS_AT_A_SPACING
// checks of a try the spacing doubles, so a long debug run checks every event of its early steps
// and a number growing with the logarithm of its length after them.
const long long SELF_CHECK_ENTRIES = 4096;
const int SELF_CHECKS_AT_A_SPACING = 4096;

// Debug builds recompute the whole search state after init, every flip and every weight update,
// and stop at the first difference; release builds compile it away.
inline void Kestrum::self_check() {
#ifndef NDEBUG
    if (--self_check_countdown > 0) return;
    if (++self_checks_made % SELF_CHECKS_AT_A_SPACING == 0 && self_check_spacing < INT_MAX / 2) self_check_spacing *= 2;
    self_check_countdown = self_check_spacing;
    std::string fault = search_state_fault();
    if (fault.empty()) return;
    fprintf(stderr, "c self-check failed in try %d, step %u: %s\n", tries, step, fault.c_str());
    abort();
#endif
}

// ---------------------------------------------------------------- search state

// How far ahead the walks ask for records: in clauses of the weighting's stacks, in occurrences
// of the flip's list; a longer list has time to look further ahead, a short one would leave
// most of its records unasked.
const int WEIGHTING_PREFETCH = 8;
const int FLIP_PREFETCH = 4;
const int FLIP_PREFETCH_LONG = 16;
const int FLIP_PREFETCH_LONG_LIST = 64;
// Lists up to this long ask for all their records before the walk.
const int FLIP_PREFETCH_ALL = 32;
// Clauses ahead whose variables init asks for while it counts.
const int INIT_PREFETCH = 16;
// Records beyond this many bytes in all are asked for ahead; below it they stay in a core's
// cache, where asking costs more than it saves.
const long long PREFETCH_RECORD_BYTES = 512 * 1024;

inline void Kestrum::unsat(int clause) {
    assert(hardunsat_stack_fill_pointer + softunsat_stack_fill_pointer < num_clauses);
    Search_clause &r = search_clause[clause];
    if (r.hard) {
        r.index_in_unsat_stack = hardunsat_stack_fill_pointer;
        hardunsat_stack[hardunsat_stack_fill_pointer++] = clause;
        ++hard_unsat_nb;
    } else {
        r.index_in_unsat_stack = softunsat_stack_fill_pointer;
        softunsat_stack[softunsat_stack_fill_pointer++] = clause;
        if (!r.soft_capped) ++uncapped_softunsat_count;
    }
}

inline void Kestrum::sat(int clause) {
    Search_clause &r = search_clause[clause];
    const int index = r.index_in_unsat_stack;
    if (r.hard) {
        assert(index >= 0 && index < hardunsat_stack_fill_pointer && hardunsat_stack[index] == clause);
        int last_unsat_clause = hardunsat_stack[--hardunsat_stack_fill_pointer];
        hardunsat_stack[index] = last_unsat_clause;
        search_clause[last_unsat_clause].index_in_unsat_stack = index;
        --hard_unsat_nb;
    } else {
        assert(index >= 0 && index < softunsat_stack_fill_pointer && softunsat_stack[index] == clause);
        int last_unsat_clause = softunsat_stack[--softunsat_stack_fill_pointer];
        softunsat_stack[index] = last_unsat_clause;
        search_clause[last_unsat_clause].index_in_unsat_stack = index;
        if (!r.soft_capped) --uncapped_softunsat_count;
    }
}

// The weighting raises no soft clause whose weight has reached its cap (the fixed rule: passed
// it). Such a clause can only be lowered by smoothing, which takes only satisfied clauses: so
// while it stays unsatisfied, it stays capped.
inline bool Kestrum::soft_weight_capped(int c) const {
    const Search_clause &r = search_clause[c];
    if (weighting == WEIGHTING_AWARE) return r.unit_weight >= aware_soft_cap * r.weight_step;
    return r.clause_weight > (long long)softclause_weight_threshold * r.threshold;
}

inline void Kestrum::push_goodvar(int v) {
    assert(already_in_goodvar_stack[v] == -1 && goodvar_stack_fill_pointer < num_vars);
    already_in_goodvar_stack[v] = goodvar_stack_fill_pointer;
    goodvar_stack[goodvar_stack_fill_pointer++] = v;
}

// The mark is cleared after the move, so removing the top entry itself leaves it marked absent.
inline void Kestrum::remove_goodvar(int v) {
    int index = already_in_goodvar_stack[v];
    assert(index >= 0 && index < goodvar_stack_fill_pointer && goodvar_stack[index] == v);
    int top_v = goodvar_stack[--goodvar_stack_fill_pointer];
    goodvar_stack[index] = top_v;
    already_in_goodvar_stack[top_v] = index;
    already_in_goodvar_stack[v] = -1;
}

// note_score_drop(v) where dropped, without a branch: where a flip's score changes meet stack
// entries at random, a test of each change is a coin toss. The slot at the fill pointer is
// written either way; it is free, since a variable is on the list once at most and the array has
// room for every variable and more.
inline void Kestrum::note_score_drop_if(int v, bool dropped) {
    assert(score_drop_stack_fill_pointer <= num_vars);
    const int take = dropped & (already_in_score_drop_stack[v] == 0);
    score_drop_stack[score_drop_stack_fill_pointer] = v;
    score_drop_stack_fill_pointer += take;
    already_in_score_drop_stack[v] |= (char)take;
}

inline void Kestrum::note_score_drop(int v) {
    if (already_in_score_drop_stack[v]) return;
    assert(score_drop_stack_fill_pointer < num_vars);
    already_in_score_drop_stack[v] = 1;
    score_drop_stack[score_drop_stack_fill_pointer++] = v;
}

// Only a raise that leaves v positive (now) is noted: a variable whose last raise left it at 0 or
// below ends the flip so or lower, so every variable the pushes may take is noted all the same.
// Those on the stack are left to the pushes, which test it anyway (it does not change during a
// flip). No branch, for the reason and with the free slot of note_score_drop_if.
inline void Kestrum::note_raise(int v, long long now) {
    assert(raised_vars_count <= num_vars);
    const int take = (now > 0) & (already_in_raised_vars[v] == 0);
    raised_vars[raised_vars_count] = v;
    raised_vars_count += take;
    already_in_raised_vars[v] |= (char)take;
}

// The one score change, by w in either direction, with the stack bookkeeping it owes. A flip
// leaves pushes and removals to the sweep after it: a stack entry's score is positive when the
// flip starts or the entry is on score_drop_stack already, so it notes only the changes that take
// a score from above 0 to 0 or below (SCORE_NOTE_DROPS), and every score that grew
// (SCORE_NOTE_RAISES, for the pushes without a stored list). A drop grows a score only where a
// unit weight was smoothed below 0 or where extreme weights wrap; a raise that wraps shrinks it.
// The weighting (SCORE_KEEP_STACK) pushes a score that became positive and removes one that became
// negative at once, and notes an entry left at 0 or wrapped to 0 or below for the next sweep.
template <int how> inline void Kestrum::raise_score(int v, long long w) {
    const long long old = score[v];
    const long long now = score[v] = wrap_add(old, w);
    if (how & SCORE_KEEP_STACK) {
        if (now > 0) {
            if (already_in_goodvar_stack[v] == -1) push_goodvar(v);
        } else if (raise_wrapped(now, w) && already_in_goodvar_stack[v] != -1) {
            note_score_drop(v);
        }
        return;
    }
    if (how & SCORE_NOTE_DROPS) note_score_drop_if(v, (old > 0) & (now <= 0));
    if ((how & SCORE_NOTE_RAISES) && now > old) note_raise(v, now);
}

template <int how> inline void Kestrum::drop_score(int v, long long w) {
    const long long old = score[v];
    const long long now = score[v] = wrap_sub(old, w);
    if (how & SCORE_KEEP_STACK) {
        if (already_in_goodvar_stack[v] != -1 && now <= 0) {
            if (now < 0) remove_goodvar(v);
            else note_score_drop(v);
        }
        return;
    }
    if (how & SCORE_NOTE_DROPS) note_score_drop_if(v, (old > 0) & (now <= 0));
    if ((how & SCORE_NOTE_RAISES) && now > old) note_raise(v, now);
}

// The score of v by its definition, from sat_count and unit_weight.
inline long long Kestrum::recompute_score(int v) const {
    long long s = 0;
    for (const Occurrence *p = var_lit[v]; p->clause_num() != -1; ++p) {
        const Search_clause &r = search_clause[p->clause_num()];
        bool is_true = cur_soln[v] == (int)p->sense();
        if (r.sat_count < r.threshold)
            s = is_true ? wrap_sub(s, r.unit_weight) : wrap_add(s, r.unit_weight);
        else if (r.sat_count == r.threshold && is_true)
            s = wrap_sub(s, r.unit_weight);
    }
    return s;
}

inline void Kestrum::init(std::vector<int> &init_solution) { init(init_solution, Never_stop_setup()); }

// The search's state for a try from init_solution. Returns false when stopped() ends the set-up:
// the state is then part built and the try is given up; the records are not touched.
template <class Check> inline bool Kestrum::init(std::vector<int> &init_solution, const Check &stopped) {
    Setup_work work;
    local_soln_feasible = 0;
    infeasible_optima = 0;
    // Saturated: with the top at the 64-bit limit this still compares as one above every cost.
    local_opt_unsat_weight = top_clause_weight == LLONG_MAX ? LLONG_MAX : top_clause_weight + 1;
    large_weight_clauses_count = 0;
    soft_large_weight_clauses_count = 0;
    prefetch_records = (long long)num_clauses * (long long)sizeof(Search_clause) > PREFETCH_RECORD_BYTES;

    for (int c = 0; c < num_clauses; ++c) {
        Search_clause &r = search_clause[c];
        // The record takes the clause as read, and a short clause's literals in the order the
        // decimation has just left in its list.
        const int t = r.threshold = clause_true_lit_thres[c];
        r.hard = clause_hard[c];
        const int n = clause_lit_count[c];
        if (n > 0 && n <= SEARCH_SHORT_CLAUSE) {
            r.short_count = (char)n;
            for (int j = 0; j <= n; ++j) r.lits[j] = clause_lit[c][j];
        } else {
            r.short_count = 0;
            r.set_list(clause_lit[c]);
        }
        r.already_in_soft_large_weight_stack = 0;
        // The weight-aware rule keeps its step where the fixed rule keeps clause_weight.
        if (org_clause_weight[c] == top_clause_weight) {
            r.org_unit_weight = r.unit_weight = 1;
            if (weighting == WEIGHTING_AWARE) r.unit_weight = aware_hard_start, r.weight_step = 0;
            else r.clause_weight = t;
        } else {
            long long w = org_clause_weight[c];
            r.org_unit_weight = r.unit_weight = unit_cost(w, t);
            if (weighting == WEIGHTING_AWARE) {
                r.unit_weight = r.weight_step = aware_step(r.org_unit_weight);
            } else if ((r.clause_weight = w) > t) {
                r.already_in_soft_large_weight_stack = 1;
                soft_large_weight_clauses[soft_large_weight_clauses_count++] = c;
            }
        }
        r.soft_capped = !r.hard && soft_weight_capped(c);
        if (work.stop_after(1 + (n <= SEARCH_SHORT_CLAUSE ? n : 0), stopped)) return false;
    }
    if (print_weight_warning) {
        for (int c = 0; c < num_clauses; ++c) {
            if (search_clause[c].org_unit_weight != 1) {
                *out << "something si wrong \n" << std::flush;
            }
        }
    }
    for (int v = 1; v <= num_vars; ++v) {
        if (init_solution.empty()) {
            set_value(v, kestrum_rand() % 2);
        } else {
            const int value = init_solution[v];
            set_value(v, value == 2 ? kestrum_rand() % 2 : value);
        }
        time_stamp[v] = 0;
        if (work.stop_after(1, stopped)) return false;
    }
    hard_unsat_nb = 0;
    hardunsat_stack_fill_pointer = 0;
    softunsat_stack_fill_pointer = 0;
    uncapped_softunsat_count = 0;
    soft_unsat_weight = 0;
    // The scores are summed clause by clause, each clause adding to its literals' variables the
    // terms recompute_score takes from it: the additions wrap, so the order of the terms does not
    // change a sum, and the walk reads each clause once while it is at hand instead of once per
    // occurrence from the variables' side.
    for (int v = 1; v <= num_vars; ++v) score[v] = 0;
    for (int c = 0; c < num_clauses; ++c) {
        Search_clause &r = search_clause[c];
        // The records are read in order, their variables' values and scores at random: on a
        // large instance, ask for those of a short clause a few clauses ahead.
        if (prefetch_records && c + INIT_PREFETCH < num_clauses) {
            const Search_clause &ahead = search_clause[c + INIT_PREFETCH];
            for (int j = 0; j < ahead.short_count; ++j) {
                __builtin_prefetch(&cur_soln[ahead.lits[j].var_num()]);
                __builtin_prefetch(&score[ahead.lits[j].var_num()], 1);
            }
        }
        const Lit_entry *lits = r.literals();
        int t = 0, x = 0;
        for (const Lit_entry *p = lits; p->code; ++p)
            if (cur_soln[p->var_num()] == (int)p->sense()) ++t, x ^= p->var_num();
        r.sat_count = t;
        r.sat_var_xor = x;
        const int k = r.threshold;
        if (t < k) {
            if (!r.hard) soft_unsat_weight = wrap_add(soft_unsat_weight, wrap_mul((long long)(k - t), r.org_unit_weight));
            unsat(c);
            const long long w = r.unit_weight;
            for (const Lit_entry *p = lits; p->code; ++p) {
                long long &sv = score[p->var_num()];
                sv = cur_soln[p->var_num()] == (int)p->sense() ? wrap_sub(sv, w) : wrap_add(sv, w);
            }
        } else if (t == k) {
            const long long w = r.unit_weight;
            for (const Lit_entry *p = lits; p->code; ++p)
                if (cur_soln[p->var_num()] == (int)p->sense()) score[p->var_num()] = wrap_sub(score[p->var_num()], w);
        }
        if (work.stop_after(1 + clause_lit_count[c], stopped)) return false;
    }
    goodvar_stack_fill_pointer = 0;
    score_drop_stack_fill_pointer = 0;
    for (int v = 1; v <= num_vars; ++v) {
        already_in_goodvar_stack[v] = -1;
        if (score[v] > 0) push_goodvar(v);
        already_in_score_drop_stack[v] = 0;
        if (work.stop_after(1, stopped)) return false;
    }
    if (neighbors_on_the_fly) {
        for (int i = 0; i < pending_vars_count; ++i) already_in_pending_vars[pending_vars[i]] = 0;
        pending_vars_count = 0;
    }
#ifndef NDEBUG
    long long entries = (long long)num_vars + num_clauses;
    for (int c = 0; c < num_clauses; ++c) entries += clause_lit_count[c];
    self_check_spacing = (int)std::min<long long>(INT_MAX, entries / SELF_CHECK_ENTRIES + 1);
    self_check_countdown = 0;
    self_checks_made = 0;
#endif
    self_check();
    return true;
}

// ---------------------------------------------------------------- flip

inline void Kestrum::flip(int flipvar) {
    if (var_neighbor_count[flipvar] <= NEIGHBOR_LIST_UNBUILT) note_listed_flip(flipvar);
    const bool listed = var_neighbor_count[flipvar] >= 0;
    if (goodvar_stack_fill_pointer > sweep_scan_stack) {
        if (listed) flip_noting_drops<true, false>(flipvar);
        else flip_noting_drops<true, true>(flipvar);
    } else {
        if (listed) flip_noting_drops<false, false>(flipvar);
        else flip_noting_drops<false, true>(flipvar);
    }
    self_check();
}

template <bool note_drops, bool note_raises> inline void Kestrum::flip_noting_drops(int flipvar) {
    constexpr int how = (note_drops ? SCORE_NOTE_DROPS : 0) | (note_raises ? SCORE_NOTE_RAISES : 0);
    long long org_flipvar_score = score[flipvar];
    set_value(flipvar, 1 - cur_soln[flipvar]);
    const int cur = cur_soln[flipvar];
    const unsigned char *holds = truth_by_code();
    const Occurrence *occ = var_lit[flipvar];
    const int n = var_lit_count[flipvar];
    // Weights are loaded only where a count crosses a boundary: most occurrences cross none.
    // The flipped variable's own score is overwritten at the end, so a walk that only raises or
    // drops the other true literal of a clause of threshold 1 can take it from sat_var_xor.
    // Occurrences are read in order, their records at random: ask for a record a few
    // occurrences ahead, so that its line arrives while the ones before it are handled.
    const int ahead = n >= FLIP_PREFETCH_LONG_LIST ? FLIP_PREFETCH_LONG : FLIP_PREFETCH;
    // The occurrences that ask ahead come first, in a loop of their own, so that no occurrence
    // tests whether to ask.
    const int prefetch_end = prefetch_records ? n - ahead : 0;
    auto visit = [&](int i) __attribute__((always_inline)) {
        const int c = occ[i].clause_num();
        Search_clause &r = search_clause[c];
        const int t = r.threshold;
        const int x = r.sat_var_xor ^= flipvar;
        if (cur == (int)occ[i].sense()) {
            const int s = ++r.sat_count;
            if (s <= t && !r.hard) soft_unsat_weight = wrap_sub(soft_unsat_weight, r.org_unit_weight);
            if (s == t) {
                const long long w = r.unit_weight;
                for (const Lit_entry *p = r.literals(); p->code; ++p)
                    if (!holds[p->code]) drop_score<how>(p->var_num(), w);
                sat(c);
            } else if (s - 1 == t) {
                const long long w = r.unit_weight;
                if (t == 1) {
                    // The two true literals are this occurrence and x ^ flipvar, which is
                    // flipvar again when it is another occurrence of it.
                    const int u = x ^ flipvar;
                    if (u != flipvar) raise_score<how>(u, w);
                } else {
                    for (const Lit_entry *p = r.literals(); p->code; ++p)
                        if (holds[p->code]) raise_score<how>(p->var_num(), w);
                }
            }
        } else {
            const int s = --r.sat_count;
            if (s < t && !r.hard) soft_unsat_weight = wrap_add(soft_unsat_weight, r.org_unit_weight);
            if (s == t) {
                const long long w = r.unit_weight;
                if (t == 1) {
                    // The one true literal left is x, possibly another occurrence of flipvar.
                    if (x != flipvar) drop_score<how>(x, w);
                } else {
                    for (const Lit_entry *p = r.literals(); p->code; ++p)
                        if (holds[p->code]) drop_score<how>(p->var_num(), w);
                }
            } else if (s == t - 1) {
                const long long w = r.unit_weight;
                for (const Lit_entry *p = r.literals(); p->code; ++p)
                    if (!holds[p->code]) raise_score<how>(p->var_num(), w);
                unsat(c);
            }
        }
    };
    int i = 0;
    if (prefetch_records && n <= FLIP_PREFETCH_ALL) {
        // A short list asks for all its records at once, so that their misses overlap.
        for (int j = 0; j < n; ++j) __builtin_prefetch(&search_clause[occ[j].clause_num()], 1);
    } else {
        for (; i < prefetch_end; ++i) {
            __builtin_prefetch(&search_clause[occ[i + ahead].clause_num()], 1);
            visit(i);
        }
    }
    for (; i < n; ++i) visit(i);
    // Negation is exact only when flipvar occurs at most once per clause; otherwise recount.
    score[flipvar] = var_repeated[flipvar] ? recompute_score(flipvar) : wrap_sub(0, org_flipvar_score);
    if (note_drops && score[flipvar] <= 0 && already_in_goodvar_stack[flipvar] != -1) note_score_drop(flipvar);
    score_drops_noted = note_drops;
    if (neighbors_on_the_fly && score[flipvar] > 0 && !already_in_pending_vars[flipvar]) {
        already_in_pending_vars[flipvar] = 1;
        pending_vars[pending_vars_count++] = flipvar;
    }
    update_goodvarstack1(flipvar);
}

// Stack entries a full sweep may visit per removal before the sorted drop list is cheaper.
const int SWEEP_SCAN_PER_DROP = 8;

inline void Kestrum::update_goodvarstack1(int flipvar) {
    // A downward sweep of the whole stack would remove exactly the entries with score <= 0, each
    // gap taking the top entry, which was examined and kept. Those entries are the ones on
    // score_drop_stack that still qualify; removed in order of falling position, each gap again
    // takes a top entry that is not pending, so every removal and move is the sweep's.
    int n = 0;
    for (int i = 0; i < score_drop_stack_fill_pointer; ++i) {
        int v = score_drop_stack[i];
        already_in_score_drop_stack[v] = 0;
        if (already_in_goodvar_stack[v] != -1 && score[v] <= 0) score_drop_stack[n++] = v;
    }
    score_drop_stack_fill_pointer = 0;
    if (!score_drops_noted || (n > 0 && goodvar_stack_fill_pointer <= SWEEP_SCAN_PER_DROP * n)) {
        // The sweep itself, where the flip noted no drops or where it is cheaper than ordering
        // the removals.
        for (int index = goodvar_stack_fill_pointer - 1; index >= 0; --index)
            if (score[goodvar_stack[index]] <= 0) remove_goodvar(goodvar_stack[index]);
    } else {
        if (n > 1)
            std::sort(score_drop_stack, score_drop_stack + n,
                      [this](int a, int b) { return already_in_goodvar_stack[a] > already_in_goodvar_stack[b]; });
        for (int i = 0; i < n; ++i) remove_goodvar(score_drop_stack[i]);
    }
    if (var_neighbor_count[flipvar] >= 0) {
        const int *nb = var_neighbor[flipvar];
        for (int i = 0, count = var_neighbor_count[flipvar]; i < count; ++i) {
            int v = nb[i];
            if (score[v] > 0 && already_in_goodvar_stack[v] == -1) push_goodvar(v);
        }
        return;
    }
    push_neighbors_on_the_fly(flipvar);
}

// Where the list of flipvar would meet v: the first clause of flipvar's occurrences that holds v
// (occurrence lists run by clause number), then v's first position in it as read; false when they
// share no clause.
inline bool Kestrum::neighbor_rank(int flipvar, int v, Neighbor_push &push) const {
    const Occurrence *a = var_lit[flipvar], *b = var_lit[v];
    while (a->code != -1 && b->code != -1) {
        int ca = a->clause_num(), cb = b->clause_num();
        if (ca < cb) ++a;
        else if (ca > cb) ++b;
        else {
            push = Neighbor_push{(long long)ca << 32 | var_lit_position[b - var_lit_pool], v};
            return true;
        }
    }
    return false;
}

// Orders temp_neighbor_push[0, k) by rank (ranks are distinct) and returns the ordered array,
// temp_neighbor_push or temp_neighbor_merge. The pushes come in runs: a flip raises the
// literals of a clause in the order of its list, which the decimation's swaps leave mostly
// against the order as read. So each falling run is turned round and the rising runs are merged
// in pairs, round after round: the cost is the entries times log2 of the runs, which on such
// input is far below a general sort's.
inline const Kestrum::Neighbor_push *Kestrum::order_neighbor_pushes(int k) {
    Neighbor_push *from = temp_neighbor_push, *to = temp_neighbor_merge;
    // run_end[r] is where run r ends; raised_vars is free by now and has room for k + 1 ends.
    int *run_end = raised_vars, runs = 0;
    for (int i = 0; i < k;) {
        int j = i + 1;
        if (j < k && from[j].rank < from[i].rank) {
            while (j + 1 < k && from[j + 1].rank < from[j].rank) ++j;
            std::reverse(from + i, from + j + 1);
            ++j;
        } else {
            while (j < k && from[j - 1].rank < from[j].rank) ++j;
        }
        run_end[runs++] = j;
        i = j;
    }
    while (runs > 1) {
        int merged = 0;
        for (int r = 0, begin = 0; r < runs; r += 2) {
            const int mid = run_end[r], end = r + 1 < runs ? run_end[r + 1] : mid;
            int x = begin, y = mid, o = begin;
            while (x < mid && y < end) {
                const bool take_y = from[y].rank < from[x].rank;
                to[o++] = take_y ? from[y] : from[x];
                y += take_y;
                x += !take_y;
            }
            while (x < mid) to[o++] = from[x++];
            while (y < end) to[o++] = from[y++];
            run_end[merged++] = end;
            begin = end;
        }
        runs = merged;
        std::swap(from, to);
    }
    return from;
}

// The pushes of flipvar's list without the list. Every variable with a positive score off the
// stack is raised by this flip (so a neighbour) or was so before it (so on pending_vars); those
// sharing a clause with flipvar are pushed in the order of their rank. flipvar itself is no
// neighbour of its own.
inline void Kestrum::push_neighbors_on_the_fly(int flipvar) {
    int k = 0;
    for (int i = 0; i < raised_vars_count; ++i) {
        int v = raised_vars[i];
        if (v != flipvar && score[v] > 0 && already_in_goodvar_stack[v] == -1 && neighbor_rank(flipvar, v, temp_neighbor_push[k])) ++k;
    }
    int kept = 0;
    for (int i = 0; i < pending_vars_count; ++i) {
        int v = pending_vars[i];
        if (score[v] > 0 && already_in_goodvar_stack[v] == -1) {
            Neighbor_push push;
            if (v == flipvar || !neighbor_rank(flipvar, v, push)) {
                pending_vars[kept++] = v;
                continue;
            }
            // A raised variable is entered above already, with the same rank; a second entry
            // would push nothing, and one entry per variable keeps the pushes within the array.
            if (!already_in_raised_vars[v]) temp_neighbor_push[k++] = push;
        }
        already_in_pending_vars[v] = 0;
    }
    pending_vars_count = kept;
    for (int i = 0; i < raised_vars_count; ++i) already_in_raised_vars[raised_vars[i]] = 0;
    raised_vars_count = 0;
    const Neighbor_push *pushes = order_neighbor_pushes(k);
    for (int i = 0; i < k; ++i) {
        int v = pushes[i].var;
        if (already_in_goodvar_stack[v] == -1) push_goodvar(v);
    }
}

// ---------------------------------------------------------------- clause weighting

inline void Kestrum::update_clause_weights() {
    if (weighting == WEIGHTING_AWARE) {
        if (prob_test(smooth_probability)) smooth_weights_by<WEIGHTING_AWARE>();
        else increase_weights_by<WEIGHTING_AWARE>();
    } else {
        if (prob_test(smooth_probability)) smooth_weights_by<WEIGHTING_FIXED>();
        else increase_weights_by<WEIGHTING_FIXED>();
    }
    self_check();
}

inline void Kestrum::increase_weights() {
    if (weighting == WEIGHTING_AWARE) increase_weights_by<WEIGHTING_AWARE>();
    else increase_weights_by<WEIGHTING_FIXED>();
}

inline void Kestrum::smooth_weights() {
    if (weighting == WEIGHTING_AWARE) smooth_weights_by<WEIGHTING_AWARE>();
    else smooth_weights_by<WEIGHTING_FIXED>();
}

// The two rules differ only in what they do to one clause's weight, below; the walks over the
// clauses and the score changes are the same.
//
// Fixed: a hard clause starts at unit weight 1 and rises by h_inc, a soft one starts at its
// unit cost and rises by 1 until its whole weight passes softclause_weight_threshold times its
// threshold, whatever its cost.
//
// Weight-aware: weights count in units of the mean soft unit cost, AWARE_RESOLUTION to the unit
// (weight_step). A soft clause starts at its own normalised unit cost, rises by it while below
// aware_soft_cap times it and is smoothed down by it to no lower than the start; a hard clause
// starts at aware_hard_start, rises by aware_hard_inc without a cap and is smoothed down to its
// start. While hard clauses are unsatisfied, soft clauses rise only once the search has met
// aware_soft_patience such local optima in a row: so they rise mainly at feasible optima where
// the search reaches feasibility often, and at nearly every optimum where it seldom does.
// clause_weight is the fixed rule's alone; the weight-aware rule keeps weight_step in its place.

// Raises unsatisfied hard clause c; returns the change of its unit weight.
template <int rule> inline long long Kestrum::raise_hard_weight(int c) {
    Search_clause &r = search_clause[c];
    if (rule == WEIGHTING_AWARE) {
        if (r.unit_weight == aware_hard_start) large_weight_clauses[large_weight_clauses_count++] = c;
        r.unit_weight += aware_hard_inc;
        return aware_hard_inc;
    }
    r.clause_weight = wrap_add(r.clause_weight, (long long)h_inc * r.threshold);
    r.unit_weight = wrap_add(r.unit_weight, h_inc);
    if (r.clause_weight == h_inc + 1) large_weight_clauses[large_weight_clauses_count++] = c;
    return h_inc;
}

// Raises unsatisfied soft clause c unless it is capped; returns the change of its unit weight.
template <int rule> inline long long Kestrum::raise_soft_weight(int c) {
    Search_clause &r = search_clause[c];
    if (r.soft_capped) return 0;
    long long d;
    if (rule == WEIGHTING_AWARE) {
        d = r.weight_step;
        if (r.already_in_soft_large_weight_stack == 0) {
            r.already_in_soft_large_weight_stack = 1;
            soft_large_weight_clauses[soft_large_weight_clauses_count++] = c;
        }
        r.unit_weight += d;
    } else {
        d = 1;
        r.clause_weight = wrap_add(r.clause_weight, r.threshold);
        r.unit_weight = wrap_add(r.unit_weight, 1);
        if (r.clause_weight > 1 && r.already_in_soft_large_weight_stack == 0) {
            r.already_in_soft_large_weight_stack = 1;
            soft_large_weight_clauses[soft_large_weight_clauses_count++] = c;
        }
    }
    if (soft_weight_capped(c)) {
        r.soft_capped = 1;
        --uncapped_softunsat_count;
    }
    return d;
}


// The score changes of raising unsatisfied clause r's unit weight by d: its false literals'
// variables gain d, its true literals' lose it. Most unsatisfied clauses have no true literal
// (every one of threshold 1), and then every literal is false without a look at the assignment.
inline void Kestrum::raise_unsat_clause(const Search_clause &r, long long d) {
    const Lit_entry *p = r.literals();
    if (r.sat_count == 0) {
        for (; p->code; ++p) raise_score<SCORE_KEEP_STACK>(p->var_num(), d);
        return;
    }
    for (; p->code; ++p) {
        if (!truth_by_code()[p->code]) raise_score<SCORE_KEEP_STACK>(p->var_num(), d);
        else drop_score<SCORE_KEEP_STACK>(p->var_num(), d);
    }
}

template <int rule> inline void Kestrum::increase_weights_by() {
    // The stacks are read in order, the records at random: ask for a record a few clauses
    // ahead, so that its line arrives while the clauses before it are raised.
    const int hard_prefetch_end = prefetch_records ? hardunsat_stack_fill_pointer - WEIGHTING_PREFETCH : 0;
    for (int i = 0; i < hardunsat_stack_fill_pointer; ++i) {
        int c = hardunsat_stack[i];
        if (i < hard_prefetch_end) __builtin_prefetch(&search_clause[hardunsat_stack[i + WEIGHTING_PREFETCH]], 1);
        const long long d = raise_hard_weight<rule>(c);
        raise_unsat_clause(search_clause[c], d);
    }
    if (rule == WEIGHTING_AWARE) {
        if (hardunsat_stack_fill_pointer == 0) infeasible_optima = 0;
        else if (++infeasible_optima <= aware_soft_patience) return;
    }
    // Where every unsatisfied soft clause is capped, the walk below would pass over them all.
    const int soft_prefetch_end = prefetch_records ? softunsat_stack_fill_pointer - WEIGHTING_PREFETCH : 0;
    for (int i = 0; uncapped_softunsat_count > 0 && i < softunsat_stack_fill_pointer; ++i) {
        int c = softunsat_stack[i];
        if (i < soft_prefetch_end) __builtin_prefetch(&search_clause[softunsat_stack[i + WEIGHTING_PREFETCH]], 1);
        const long long d = raise_soft_weight<rule>(c);
        if (d == 0) continue;
        raise_unsat_clause(search_clause[c], d);
    }
}

// Lowers listed hard clause c, which is satisfied; returns the change of its unit weight and
// whether c leaves the list.
template <int rule> inline long long Kestrum::lower_hard_weight(int c, bool &leaves) {
    Search_clause &r = search_clause[c];
    if (rule == WEIGHTING_AWARE) {
        r.unit_weight -= aware_hard_inc;
        leaves = r.unit_weight == aware_hard_start;
        return aware_hard_inc;
    }
    r.clause_weight = wrap_sub(r.clause_weight, (long long)h_inc * r.threshold);
    r.unit_weight = wrap_sub(r.unit_weight, h_inc);
    leaves = r.clause_weight == 1;
    return h_inc;
}

// Lowers listed soft clause c, or passes it over (0): the fixed rule lowers only clauses above
// their threshold, the weight-aware one every satisfied one.
template <int rule> inline long long Kestrum::lower_soft_weight(int c, bool &leaves) {
    Search_clause &r = search_clause[c];
    const int t = r.threshold;
    long long d;
    if (rule == WEIGHTING_AWARE) {
        if (r.sat_count < t) return 0;
        d = r.weight_step;
        r.unit_weight -= d;
        leaves = r.unit_weight == d;
    } else {
        if (r.sat_count <= t) return 0;
        d = 1;
        r.clause_weight = wrap_sub(r.clause_weight, t);
        r.unit_weight = wrap_sub(r.unit_weight, 1);
        leaves = r.clause_weight == org_clause_weight[c] && r.already_in_soft_large_weight_stack == 1;
    }
    r.soft_capped = soft_weight_capped(c);
    return d;
}

template <int rule> inline void Kestrum::smooth_weights_by() {
    for (int i = 0; i < large_weight_clauses_count; ++i) {
        int c = large_weight_clauses[i];
        const Search_clause &r = search_clause[c];
        int t = r.threshold;
        if (r.sat_count < t) continue;
        bool leaves;
        const long long d = lower_hard_weight<rule>(c, leaves);
        if (leaves) {
            large_weight_clauses[i] = large_weight_clauses[--large_weight_clauses_count];
            --i;
        }
        if (r.sat_count == t) {
            for (const Lit_entry *p = r.literals(); p->code; ++p)
                if (truth_by_code()[p->code]) raise_score<SCORE_KEEP_STACK>(p->var_num(), d);
        }
    }
    for (int i = 0; i < soft_large_weight_clauses_count; ++i) {
        int c = soft_large_weight_clauses[i];
        bool leaves;
        const long long d = lower_soft_weight<rule>(c, leaves);
        if (d == 0) continue;
        Search_clause &r = search_clause[c];
        if (leaves) {
            r.already_in_soft_large_weight_stack = 0;
            soft_large_weight_clauses[i] = soft_large_weight_clauses[--soft_large_weight_clauses_count];
            --i;
        }
        // Only a clause exactly at its threshold has true literals whose score counts its weight.
        if (r.sat_count == r.threshold) {
            for (const Lit_entry *p = r.literals(); p->code; ++p)
                if (truth_by_code()[p->code]) raise_score<SCORE_KEEP_STACK>(p->var_num(), d);
        }
    }
}

// ---------------------------------------------------------------- variable choice

// The choice's one order: a higher score, then the older flip.
// whole: evaluated without a branch, for the scans of the stack and of a clause, whose entries
// often tie and whose time stamps are at hand, so that a test would be a coin toss; otherwise the
// time stamps are read only on a tie, for the random picks of a large stack, where each read may
// miss the cache and ties are rare.
template <bool whole> inline bool Kestrum::better_pick(int v, int best_var) const {
    const long long s = score[v], best = score[best_var];
    if (whole) return (s > best) | ((s == best) & (time_stamp[v] < time_stamp[best_var]));
    return s > best || (s == best && time_stamp[v] < time_stamp[best_var]);
}

inline int Kestrum::pick_var() {
    int n = goodvar_stack_fill_pointer;
    if (n > 0) {
        if (prob_test(rdprob)) return goodvar_stack[kestrum_rand() % n];
        if (n < hd_count_threshold) {
            int best_var = goodvar_stack[0];
            for (int i = 1; i < n; ++i) {
                int v = goodvar_stack[i];
                if (better_pick<true>(v, best_var)) best_var = v;
            }
            return best_var;
        }
        int best_var = goodvar_stack[kestrum_rand() % n];
        for (int i = 1; i < hd_count_threshold; ++i) {
            int v = goodvar_stack[kestrum_rand() % n];
            if (better_pick<false>(v, best_var)) best_var = v;
        }
        return best_var;
    }
    update_clause_weights();
    int sel_c;
    if (hardunsat_stack_fill_pointer > 0) sel_c = hardunsat_stack[kestrum_rand() % hardunsat_stack_fill_pointer];
    else sel_c = softunsat_stack[kestrum_rand() % softunsat_stack_fill_pointer];
    const Lit_entry *cl = search_clause[sel_c].literals();
    if (prob_test(rwprob)) return cl[kestrum_rand() % clause_lit_count[sel_c]].var_num();
    int best_var = cl[0].var_num();
    for (const Lit_entry *p = cl + 1; p->code; ++p) {
        int v = p->var_num();
        if (better_pick<true>(v, best_var)) best_var = v;
    }
    return best_var;
}

// ---------------------------------------------------------------- driver

// At a try's start every variable may have changed, so both records copy in full next time.
inline void Kestrum::restart_flip_journal() {
    flip_journal_count = local_journal_start = best_journal_start = 0;
    local_copy_all = best_copy_all = true;
}

// Copying the journal costs no more than a full copy: once it holds num_vars flips, both records
// fall back to the full copy and the journal starts again.
inline void Kestrum::note_flip(int v) {
    if (flip_journal_count == num_vars) restart_flip_journal();
    flip_journal[flip_journal_count++] = v;
}

// Brings record up to cur_soln. A variable flipped several times is copied several times, each
// time with its current value.
inline void Kestrum::copy_record(int *record, int &journal_start, bool &copy_all) {
    if (copy_all) {
        for (int v = 1; v <= num_vars; ++v) record[v] = cur_soln[v];
        copy_all = false;
    } else {
        for (int i = journal_start; i < flip_journal_count; ++i) record[flip_journal[i]] = cur_soln[flip_journal[i]];
    }
    journal_start = flip_journal_count;
    // A record that copies in full needs no journal, so the journal empties once the other has
    // caught up too.
    if ((local_copy_all || local_journal_start == flip_journal_count) &&
        (best_copy_all || best_journal_start == flip_journal_count))
        flip_journal_count = local_journal_start = best_journal_start = 0;
}

// The one loop of tries and steps. Before each step's flip it examines the current assignment
// for the try's record (which extends the try) and the run's best record, then asks the stop rule
// whether to end the run; observer.on_best runs after each improvement of the best record and
// observer.after_flip after each flip. A try's set-up (the decimation and init) asks
// stop.setup_stop every SETUP_CHECK_WORK units of its work; when it says stop, the try is given up
// and the run ends with the records of the tries before, so no part-built assignment is ever
// recorded. Both are template parameters, so an empty observer costs nothing. The parameters are
// the caller's: settings() for the program's course, then any change a variant makes. Returns the
// number of flips made, or -1 when the decimation's storage cannot be allocated.
template <class Stop, class Observer> long long Kestrum::drive(std::vector<int> &init_solution, Stop &stop, Observer &observer) {
    Decimation deci(var_lit, var_lit_count, clause_lit, org_clause_weight, top_clause_weight, *this);
    if (!deci.make_space(num_clauses, num_vars)) {
        deci.free_memory();
        return -1;
    }
    for (int v = 1; v <= num_vars; ++v) local_opt_soln[v] = kestrum_rand() % 2;

    unsigned long long flips = 0;
    auto setup_stopped = [&] { return stop.setup_stop(*this); };
    for (tries = 1; tries < max_tries; ++tries) {
        bool set_up = deci.init(local_opt_soln, best_soln, unit_clause, unit_clause_count, clause_lit_count,
                                clause_true_lit_thres, setup_stopped) &&
                      deci.unit_prosess(setup_stopped);
        if (set_up) {
            init_solution.resize((size_t)num_vars + 1);
            for (int v = 1; v <= num_vars; ++v) init_solution[v] = deci.fix[v];
            set_up = init(init_solution, setup_stopped);
        }
        if (!set_up) {
            // The decimation's records share the block of the search's, where the verification
            // of the best record reads each clause's unit cost: that is written back; the rest is
            // the state of the try given up, which nothing reads.
            for (int c = 0; c < num_clauses; ++c)
                org_unit_weight[c] = clause_hard[c] ? 1 : unit_cost(org_clause_weight[c], clause_true_lit_thres[c]);
            deci.free_memory();
            return (long long)flips;
        }
        restart_flip_journal();

        for (step = 1; step < max_flips; ++step) {
            if (hard_unsat_nb == 0 && (soft_unsat_weight < local_opt_unsat_weight || local_soln_feasible == 0) &&
                soft_unsat_weight < top_clause_weight) {
                local_soln_feasible = 1;
                local_opt_unsat_weight = soft_unsat_weight;
                max_flips = step + max_non_improve_flip;
                copy_record(local_opt_soln, local_journal_start, local_copy_all);
            }
            if (hard_unsat_nb == 0 && (soft_unsat_weight < opt_unsat_weight || best_soln_feasible == 0) &&
                soft_unsat_weight < top_clause_weight) {
                best_soln_feasible = 1;
                opt_unsat_weight = soft_unsat_weight;
                opt_time = get_runtime();
                copy_record(best_soln, best_journal_start, best_copy_all);
                observer.on_best(*this);
                if (opt_unsat_weight == 0) {
                    deci.free_memory();
                    return (long long)flips;
                }
            }
            if (stop(*this, flips)) {
                deci.free_memory();
                return (long long)flips;
            }
            int flipvar = pick_var();
            flip(flipvar);
            note_flip(flipvar);
            time_stamp[flipvar] = step;
            ++flips;
            observer.after_flip(*this, flipvar);
        }
    }
    deci.free_memory();
    return (long long)flips;
}

// The program's stop rule: at every 1000th step of a try, the CPU time against the cut-off, or
// a stop request, which ends the run exactly as the time limit does. A try's set-up is never
// stopped: the program's output is fixed, and a try's first assignment may still become the best
// at its step 1000, however late the set-up ends.
struct Cutoff_stop {
    bool operator()(const Kestrum &s, unsigned long long) const {
        return s.step % 1000 == 0 && (s.get_runtime() >= (double)s.cutoff_time || s.stop_request.load(std::memory_order_relaxed));
    }
    bool setup_stop(const Kestrum &) const { return false; }
};

// A budget of flips: the run stops before flip budget + 1, on any machine at the same step. A
// set-up makes no flips, so it is never stopped.
struct Flip_budget_stop {
    unsigned long long budget;
    bool operator()(const Kestrum &, unsigned long long flips) const { return flips == budget; }
    bool setup_stop(const Kestrum &) const { return false; }
};

struct No_observer {
    void on_best(Kestrum &) {}
    void after_flip(Kestrum &, int) {}
};

inline void Kestrum::local_search_with_decimation(std::vector<int> &init_solution, const char *) {
    settings();
    Cutoff_stop stop;
    No_observer observer;
    if (drive(init_solution, stop, observer) < 0) {
        error_message = "c error: out of memory sizing the decimation";
        error_status = 1;
    }
}

// Tests and benchmarks: the driver under a flip budget, with on_flip(s, flipvar) after each flip,
// and the parameters as the caller set them (settings() for the program's course).
template <class F> struct Flip_callback {
    F on_flip;
    void on_best(Kestrum &) {}
    void after_flip(Kestrum &s, int flipvar) { on_flip(s, flipvar); }
};

template <class F> unsigned long long drive_steps(Kestrum &s, unsigned long long total_flips, F on_flip) {
    std::vector<int> init_solution;
    Flip_budget_stop stop{total_flips};
    Flip_callback<F> observer{on_flip};
    long long made = s.drive(init_solution, stop, observer);
    return made < 0 ? 0 : (unsigned long long)made;
}

#endif
