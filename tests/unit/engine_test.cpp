// Search state: init, the stacks and their removal order, the flip's own score, and the
// diagnostic checks.
#include <gtest/gtest.h>
#include <limits.h>

#include <string>
#include <vector>

#include "engine_support.h"
#include "pms.h"

namespace {

using namespace engine_test;
typedef std::vector<int> ints;
typedef std::vector<long long> longs;

// One clause of each weighting kind, all literals false under the all-zero start except -5.
const char *weight_kinds =
    "p wcnf 5 5 100\n"
    "100 3 1 2 3 0\n"        // hard, threshold 3
    "3 5 1 2 3 4 5 0\n"      // soft 3 below threshold 5: unit weight 1
    "7 5 1 2 3 4 5 0\n"      // soft 7 above threshold 5: unit weight 2, listed from the start
    "0 2 4 5 0\n"            // soft 0: unit weight 0
    "150 1 -5 0\n";          // soft above the top weight: unit weight 150, exactly satisfied

TEST(EngineInit, WeightsStacksScoresAndWarningsOfEveryCall) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, weight_kinds)) << s.error_message;
    testing::internal::CaptureStdout();
    init_with(s, {0, 0, 0, 0, 0});
    std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, "something si wrong \nsomething si wrong \nsomething si wrong \n");

    // A try's weights and time stamps must not survive into the next one.
    s.increase_weights();
    s.flip(5);
    s.time_stamp[5] = 9;
    testing::internal::CaptureStdout();
    init_with(s, {0, 0, 0, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), first);

    EXPECT_EQ(clause_values<long long>(s.clause_weight, 0, 5), (longs{3, 3, 7, 0, 150}));
    EXPECT_EQ(clause_values<long long>(s.unit_weight, 0, 5), (longs{1, 1, 2, 0, 150}));
    EXPECT_EQ(clause_values<long long>(s.org_unit_weight, 0, 5), (longs{1, 1, 2, 0, 150}));
    EXPECT_EQ(ints(s.soft_large_weight_clauses, s.soft_large_weight_clauses + s.soft_large_weight_clauses_count),
              (ints{2, 4}));
    EXPECT_EQ(clause_values<int>(s.already_in_soft_large_weight_stack, 0, 5),
              (ints{0, 0, 1, 0, 1}));
    EXPECT_EQ(s.large_weight_clauses_count, 0);
    EXPECT_EQ(hardunsat_contents(s), (ints{0}));
    EXPECT_EQ(softunsat_contents(s), (ints{1, 2, 3}));
    EXPECT_EQ(s.hard_unsat_nb, 1);
    EXPECT_EQ(s.soft_unsat_weight, 5 * 1 + 5 * 2 + 2 * 0);
    EXPECT_EQ(s.local_opt_unsat_weight, 101);
    EXPECT_EQ(s.local_soln_feasible, 0);
    // x5 is the true literal of the exactly satisfied last clause: it loses that clause's 150.
    EXPECT_EQ(longs(s.score + 1, s.score + 6), (longs{4, 4, 4, 3, 4 - 1 - 150}));
    EXPECT_EQ(goodvar_contents(s), (ints{1, 2, 3, 4}));
    EXPECT_EQ(s.already_in_goodvar_stack[5], -1);
    EXPECT_EQ(longs(s.time_stamp + 1, s.time_stamp + 6), (longs{0, 0, 0, 0, 0}));
}

TEST(EngineInit, ExactlySatisfiedClauseAndZeroScore) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p wcnf 3 1 100\n100 2 1 2 3 0\n")) << s.error_message;
    init_with(s, {1, 1, 0});
    EXPECT_EQ(s.hardunsat_stack_fill_pointer, 0);
    EXPECT_EQ(longs(s.score + 1, s.score + 4), (longs{-1, -1, 0}));
    EXPECT_EQ(s.goodvar_stack_fill_pointer, 0);
    EXPECT_EQ(ints(s.already_in_goodvar_stack + 1, s.already_in_goodvar_stack + 4), (ints{-1, -1, -1}));
}

