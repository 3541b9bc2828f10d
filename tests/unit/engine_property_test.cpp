// The incremental bookkeeping of the search, proved exact on many small random instances: after
// the initialisation and after every flip and every weight update, an independent recomputation
// from cur_soln and the weights agrees with every maintained quantity, and the solver's own
// diagnostic checks print nothing.
#include <gtest/gtest.h>
#include <limits.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine_support.h"
#include "pms.h"

namespace {

using namespace engine_test;
typedef unsigned long long u64;  // the recomputation wraps like the solver, so edge weights stay defined

// Thresholds from 1 to one beyond the clause length, unit clauses, repeated literals and x with -x,
// soft weights mostly from 1 to the threshold. Edge instances have the top at 2^63 - 1 and two soft
// clauses near 2^62.
std::string random_instance(std::mt19937 &rng, bool edge) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int n = pick(1, 8), m = pick(1, 9);
    long long top = edge ? LLONG_MAX : 1000;
    int big_left = edge ? 2 : 0;
    std::ostringstream o;
    o << "p wcnf " << n << " " << m << " " << top << "\n";
    for (int c = 0; c < m; ++c) {
        int len = pick(1, 5);
        std::vector<int> lits;
        for (int i = 0; i < len; ++i) {
            if (i > 0 && pick(0, 4) == 0) lits.push_back(pick(0, 1) ? lits.back() : -lits.back());
            else lits.push_back(pick(1, n) * (pick(0, 1) ? 1 : -1));
        }
        int t = pick(1, len + 1);
        long long w;
        int kind = pick(0, 19);
        if (big_left > 0) w = (1LL << 62) - pick(1000, 1999), --big_left;
        else if (kind < 8) w = top;
        else if (kind >= 17) w = pick(t + 1, t + 6);  // unit weight above 1: warned, listed from the start
        else if (kind == 16) w = 0;                    // unit weight 0: warned
        else w = pick(1, t);
        o << w << " " << t;
        for (int l : lits) o << " " << l;
        o << " 0\n";
    }
    return o.str();
}

