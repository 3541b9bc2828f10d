// The incremental bookkeeping of the search under both weighting rules, proved exact on many small
// random instances: after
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

// Thresholds from 1 to one beyond the clause length, unit clauses, repeated literals and x with -x,
// soft weights mostly from 1 to the threshold, some a little above it, some far above it. Edge instances have the top at 2^63 - 1 and two soft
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
        else if (kind == 15) w = pick(t + 7, 900);     // heavy: many mean costs under the weight-aware rule
        else w = pick(1, t);
        o << w << " " << t;
        for (int l : lits) o << " " << l;
        o << " 0\n";
    }
    return o.str();
}

// The engine's recomputation of its state, and what only the history shows: stale[v] says v may
// be good yet off the stack (flipped, and not looked at by a later neighbour flip); every other
// variable of positive score must be on it.
testing::AssertionResult exact_state(const Kestrum &s, const std::vector<char> &stale) {
    std::string fault = s.search_state_fault();
    if (!fault.empty()) return testing::AssertionFailure() << fault;
    for (int v = 1; v <= s.num_vars; ++v)
        if (s.already_in_goodvar_stack[v] == -1 && s.score[v] > 0 && !stale[(size_t)v])
            return testing::AssertionFailure() << "good variable " << v << " missing from the good stack";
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
            int v = s.clause_lit[c][j].var_num();
            if (seen[(size_t)v]++) f.repeated[(size_t)v] = 1;
            for (int i = 0; i < s.clause_lit_count[c]; ++i)
                f.adjacent[(size_t)v][(size_t)s.clause_lit[c][i].var_num()] = 1;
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
    p.sat_count = clause_values<int>(s.sat_count, 0, s.num_clauses);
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

// The weight-aware rule with parameters that make its caps, lists and both kinds of soft raise
// show up within a few hundred steps.
void aware_parameters(Kestrum &s, std::mt19937 &rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    s.set_weighting(WEIGHTING_AWARE);
    const long long patience[] = {0, 1, 3, LLONG_MAX};
    s.aware_soft_patience = patience[pick(0, 3)];
    s.aware_hard_start = pick(1, 200);
    s.aware_hard_inc = pick(1, 60);
    s.aware_soft_cap = pick(1, 5);
}

// Tries and steps driven directly: random and decided starts, restarts, weight updates checked on
// their own, flips of chosen and of random variables, and double flips that must restore the state.
// With frequent_smoothing, smooth_probability is raised so that smoothing, which the default makes
// rare, is exercised as often as increases.
course run_steps(Kestrum &s, const instance_facts &f, std::mt19937 &rng, int steps, bool frequent_smoothing,
                 bool aware) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<char> stale((size_t)s.num_vars + 1, 0);
    course r;
    auto start_try = [&]() {
        std::vector<int> start;
        if (pick(0, 1))
            for (int v = 0; v <= s.num_vars; ++v) start.push_back(pick(0, 2));
        s.settings();
        if (aware) aware_parameters(s, rng);
        if (frequent_smoothing) s.smooth_probability = 0.5f;
        s.init(start);
        ++r.inits;
        std::fill(stale.begin(), stale.end(), 0);
    };
    auto checked = [&](const char *when) {
        testing::AssertionResult e = exact_state(s, stale);
        if (!e) r.failure = std::string(e.message()) + " after " + when + " at step " + std::to_string(s.step);
        s.check_new_score();
        s.check_softunsat_weight();
        return (bool)e;
    };
    start_try();
    if (!checked("init")) return r;
    for (int i = 0; i < steps; ++i) {
        if (pick(0, 299) == 0) {
            start_try();
            if (!checked("init")) return r;
            continue;
        }
        bool optimum = s.goodvar_stack_fill_pointer == 0;
        bool unsat_left = s.hardunsat_stack_fill_pointer + s.softunsat_stack_fill_pointer > 0;
        if (optimum && unsat_left && pick(0, 1)) {
            s.update_clause_weights();
            if (!checked("weight update")) return r;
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
            if (!checked("double flip") || !r.failure.empty()) return r;
        }
        s.flip(v);
        s.time_stamp[v] = s.step++;
        note_flip(f, stale, v);
        if (!checked("flip")) return r;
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
        // Two in five weigh clauses by their cost.
        const bool aware = k % 5 >= 3;
        course r;
        testing::internal::CaptureStdout();
        if (k % 8 == 7) {
            // The driver's own course: decimation starts, tries and local optima inside pick_var.
            std::vector<char> stale((size_t)s.num_vars + 1, 1);
            s.settings();
            if (aware) aware_parameters(s, rng);
            drive_steps(s, (unsigned long long)steps, [&](Kestrum &d, int v) {
                note_flip(f, stale, v);
                testing::AssertionResult e = exact_state(d, stale);
                if (!e && r.failure.empty())
                    r.failure = std::string(e.message()) + " after driver flip at step " + std::to_string(d.step);
                d.check_new_score();
                d.check_softunsat_weight();
            });
            r.inits = s.tries;
        } else {
            r = run_steps(s, f, rng, steps, k % 2 == 1, aware);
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