// The ceiling is exact at every magnitude, where a double quotient would round (above 2^53) or
// leave the 64-bit range (near 2^63).
TEST(EngineInit, SoftUnitWeightIsTheExactCeiling) {
    const struct {
        long long weight;
        int threshold;
        long long unit;
    } cases[] = {
        {1, 3, 1},
        {5, 5, 1},
        {7, 5, 2},
        {9007199254740993LL, 1, 9007199254740993LL},
        {4611686018427387905LL, 2, 2305843009213693953LL},
        {9223372036854775805LL, 3, 3074457345618258602LL},
        {9223372036854775806LL, 1, 9223372036854775806LL},
        {9223372036854775803LL, 4, 2305843009213693951LL},
    };
    for (const auto &k : cases) {
        Kestrum s;
        std::string text = "p wcnf 1 1 9223372036854775807\n" + std::to_string(k.weight) + " " +
                           std::to_string(k.threshold) + " 1 0\n";
        ASSERT_TRUE(load_text(s, text)) << s.error_message;
        testing::internal::CaptureStdout();
        init_with(s, {1});
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.org_unit_weight[0], k.unit) << k.weight << " / " << k.threshold;
        EXPECT_EQ(s.unit_weight[0], k.unit) << k.weight << " / " << k.threshold;
        EXPECT_EQ(out, k.unit == 1 ? "" : "something si wrong \n") << k.weight << " / " << k.threshold;
        // One above the largest top weight, saturated.
        EXPECT_EQ(s.local_opt_unsat_weight, LLONG_MAX);
    }
}

TEST(EngineInit, DrawsOnlyForUndecidedVariablesInOrder) {
    const struct {
        const char *instance;
        ints start;  // with entry 0; empty asks for a random start
        int draws;
        ints drawn_vars;  // variables that take a draw, in order
    } cases[] = {
        {"p wcnf 4 1 10\n10 1 1 2 3 4 0\n", {}, 4, {1, 2, 3, 4}},
        {"p wcnf 4 1 10\n10 1 1 2 3 4 0\n", {0, 1, 0, 1, 0}, 0, {}},
        {"p wcnf 4 1 10\n10 1 1 2 3 4 0\n", {0, 2, 0, 2, 1}, 2, {1, 3}},
        {"p wcnf 0 0 10\n", {}, 0, {}},
    };
    for (const auto &k : cases) {
        Kestrum s;
        ASSERT_TRUE(load_text(s, k.instance)) << s.error_message;
        s.settings();
        // Draws that start at x1 = 1, x2 = 0, x3 = 1: the hard clause holds, both soft ones miss one
    // true literal each, and only flipping x2 (which completes the first) improves.
    rand_window at = rand_position([](const int *w) { return w[0] % 2 == 1 && w[1] % 2 == 0 && w[2] % 2 == 1; }, 8);
    ASSERT_NE(at.pos, -1);
        ints start = k.start;
        EXPECT_EQ(draws_from(s, at, [&] { s.init(start); }), k.draws) << k.instance;
        for (int v = 1, d = 0; v <= s.num_vars; ++v) {
            bool drawn = d < (int)k.drawn_vars.size() && k.drawn_vars[(size_t)d] == v;
            int expected = drawn ? at.w[(size_t)d++] % 2 : k.start[(size_t)v];
            EXPECT_EQ(s.cur_soln[v], expected) << "variable " << v;
        }
    }
}

// Removal moves the top entry into the gap; removing the top itself leaves the rest in place.
TEST(EngineStacks, SatMovesTheTopClauseIntoTheGap) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p wcnf 4 8 100\n100 1 1 0\n100 1 2 0\n100 1 3 0\n100 1 4 0\n"
                             "1 1 1 0\n1 1 2 0\n1 1 3 0\n1 1 4 0\n"))
        << s.error_message;
    init_with(s, {0, 0, 0, 0});
    for (int base : {0, 4}) {
        const bool hard = base == 0;
        auto contents = [&] { return hard ? hardunsat_contents(s) : softunsat_contents(s); };
        const auto &index = hard ? s.index_in_hardunsat_stack : s.index_in_softunsat_stack;
        const long long cost = s.soft_unsat_weight;
        s.sat(base + 1);
        EXPECT_EQ(contents(), (ints{base, base + 3, base + 2}));
        EXPECT_EQ(index[base + 3], 1);
        s.sat(base + 2);
        EXPECT_EQ(contents(), (ints{base, base + 3}));
        s.unsat(base + 1);
        EXPECT_EQ(contents(), (ints{base, base + 3, base + 1}));
        EXPECT_EQ(index[base + 1], 2);
        EXPECT_EQ(s.hard_unsat_nb, 3);  // 4 - 2 + 1 after the hard pass; the soft pass leaves it
        EXPECT_EQ(s.soft_unsat_weight, cost);
    }
}

