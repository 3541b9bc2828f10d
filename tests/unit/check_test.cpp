// The checker's recount of an assignment, apart from any search state: violated hard clauses,
// the cost with each soft clause's unit weight rounded up, and the clauses it shows.
#include <gtest/gtest.h>

#include "check.h"
#include "temp_file.h"

namespace {

// Two hard clauses (threshold 1 over x1 x2, threshold 2 over x1 x2 x3); soft weight 5 at
// threshold 2 over x1 x3 (unit weight 3, rounded up), soft weight 3 over -x2.
const char *instance = "p w 3 4 100\n100 1 1 2 0\n100 2 1 2 3 0\n5 2 1 3 0\n3 1 -2 0\n";

TEST(CheckAssignment, CountsCostAndShownClauses) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, instance)) << s.error_message;
    const struct {
        const char *values;  // x1 x2 x3
        int shown_max;
        long long hard;
        long long cost;
        std::vector<int> shown, shown_true;
    } cases[] = {
        {"000", 5, 2, 6, {0, 1}, {0, 0}},  // the soft pair misses 2 true literals: 2 x 3
        {"000", 1, 2, 6, {0}, {0}},        // shown up to the number asked, all counted
        {"110", 5, 0, 6, {}, {}},          // one short of 2 (3), and -x2 false (3)
        {"101", 5, 0, 0, {}, {}},
        {"010", 5, 1, 9, {1}, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.values) + " " + std::to_string(c.shown_max));
        std::vector<char> value(4, 0);
        for (int v = 1; v <= 3; ++v) value[(size_t)v] = c.values[v - 1] == '1';
        Check_result r = check_assignment(s, value, c.shown_max);
        EXPECT_EQ(r.hard_violated, c.hard);
        EXPECT_EQ((long long)r.cost, c.cost);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(r.shown_true, c.shown_true);
    }
}

}  // namespace