// Everything Kestrum maintains incrementally, recomputed from cur_soln, the clause lists and the
// weights. after_weights: a weight update may leave a score of exactly 0 on the good stack.
// stale[v]: v may be good yet off the stack (flipped, and not looked at by a later neighbour flip).
testing::AssertionResult exact_state(const Kestrum &s, bool after_weights, const std::vector<char> &stale) {
    const int m = s.num_clauses, n = s.num_vars;
    std::vector<u64> score((size_t)n + 1, 0);
    std::vector<int> on_hard_list((size_t)m, 0), on_soft_list((size_t)m, 0);
    for (int i = 0; i < s.large_weight_clauses_count; ++i) ++on_hard_list[(size_t)s.large_weight_clauses[i]];
    for (int i = 0; i < s.soft_large_weight_clauses_count; ++i)
        ++on_soft_list[(size_t)s.soft_large_weight_clauses[i]];
    int hard_unsat = 0, soft_unsat = 0;
    u64 cost = 0;
    for (int c = 0; c < m; ++c) {
        const int k = s.clause_true_lit_thres[c], len = s.clause_lit_count[c];
        const long long w = s.org_clause_weight[c];
        const bool hard = w == s.top_clause_weight;
        int t = 0, x = 0;
        for (int j = 0; j < len; ++j)
            if (s.cur_soln[s.clause_lit[c][j].var_num] == (int)s.clause_lit[c][j].sense)
                ++t, x ^= s.clause_lit[c][j].var_num;
        if (t != s.sat_count[c]) return testing::AssertionFailure() << "sat_count of clause " << c;
        if (x != s.sat_var_xor[c]) return testing::AssertionFailure() << "sat_var_xor of clause " << c;
        const long long unit = hard ? 1 : (long long)(((u64)w + (u64)k - 1) / (u64)k);
        if (s.org_unit_weight[c] != unit) return testing::AssertionFailure() << "org_unit_weight of clause " << c;
        if (t < k) {
            int *index = hard ? s.index_in_hardunsat_stack : s.index_in_softunsat_stack;
            int *stack = hard ? s.hardunsat_stack : s.softunsat_stack;
            int fill = hard ? s.hardunsat_stack_fill_pointer : s.softunsat_stack_fill_pointer;
            if (index[c] < 0 || index[c] >= fill || stack[index[c]] != c)
                return testing::AssertionFailure() << "unsatisfied clause " << c << " not on its stack";
            if (hard) ++hard_unsat;
            else ++soft_unsat, cost += (u64)(k - t) * (u64)unit;
        }
        const u64 cw = (u64)s.clause_weight[c], uw = (u64)s.unit_weight[c];
        if (hard) {
            if (cw != (u64)k * uw) return testing::AssertionFailure() << "hard weight of clause " << c;
            if (on_hard_list[(size_t)c] != (k == 1 && s.clause_weight[c] >= 2))
                return testing::AssertionFailure() << "large_weight_clauses membership of clause " << c;
        } else {
            if (cw - (u64)w != (u64)k * (uw - (u64)s.org_unit_weight[c]))
                return testing::AssertionFailure() << "soft weight of clause " << c;
            if (on_hard_list[(size_t)c]) return testing::AssertionFailure() << "soft clause " << c << " on hard list";
            // Listed while raised above the start, and from the start when it weighs above its threshold.
            if (on_soft_list[(size_t)c] != s.already_in_soft_large_weight_stack[c] ||
                (w >= 1 && s.clause_weight[c] != w && on_soft_list[(size_t)c] != 1) ||
                (on_soft_list[(size_t)c] && s.clause_weight[c] == w && w <= k))
                return testing::AssertionFailure() << "soft_large_weight_clauses membership of clause " << c;
        }
        for (int j = 0; j < len; ++j) {
            const lit &l = s.clause_lit[c][j];
            const bool is_true = s.cur_soln[l.var_num] == (int)l.sense;
            if (t < k) score[(size_t)l.var_num] += is_true ? -uw : uw;
            else if (t == k && is_true) score[(size_t)l.var_num] -= uw;
        }
    }
    int uncapped = 0;
    for (int i = 0; i < s.softunsat_stack_fill_pointer; ++i) {
        int c = s.softunsat_stack[i];
        uncapped += s.clause_weight[c] <= (long long)s.softclause_weight_threshold * s.clause_true_lit_thres[c];
    }
    if (uncapped != s.uncapped_softunsat_count) return testing::AssertionFailure() << "uncapped_softunsat_count";
    if (hard_unsat != s.hardunsat_stack_fill_pointer || soft_unsat != s.softunsat_stack_fill_pointer)
        return testing::AssertionFailure() << "unsatisfied-clause stacks hold other clauses";
    if (s.hard_unsat_nb != s.hardunsat_stack_fill_pointer)
        return testing::AssertionFailure() << "hard_unsat_nb " << s.hard_unsat_nb;
    if ((u64)s.soft_unsat_weight != cost) return testing::AssertionFailure() << "soft_unsat_weight";
    if (s.goodvar_stack_fill_pointer < 0 || s.goodvar_stack_fill_pointer > n)
        return testing::AssertionFailure() << "goodvar_stack_fill_pointer";
    for (int i = 0; i < s.goodvar_stack_fill_pointer; ++i) {
        int v = s.goodvar_stack[i];
        if (v < 1 || v > n || s.already_in_goodvar_stack[v] != i)
            return testing::AssertionFailure() << "goodvar_stack position " << i;
        if (s.score[v] < 0 || (s.score[v] == 0 && !after_weights))
            return testing::AssertionFailure() << "variable " << v << " on the good stack with score " << s.score[v];
    }
    for (int v = 1; v <= n; ++v) {
        if ((u64)s.score[v] != score[(size_t)v])
            return testing::AssertionFailure() << "score of variable " << v << ": " << s.score[v] << ", defined "
                                               << (long long)score[(size_t)v];
        int p = s.already_in_goodvar_stack[v];
        if (p != -1 && (p < 0 || p >= s.goodvar_stack_fill_pointer || s.goodvar_stack[p] != v))
            return testing::AssertionFailure() << "already_in_goodvar_stack of variable " << v;
        if (p == -1 && s.score[v] > 0 && !stale[(size_t)v])
            return testing::AssertionFailure() << "good variable " << v << " missing from the good stack";
    }
    return testing::AssertionSuccess();
}