// The sweep removes the entries whose score fell to 0 or below as a downward pass over the whole
// stack would, so the entry moved into a gap has been examined already; then the flipped
// variable's neighbours are pushed in their list order.
TEST(EngineFlip, GoodStackSweepThenNeighboursInListOrder) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p wcnf 7 1 100\n100 1 1 2 3 4 5 7 6 0\n")) << s.error_message;
    init_with(s, {1, 1, 1, 1, 1, 1, 1});
    ASSERT_EQ(ints(s.neighbor_list(1), s.neighbor_list(1) + s.var_neighbor_count[1]), (ints{2, 3, 4, 5, 7, 6}));
    const ints stack = {2, 3, 4, 5};
    for (size_t i = 0; i < stack.size(); ++i) {
        s.goodvar_stack[i] = stack[i];
        s.already_in_goodvar_stack[stack[i]] = (int)i;
    }
    s.goodvar_stack_fill_pointer = 4;
    const longs score = {0, 0, 1, 0, 1, -1, 1, 2};
    for (int v = 1; v <= 7; ++v) s.score[v] = score[(size_t)v];
    // Scores set by hand: register the drops as the flip and the weighting do.
    for (int v : stack)
        if (s.score[v] <= 0) s.note_score_drop(v);
    s.update_goodvarstack1(1);
    EXPECT_EQ(goodvar_contents(s), (ints{2, 4, 7, 6}));
    EXPECT_EQ(ints(s.already_in_goodvar_stack + 1, s.already_in_goodvar_stack + 8), (ints{-1, 0, -1, 1, -1, 3, 2}));
}

// On large instances a variable's first flip pushes its neighbours without the list and the
// second builds it; once every variable has had its first, no flip needs the bookkeeping of those
// pushes. Smaller instances build the list at the first flip.
TEST(EngineFlip, NeighbourListAtFirstOrSecondFlip) {
    for (int second_flip_vars : {0, NEIGHBOR_SECOND_FLIP_VARS}) {
        Kestrum s;
        s.neighbor_second_flip_vars = second_flip_vars;
        ASSERT_TRUE(load_text(s, "p wcnf 3 2 100\n100 1 1 2 0\n100 1 -2 3 0\n")) << s.error_message;
        init_with(s, {0, 0, 0});
        const bool at_second = second_flip_vars == 0;
        EXPECT_EQ(s.neighbors_on_the_fly, at_second);
        s.flip(2);
        EXPECT_EQ(s.var_neighbor_count[2], at_second ? NEIGHBOR_LIST_UNBUILT : 2) << second_flip_vars;
        EXPECT_EQ(s.var_neighbor_pool_size, at_second ? 0u : 2u);
        s.flip(1);
        s.flip(2);
        EXPECT_EQ(ints(s.var_neighbor[2], s.var_neighbor[2] + s.var_neighbor_count[2]), (ints{1, 3}));
        EXPECT_EQ(s.neighbors_on_the_fly, at_second);
        s.flip(3);
        EXPECT_FALSE(s.neighbors_on_the_fly);
        EXPECT_EQ(s.search_state_fault(), "");
    }
}

