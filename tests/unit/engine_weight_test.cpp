// Clause weighting: the choice between increase and smoothing, list entry and exit, the soft cap
// and the order in which weight changes push onto the good-variable stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_support.h"
#include "pms.h"

namespace {

using namespace engine_test;
typedef std::vector<int> ints;

// One draw decides, and smoothing needs remainder below 30 in single precision: at exactly 30 a
// double-precision comparison would still smooth.
TEST(EngineWeights, UpdateDrawsOnceAndSmoothsExactlyBelowThirty) {
    const struct {
        const char *name;
        bool (*at)(const int *w);
        bool smooths;
    } cases[] = {
        {"the sequence's first value", [](const int *) { return true; }, false},
        {"remainder 29", [](const int *w) { return rem(w[0]) == 29; }, true},
        {"remainder 30", [](const int *w) { return rem(w[0]) == 30; }, false},
    };
    for (const auto &k : cases) {
        Kestrum s;
        ASSERT_TRUE(load_text(s, "p wcnf 1 1 100\n100 1 1 0\n")) << s.error_message;
        init_with(s, {0});
        s.increase_weights();  // weight 2, still unsatisfied
        rand_window at = rand_position(k.at, 2);
        ASSERT_NE(at.pos, -1) << k.name;
        EXPECT_EQ(draws_from(s, at, [&] { s.update_clause_weights(); }), 1) << k.name;
        // Smoothing passes the unsatisfied clause over; an increase raises it.
        EXPECT_EQ(s.clause_weight[0], k.smooths ? 2 : 3) << k.name;
    }
}

// Each step acts on clause 0, then its weights and list membership are compared and the scores
// and cost are checked from scratch. Actions: 'i' increase, 's' smooth, '.' none, a digit flips
// that variable.
struct weight_step {
    char action;
    long long clause_weight, unit_weight;
    bool listed;
};

bool listed(const Kestrum &s, int c) {
    if (s.org_clause_weight[c] == s.top_clause_weight)
        return std::count(s.large_weight_clauses, s.large_weight_clauses + s.large_weight_clauses_count, c) == 1;
    return s.already_in_soft_large_weight_stack[c] == 1 &&
           std::count(s.soft_large_weight_clauses, s.soft_large_weight_clauses + s.soft_large_weight_clauses_count,
                      c) == 1;
}

TEST(EngineWeights, ListEntryExitAndSmoothingSteps) {
    const struct {
        const char *name, *instance;
        ints start;
        std::vector<weight_step> steps;
    } cases[] = {
        {"hard threshold 1 enters at 2 and leaves at 1",
         "p wcnf 2 1 100\n100 1 1 2 0\n",
         {0, 0},
         {{'.', 1, 1, false},
          {'i', 2, 2, true},
          {'s', 2, 2, true},  // unsatisfied: passed over
          {'1', 2, 2, true},
          {'s', 1, 1, false},  // exactly one true literal: x1 gains 1
          {'s', 1, 1, false}}},
        {"hard threshold 2 never enters",
         "p wcnf 2 1 100\n100 2 1 2 0\n",
         {0, 0},
         {{'i', 4, 2, false}, {'1', 4, 2, false}, {'2', 4, 2, false}, {'s', 4, 2, false}}},
        {"soft weight 1 threshold 1",
         "p wcnf 2 1 100\n1 1 1 2 0\n",
         {0, 0},
         {{'i', 2, 2, true},
          {'1', 2, 2, true},
          {'s', 2, 2, true},  // exactly at its threshold: not smoothed
          {'2', 2, 2, true},
          {'s', 1, 1, false}}},
        // Its weight never meets 7 again on the way down, so the unit weight falls through 0.
        {"soft weight 7 threshold 5 listed from the start",
         "p wcnf 6 1 100\n7 5 1 2 3 4 5 6 0\n",
         {1, 1, 1, 1, 1, 1},
         {{'.', 7, 2, true}, {'s', 2, 1, true}, {'s', -3, 0, true}, {'s', -8, -1, true}}},
    };
    for (const auto &k : cases) {
        Kestrum s;
        ASSERT_TRUE(load_text(s, k.instance)) << s.error_message;
        testing::internal::CaptureStdout();
        init_with(s, k.start);
        std::vector<std::string> wrong;
        for (size_t i = 0; i < k.steps.size(); ++i) {
            const weight_step &w = k.steps[i];
            if (w.action == 'i') s.increase_weights();
            else if (w.action == 's') s.smooth_weights();
            else if (w.action != '.') s.flip(w.action - '0');
            if (s.clause_weight[0] != w.clause_weight || s.unit_weight[0] != w.unit_weight || listed(s, 0) != w.listed)
                wrong.push_back("step " + std::to_string(i) + ": clause_weight " + std::to_string(s.clause_weight[0]) +
                                ", unit_weight " + std::to_string(s.unit_weight[0]) + ", listed " +
                                std::to_string(listed(s, 0)));
            s.check_new_score();
            s.check_softunsat_weight();
        }
        std::string out = testing::internal::GetCapturedStdout();
        strip_weight_warnings(out);
        EXPECT_EQ(wrong, std::vector<std::string>()) << k.name;
        EXPECT_EQ(out, "") << k.name;
    }
}

// Increases are allowed while the weight is at most 1000 times the threshold.
TEST(EngineWeights, SoftCapStopsAt5005ForWeight5Threshold5) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p wcnf 5 1 100\n5 5 1 2 3 4 5 0\n")) << s.error_message;
    init_with(s, {0, 0, 0, 0, 0});
    for (int i = 0; i < 999; ++i) s.increase_weights();
    EXPECT_EQ(s.clause_weight[0], 5000);
    EXPECT_EQ(s.unit_weight[0], 1000);
    s.increase_weights();
    EXPECT_EQ(s.clause_weight[0], 5005);
    EXPECT_EQ(s.unit_weight[0], 1001);
    for (int i = 0; i < 100; ++i) s.increase_weights();
    EXPECT_EQ(s.clause_weight[0], 5005);
    EXPECT_EQ(s.unit_weight[0], 1001);
    for (int v = 1; v <= 5; ++v) EXPECT_EQ(s.score[v], 1001) << "variable " << v;
}