struct instance_facts {
    std::vector<std::vector<char>> adjacent;  // [v][u]: u shares a clause with v
    std::vector<char> repeated;               // v occurs twice in some clause
    int warnings = 0;                         // clauses whose unit weight is not 1
};

instance_facts facts_of(const Kestrum &s) {
    instance_facts f;
    f.adjacent.assign((size_t)s.num_vars + 1, std::vector<char>((size_t)s.num_vars + 1, 0));
    f.repeated.assign((size_t)s.num_vars + 1, 0);
    for (int c = 0; c < s.num_clauses; ++c) {
        std::vector<int> seen((size_t)s.num_vars + 1, 0);
        for (int j = 0; j < s.clause_lit_count[c]; ++j) {
            int v = s.clause_lit[c][j].var_num;
            if (seen[(size_t)v]++) f.repeated[(size_t)v] = 1;
            for (int i = 0; i < s.clause_lit_count[c]; ++i)
                f.adjacent[(size_t)v][(size_t)s.clause_lit[c][i].var_num] = 1;
        }
        long long w = s.org_clause_weight[c];
        int k = s.clause_true_lit_thres[c];
        if (w != s.top_clause_weight && (w < 1 || w > k)) ++f.warnings;
    }
    return f;
}

// After flip(x): every neighbour of x has been looked at; x itself has not.
void note_flip(const instance_facts &f, std::vector<char> &stale, int x) {
    for (size_t u = 1; u < stale.size(); ++u)
        if (f.adjacent[(size_t)x][u]) stale[u] = 0;
    stale[(size_t)x] = 1;
}

struct snapshot {
    std::vector<int> soln, sat_count, hard, soft;
    std::vector<long long> score;
    long long soft_unsat_weight;
    int hard_unsat_nb;
    bool operator==(const snapshot &o) const {
        return soln == o.soln && sat_count == o.sat_count && hard == o.hard && soft == o.soft && score == o.score &&
               soft_unsat_weight == o.soft_unsat_weight && hard_unsat_nb == o.hard_unsat_nb;
    }
};

snapshot take(const Kestrum &s) {
    snapshot p;
    p.soln.assign(s.cur_soln + 1, s.cur_soln + s.num_vars + 1);
    p.score.assign(s.score + 1, s.score + s.num_vars + 1);
    p.sat_count.assign(s.sat_count, s.sat_count + s.num_clauses);
    p.hard = hardunsat_contents(s);
    p.soft = softunsat_contents(s);
    std::sort(p.hard.begin(), p.hard.end());
    std::sort(p.soft.begin(), p.soft.end());
    p.soft_unsat_weight = s.soft_unsat_weight;
    p.hard_unsat_nb = s.hard_unsat_nb;
    return p;
}

// The outcome of one instance's steps: init calls made and the first disagreement found.
struct course {
    int inits = 0;
    std::string failure;
};