// The flipped variable's new score: the exact 64-bit negation, or, for a variable repeated in a
// clause, its score by definition (which the negation would miss).
TEST(EngineFlip, FlippedVariableScore) {
    const struct {
        const char *name, *instance;
        ints start;
        long long before, after;
    } cases[] = {
        {"-5 becomes 5", "p wcnf 1 5 100\n100 1 1 0\n100 1 1 0\n100 1 1 0\n100 1 1 0\n100 1 1 0\n", {1}, -5, 5},
        {"above 2^31", "p wcnf 2 2 9000000000\n3000000000 1 1 0\n3000000000 1 1 2 0\n", {0, 0}, 6000000000LL,
         -6000000000LL},
        {"below -2^31", "p wcnf 2 2 9000000000\n3000000000 1 -1 0\n3000000000 1 -1 2 0\n", {0, 0}, -6000000000LL,
         6000000000LL},
        {"twice with one sense", "p wcnf 1 1 10\n10 1 1 1 0\n", {0}, 2, 0},
        {"as x and -x", "p wcnf 1 1 10\n10 1 1 -1 0\n", {0}, -1, -1},
    };
    for (const auto &k : cases) {
        Kestrum s;
        ASSERT_TRUE(load_text(s, k.instance)) << s.error_message;
        testing::internal::CaptureStdout();
        init_with(s, k.start);
        long long before = s.score[1];
        s.flip(1);
        s.check_new_score();
        s.check_softunsat_weight();
        std::string out = testing::internal::GetCapturedStdout();
        strip_weight_warnings(out);
        EXPECT_EQ(before, k.before) << k.name;
        EXPECT_EQ(s.score[1], k.after) << k.name;
        EXPECT_EQ(s.already_in_goodvar_stack[1], -1) << k.name;
        EXPECT_EQ(out, "") << k.name;
    }
}

// x1 in an unsatisfied hard clause, x2 also in an unsatisfied soft clause of threshold 2, x3 the
// true literal of an exactly satisfied soft clause: scores 1, 2, 0 and cost 2.
const char *diagnosed = "p wcnf 3 3 100\n100 1 1 2 0\n1 2 2 3 0\n1 1 -3 0\n";

TEST(EngineDiagnostics, ReportTheFirstDisagreementOnly) {
    const struct {
        const char *name;
        void (*spoil)(Kestrum &);
        const char *output;
    } cases[] = {
        {"consistent", [](Kestrum &) {}, ""},
        {"two wrong scores",
         [](Kestrum &s) {
             s.score[2] += 5;
             s.score[3] += 7;
         },
         "score is worng in variable 2\ntem_score is 2\nscore function is 7\n"},
        {"wrong cost",
         [](Kestrum &s) {
             s.step = 17;
             s.soft_unsat_weight += 4;
         },
         "17\nverify unsat weight is2 and soft unsat weight is 6\n"},
        // An unsatisfied hard clause weighs in every score but in no cost.
        {"hard unit weight changed", [](Kestrum &s) { s.unit_weight[0] = 3; },
         "score is worng in variable 1\ntem_score is 3\nscore function is 1\n"},
        {"hard clause ignored by the cost", [](Kestrum &s) { s.org_unit_weight[0] = 5; }, ""},
    };
    for (const auto &k : cases) {
        Kestrum s;
        ASSERT_TRUE(load_text(s, diagnosed)) << s.error_message;
        init_with(s, {0, 0, 0});
        ASSERT_EQ(longs(s.score + 1, s.score + 4), (longs{1, 2, 0}));
        ASSERT_EQ(s.soft_unsat_weight, 2);
        k.spoil(s);
        testing::internal::CaptureStdout();
        s.check_new_score();
        s.check_softunsat_weight();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.output) << k.name;
    }
}

TEST(EngineDiagnostics, LocalSearchInitialisesFromARandomStartAndReports) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, diagnosed)) << s.error_message;
    s.step = 99;
    // Draws that start at x1 = 1, x2 = 0, x3 = 1: the hard clause holds, both soft ones miss one
    // true literal each, and only flipping x2 (which completes the first) improves.
    rand_window at = rand_position([](const int *w) { return w[0] % 2 == 1 && w[1] % 2 == 0 && w[2] % 2 == 1; }, 8);
    ASSERT_NE(at.pos, -1);
    ints empty;
    std::string out;
    int draws = draws_from(s, at, [&] {
        testing::internal::CaptureStdout();
        s.local_search(empty);
        out = testing::internal::GetCapturedStdout();
    });
    EXPECT_EQ(draws, 3);
    EXPECT_EQ(s.step, 1u);
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(s.cur_soln[v], at.w[(size_t)v - 1] % 2) << "variable " << v;
    ASSERT_EQ(out.rfind("time is ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.find('\n') + 1), "hard unsat nb is 0\nsoft unsat nb is 2\ngoodvar nb is 1\n");
}

}  // namespace