// In a local optimum an increase walks the unsatisfied hard clauses, then the soft ones, each in
// literal order, pushing as it goes. A score that falls back to 0 keeps its place; one that falls
// below 0 leaves at once and is not pushed again until it is positive.
TEST(EngineWeights, IncreasePushesHardThenSoftInLiteralOrder) {
    const struct {
        const char *name, *instance;
        ints start, stack;
        long long x1_score;
    } cases[] = {
        {"score back to 0 stays",
         "p wcnf 2 3 100\n100 1 1 0\n100 2 -1 2 0\n100 1 -2 0\n",
         {0, 0},
         {1, 2},
         0},
        {"score below 0 leaves",
         "p wcnf 3 6 100\n100 1 1 0\n100 2 -1 2 0\n100 2 -1 3 0\n100 1 1 0\n100 1 -2 0\n100 1 -3 0\n",
         {0, 0, 0},
         {2, 3},
         0},
        {"hard before soft", "p wcnf 2 4 100\n1 1 1 0\n100 1 2 0\n100 1 -1 0\n100 1 -2 0\n", {0, 0}, {2, 1}, 1},
    };
    for (const auto &k : cases) {
        Kestrum s;
        ASSERT_TRUE(load_text(s, k.instance)) << s.error_message;
        init_with(s, k.start);
        ASSERT_EQ(s.goodvar_stack_fill_pointer, 0) << k.name << ": not a local optimum";
        s.increase_weights();
        EXPECT_EQ(goodvar_contents(s), k.stack) << k.name;
        EXPECT_EQ(s.score[1], k.x1_score) << k.name;
        testing::internal::CaptureStdout();
        s.check_new_score();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << k.name;
    }
}

// Leaving a list moves its last entry into the gap, and that entry is smoothed in the same pass.
TEST(EngineWeights, SmoothingExaminesTheEntryMovedIntoTheGap) {
    // Hard units x1..x3 raised to weight 2, then each satisfied by exactly one literal; two soft
    // clauses per variable hold its score at 0 until smoothing gives it 1.
    Kestrum h;
    ASSERT_TRUE(load_text(h, "p wcnf 3 9 100\n100 1 1 0\n100 1 2 0\n100 1 3 0\n"
                             "1 1 -1 0\n1 1 -1 0\n1 1 -2 0\n1 1 -2 0\n1 1 -3 0\n1 1 -3 0\n"))
        << h.error_message;
    init_with(h, {0, 0, 0});
    ASSERT_EQ(h.goodvar_stack_fill_pointer, 0);
    h.increase_weights();
    ASSERT_EQ(ints(h.large_weight_clauses, h.large_weight_clauses + h.large_weight_clauses_count), (ints{0, 1, 2}));
    for (int v = 1; v <= 3; ++v) h.flip(v);
    ASSERT_EQ(h.goodvar_stack_fill_pointer, 0);
    h.smooth_weights();
    EXPECT_EQ(h.large_weight_clauses_count, 0);
    EXPECT_EQ(clause_values<long long>(h.clause_weight, 0, 3), (std::vector<long long>{1, 1, 1}));
    EXPECT_EQ(goodvar_contents(h), (ints{1, 3, 2}));

    // Soft clauses raised to weight 2, then each above its threshold.
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p wcnf 2 3 100\n1 1 1 2 0\n1 1 1 2 0\n1 1 1 2 0\n")) << s.error_message;
    init_with(s, {0, 0});
    s.increase_weights();
    s.flip(1);
    s.flip(2);
    s.smooth_weights();
    EXPECT_EQ(s.soft_large_weight_clauses_count, 0);
    EXPECT_EQ(clause_values<long long>(s.clause_weight, 0, 3), (std::vector<long long>{1, 1, 1}));
    EXPECT_EQ(clause_values<int>(s.already_in_soft_large_weight_stack, 0, 3), (ints{0, 0, 0}));
}

// The weight-aware rule counts in hundredths of the mean soft unit cost ceil(w / t), at least 1
// for a clause that costs anything; soft weights summing up to 2^63 - 1 overflow neither the steps
// nor the weights and scores a search then makes.
TEST(EngineWeights, WeightAwareStepsCountInMeanCosts) {
    const struct {
        const char *instance;
        std::vector<long long> steps;
    } cases[] = {
        {"p wcnf 2 4 1000\n1000 1 1 2 0\n1 1 1 0\n2 1 2 0\n9 3 -1 -2 1 0\n", {0, 50, 100, 150}},
        {"p wcnf 2 5 9223372036854775807\n9223372036854775807 1 1 2 0\n0 1 1 0\n3 1 -1 0\n100 2 1 2 0\n"
         "9223372036854775700 1 -2 0\n",
         {0, 0, 1, 1, 400}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.instance);
        Kestrum s;
        ASSERT_TRUE(load_text(s, k.instance)) << s.error_message;
        s.print_weight_warning = false;
        s.settings();
        s.set_weighting(WEIGHTING_AWARE);
        EXPECT_EQ(clause_values<long long>(s.weight_step, 0, s.num_clauses), k.steps);
        std::string fault;
        drive_steps(s, 3000, [&](Kestrum &d, int) {
            if (fault.empty()) fault = d.search_state_fault();
        });
        EXPECT_EQ(fault, "");
    }
}

}  // namespace