// Tries and steps driven directly: random and decided starts, restarts, weight updates checked on
// their own, flips of chosen and of random variables, and double flips that must restore the state.
// With frequent_smoothing, smooth_probability is raised so that smoothing, which the default makes
// rare, is exercised as often as increases.
course run_steps(Kestrum &s, const instance_facts &f, std::mt19937 &rng, int steps, bool frequent_smoothing) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<char> stale((size_t)s.num_vars + 1, 0);
    course r;
    auto start_try = [&]() {
        std::vector<int> start;
        if (pick(0, 1))
            for (int v = 0; v <= s.num_vars; ++v) start.push_back(pick(0, 2));
        s.settings();
        if (frequent_smoothing) s.smooth_probability = 0.5f;
        s.init(start);
        ++r.inits;
        std::fill(stale.begin(), stale.end(), 0);
    };
    auto checked = [&](const char *when, bool after_weights) {
        testing::AssertionResult e = exact_state(s, after_weights, stale);
        if (!e) r.failure = std::string(e.message()) + " after " + when + " at step " + std::to_string(s.step);
        s.check_new_score();
        s.check_softunsat_weight();
        return (bool)e;
    };
    start_try();
    if (!checked("init", false)) return r;
    for (int i = 0; i < steps; ++i) {
        if (pick(0, 299) == 0) {
            start_try();
            if (!checked("init", false)) return r;
            continue;
        }
        bool optimum = s.goodvar_stack_fill_pointer == 0;
        bool unsat_left = s.hardunsat_stack_fill_pointer + s.softunsat_stack_fill_pointer > 0;
        if (optimum && unsat_left && pick(0, 1)) {
            s.update_clause_weights();
            if (!checked("weight update", true)) return r;
        }
        // pick_var needs a good variable or an unsatisfied clause; otherwise flip at random.
        int v = optimum && !unsat_left ? 0 : pick(0, 3) ? s.pick_var() : 0;
        if (v == 0) v = pick(1, s.num_vars);
        if (pick(0, 19) == 0) {
            snapshot before = take(s);
            s.flip(v);
            note_flip(f, stale, v);
            s.flip(v);
            note_flip(f, stale, v);
            if (!(take(s) == before)) r.failure = "flipping " + std::to_string(v) + " twice changed the state";
            if (!checked("double flip", false) || !r.failure.empty()) return r;
        }
        s.flip(v);
        s.time_stamp[v] = s.step++;
        note_flip(f, stale, v);
        if (!checked("flip", false)) return r;
        if (!f.repeated[(size_t)v] && s.already_in_goodvar_stack[v] != -1) {
            r.failure = "flipped variable " + std::to_string(v) + " left on the good stack";
            return r;
        }
    }
    return r;
}

TEST(EngineProperty, IncrementalStateMatchesRecomputation) {
    std::mt19937 rng(20240611);
    const int instances = 1200, steps = 400;
    for (int k = 0; k < instances; ++k) {
        const bool edge = k % 10 == 9;
        std::string text = random_instance(rng, edge);
        Kestrum s;
        s.kestrum_srand((unsigned)k + 1);  // each instance its own course
        // A third of the instances store no neighbour lists, half sweep by the drop list, which stacks
        // this small never reach otherwise.
        if (k % 3 == 0) s.neighbor_budget = 0;
        ASSERT_TRUE(load_text(s, text)) << s.error_message << "\n" << text;
        if (k % 4 >= 2) s.sweep_scan_stack = 0;
        instance_facts f = facts_of(s);
        course r;
        testing::internal::CaptureStdout();
        if (k % 8 == 7) {
            // The driver's own course: decimation starts, tries and local optima inside pick_var.
            std::vector<char> stale((size_t)s.num_vars + 1, 1);
            s.settings();
            drive_steps(s, (unsigned long long)steps, [&](Kestrum &d, int v) {
                note_flip(f, stale, v);
                testing::AssertionResult e = exact_state(d, false, stale);
                if (!e && r.failure.empty())
                    r.failure = std::string(e.message()) + " after driver flip at step " + std::to_string(d.step);
                d.check_new_score();
                d.check_softunsat_weight();
            });
            r.inits = s.tries;
        } else {
            r = run_steps(s, f, rng, steps, k % 2 == 1);
        }
        std::string out = testing::internal::GetCapturedStdout();
        // Only the weight warnings of init may appear, one per offending clause at every call.
        int warned = strip_weight_warnings(out);
        EXPECT_EQ(r.failure, "") << "instance " << k << ":\n" << text;
        EXPECT_EQ(out, "") << "instance " << k << ":\n" << text;
        EXPECT_EQ(warned, f.warnings * r.inits) << "instance " << k << ":\n" << text;
        if (HasFailure()) return;
    }
}

}  // namespace
