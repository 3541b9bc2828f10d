// Variable choice: the draws of every path, by position in the unseeded kestrum_rand() sequence, and the
// candidate each path returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_support.h"
#include "pms.h"

namespace {

using namespace engine_test;
typedef std::vector<int> ints;

bool rd_hit(const int *w) { return rem(w[0]) < 100000; }
bool rd_miss(const int *w) { return rem(w[0]) >= 100000; }

enum candidates { DISTINCT_SCORES, EQUAL_SCORES_DISTINCT_STAMPS, FULL_TIES };

// n hard unit clauses, all unsatisfied: the good stack is 1..n. Scores and time stamps are then
// set by position i as the mode says, with 17 coprime to every n used so that values are distinct.
// The variable picked is fixed by the draws at the window found: a scan of all takes the highest
// score (position 2 of 5, 12 of 41), the oldest stamp (position 0) or the first of full ties.
TEST(EnginePick, GoodVariablePaths) {
    const struct {
        const char *name;
        int n;
        bool (*at)(const int *w);
        candidates mode;
        int draws;
        int picked;
    } cases[] = {
        {"random pick", 5, rd_hit, DISTINCT_SCORES, 2, 4},
        {"random pick at remainder 99999", 5, [](const int *w) { return rem(w[0]) == 99999; }, DISTINCT_SCORES, 2, 5},
        {"scan at remainder 100000", 5, [](const int *w) { return rem(w[0]) == 100000; }, DISTINCT_SCORES, 1, 3},
        {"one entry, random pick", 1, rd_hit, DISTINCT_SCORES, 2, 1},
        {"one entry, scan", 1, rd_miss, DISTINCT_SCORES, 1, 1},
        {"full scan of 41", 41, rd_miss, DISTINCT_SCORES, 1, 13},
        {"full scan of 41, older time stamp wins", 41, rd_miss, EQUAL_SCORES_DISTINCT_STAMPS, 1, 1},
        {"full scan of 41, first of equals wins", 41, rd_miss, FULL_TIES, 1, 1},
        {"sample of 42", 42, rd_miss, DISTINCT_SCORES, 43, 38},
        {"sample of 42, older time stamp wins", 42, rd_miss, EQUAL_SCORES_DISTINCT_STAMPS, 43, 1},
        {"sample of 42, first drawn of equals wins", 42, rd_miss, FULL_TIES, 43, 5},
        {"sample of 60", 60, rd_miss, DISTINCT_SCORES, 43, 8},
    };
    for (const auto &k : cases) {
        std::string text = "p wcnf " + std::to_string(k.n) + " " + std::to_string(k.n) + " 100\n";
        for (int v = 1; v <= k.n; ++v) text += "100 1 " + std::to_string(v) + " 0\n";
        Kestrum s;
        ASSERT_TRUE(load_text(s, text)) << s.error_message;
        init_with(s, ints((size_t)k.n, 0));
        ASSERT_EQ(s.goodvar_stack_fill_pointer, k.n);
        for (int i = 0; i < k.n; ++i) {
            int v = s.goodvar_stack[i], spread = 1 + (i * 17) % k.n;
            s.score[v] = k.mode == DISTINCT_SCORES ? spread : 1;
            s.time_stamp[v] = k.mode == EQUAL_SCORES_DISTINCT_STAMPS ? spread : 0;
        }
        rand_window at = rand_position(k.at, 45);
        ASSERT_NE(at.pos, -1) << k.name;
        int picked = 0;
        EXPECT_EQ(draws_from(s, at, [&] { picked = s.pick_var(); }), k.draws) << k.name;
        EXPECT_EQ(picked, k.picked) << k.name;
    }
}

// x1..x3 in one unsatisfied hard clause and each the true literal of a hard unit; x4..x6 each in an
// unsatisfied soft unit and the true literal of a hard unit. Every score is 0: a local optimum with
// one unsatisfied hard clause and three soft ones. The soft variant lacks the first clause.
const char *optimum_hard =
    "p wcnf 6 10 100\n100 1 1 2 3 0\n100 1 -1 0\n100 1 -2 0\n100 1 -3 0\n"
    "1 1 4 0\n100 1 -4 0\n1 1 5 0\n100 1 -5 0\n1 1 6 0\n100 1 -6 0\n";
const char *optimum_soft =
    "p wcnf 6 9 100\n100 1 -1 0\n100 1 -2 0\n100 1 -3 0\n"
    "1 1 4 0\n100 1 -4 0\n1 1 5 0\n100 1 -5 0\n1 1 6 0\n100 1 -6 0\n";

enum outcome { BEST_OF_HARD_CLAUSE, RANDOM_LITERAL_OF_HARD_CLAUSE, DRAWN_SOFT_CLAUSE };

TEST(EnginePick, LocalOptimumPaths) {
    const struct {
        const char *name, *instance;
        bool (*at)(const int *w);  // w[0] weighting, w[1] clause, w[2] walk test, w[3] literal
        bool stamped;               // time stamps 5, 2, 7 on x1..x3, else all 0
        int draws;
        outcome result;
    } cases[] = {
        {"best of clause: older time stamp", optimum_hard,
         [](const int *w) { return rem(w[0]) >= 30 && rem(w[2]) >= 910000; }, true, 3, BEST_OF_HARD_CLAUSE},
        {"best of clause: first of equals", optimum_hard,
         [](const int *w) { return rem(w[0]) >= 30 && rem(w[2]) >= 910000; }, false, 3, BEST_OF_HARD_CLAUSE},
        {"best of clause at remainder 910000", optimum_hard,
         [](const int *w) { return rem(w[0]) >= 30 && rem(w[2]) == 910000; }, true, 3, BEST_OF_HARD_CLAUSE},
        {"best of clause after smoothing", optimum_hard,
         [](const int *w) { return rem(w[0]) < 30 && rem(w[2]) >= 910000; }, true, 3, BEST_OF_HARD_CLAUSE},
        {"random literal", optimum_hard, [](const int *w) { return rem(w[0]) >= 30 && rem(w[2]) < 910000; }, true,
         4, RANDOM_LITERAL_OF_HARD_CLAUSE},
        {"random literal at remainder 909999", optimum_hard,
         [](const int *w) { return rem(w[0]) >= 30 && rem(w[2]) == 909999; }, true, 4,
         RANDOM_LITERAL_OF_HARD_CLAUSE},
        {"soft clause, best of clause", optimum_soft,
         [](const int *w) { return rem(w[0]) >= 30 && rem(w[2]) >= 910000; }, true, 3, DRAWN_SOFT_CLAUSE},
        {"soft clause, random literal", optimum_soft,
         [](const int *w) { return rem(w[0]) >= 30 && rem(w[2]) < 910000; }, true, 4, DRAWN_SOFT_CLAUSE},
    };
    for (const auto &k : cases) {
        Kestrum s;
        ASSERT_TRUE(load_text(s, k.instance)) << s.error_message;
        init_with(s, {0, 0, 0, 0, 0, 0});
        ASSERT_EQ(s.goodvar_stack_fill_pointer, 0) << k.name;
        if (k.stamped) s.time_stamp[1] = 5, s.time_stamp[2] = 2, s.time_stamp[3] = 7;
        rand_window at = rand_position(k.at, 6);
        ASSERT_NE(at.pos, -1) << k.name;
        int picked = 0;
        EXPECT_EQ(draws_from(s, at, [&] { picked = s.pick_var(); }), k.draws) << k.name;
        int expected = k.result == BEST_OF_HARD_CLAUSE             ? (k.stamped ? 2 : 1)
                       : k.result == RANDOM_LITERAL_OF_HARD_CLAUSE ? 1 + at.w[3] % 3
                                                                   : 4 + at.w[1] % 3;
        EXPECT_EQ(picked, expected) << k.name;
    }
}

}  // namespace
