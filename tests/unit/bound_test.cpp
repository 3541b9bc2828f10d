// The lower-bound side: proven optima and infeasibility on small problems whose answers are known,
// and on random ones against brute force, with and without an upper bound from outside.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bound.h"
#include "temp_file.h"

namespace {

const long long CAP = 1LL << 30;

// Runs the bound in slices of budget conflicts until it is no longer running.
Bound::Status finish(Bound &b, long long budget = 1000000, int slices = 100000) {
    Bound::Status st = b.status();
    for (int i = 0; i < slices && st == Bound::RUNNING; ++i) st = b.run(budget);
    return st;
}

// Brute force over every assignment: the least cost, -1 when no assignment satisfies the hard clauses.
long long brute_optimum(const Kestrum &s) {
    std::vector<int> soln((size_t)s.num_vars + 1, 0);
    long long best = -1;
    for (long long m = 0; m < (1LL << s.num_vars); ++m) {
        for (int v = 1; v <= s.num_vars; ++v) soln[(size_t)v] = (int)(m >> (v - 1) & 1);
        long long c = assignment_cost(s, soln.data());
        if (c >= 0 && (best < 0 || c < best)) best = c;
    }
    return best;
}

TEST(Bound, ProvesKnownOptimaAndInfeasibility) {
    // Native format: "p kestrum VARS CLAUSES TOP", then "WEIGHT THRESHOLD LITERALS 0"; TOP is hard.
    const struct {
        const char *name;
        const char *text;
        long long optimum;  // -1: infeasible
    } cases[] = {
        {"unit softs against a hard clause", "p kestrum 2 3 100\n100 1 1 2 0\n3 1 -1 0\n5 1 -2 0\n", 3},
        {"weighted chain", "p kestrum 3 5 100\n100 1 1 2 0\n100 1 2 3 0\n4 1 -1 0\n7 1 -2 0\n4 1 -3 0\n", 7},
        {"hard at-least-2 of 3", "p kestrum 3 4 100\n100 2 1 2 3 0\n1 1 -1 0\n2 1 -2 0\n4 1 -3 0\n", 3},
        // PB: 2 x1 + x2 + x3 >= 3 as x1 twice; a soft threshold clause costs per missing literal.
        {"PB repeated literal", "p kestrum 3 4 100\n100 3 1 1 2 3 0\n5 1 -1 0\n2 1 -2 0\n2 1 -3 0\n", 7},
        {"soft threshold clause", "p kestrum 3 2 100\n100 1 -1 -2 0\n9 3 1 2 3 0\n", 3},
        {"soft threshold above its length", "p kestrum 2 1 100\n4 3 1 2 0\n", 2},
        {"soft weight not a multiple of its threshold", "p kestrum 2 2 100\n100 1 -1 0\n5 2 1 2 0\n", 3},
        {"complementary unit softs", "p kestrum 1 2 100\n3 1 1 0\n5 1 -1 0\n", 3},
        {"no soft clauses", "p kestrum 2 2 100\n100 1 1 2 0\n100 1 -1 0\n", 0},
        {"hard threshold above its length", "p kestrum 2 2 100\n100 3 1 2 0\n1 1 1 0\n", -1},
        {"contradicting units", "p kestrum 1 3 100\n100 1 1 0\n100 1 -1 0\n2 1 1 0\n", -1},
        // Pigeonhole 3 into 2: x(p,h) = 2p + h - 2, each pigeon somewhere, no hole twice.
        {"pigeonhole 3/2",
         "p kestrum 6 9 100\n100 1 1 2 0\n100 1 3 4 0\n100 1 5 6 0\n"
         "100 1 -1 -3 0\n100 1 -1 -5 0\n100 1 -3 -5 0\n100 1 -2 -4 0\n100 1 -2 -6 0\n100 1 -4 -6 0\n",
         -1},
        {"at-most-one by threshold, infeasible", "p kestrum 3 2 100\n100 2 -1 -2 -3 0\n100 3 1 2 1 2 0\n", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Kestrum s;
        ASSERT_TRUE(load_text(s, c.text));
        ASSERT_EQ(brute_optimum(s), c.optimum);  // the table itself
        Bound b(s, CAP);
        Bound::Status st = finish(b);
        if (c.optimum < 0) {
            EXPECT_EQ(st, Bound::INFEASIBLE);
            continue;
        }
        ASSERT_EQ(st, Bound::OPTIMUM) << b.reason();
        EXPECT_EQ(b.lower_bound(), c.optimum);
        EXPECT_EQ(b.model_cost(), c.optimum);
        EXPECT_EQ(assignment_cost(s, b.model().data()), c.optimum);
    }
}

// A small random instance: thresholds up to 3, repeated literals, hard and soft clauses.
std::string random_instance(unsigned &seed, int &vars) {
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (unsigned)n);
    };
    vars = 3 + next(7);
    int clauses = 2 + next(12);
    std::string body;
    for (int c = 0; c < clauses; ++c) {
        bool hard = next(3) == 0;
        int len = 1 + next(6), k = 1 + (next(3) == 0 ? next(4) : 0);
        body += hard ? "1000" : std::to_string(1 + next(next(2) ? 9 : 40));
        body += " " + std::to_string(k);
        for (int i = 0; i < len; ++i) {
            int v = 1 + next(vars);
            body += " " + std::to_string(next(2) ? v : -v);
        }
        body += " 0\n";
    }
    return "p kestrum " + std::to_string(vars) + " " + std::to_string(clauses) + " 1000\n" + body;
}

TEST(Bound, NeverAboveTheBruteForceOptimum) {
    unsigned seed = 7;
    int optimum_claims = 0, infeasible_claims = 0;
    for (int round = 0; round < 400; ++round) {
        int vars = 0;
        std::string text = random_instance(seed, vars);
        SCOPED_TRACE(text);
        Kestrum s;
        ASSERT_TRUE(load_text(s, text));
        long long opt = brute_optimum(s);
        Bound b(s, CAP);
        // Every third round, an upper bound from outside: the optimum itself or a little above,
        // with the brute-forced assignment of that cost as phases.
        if (round % 3 == 1 && opt >= 0) b.take_upper(opt + round % 2, nullptr);
        // Slices of a few conflicts each, so the search stops and resumes in every state.
        Bound::Status st = b.status();
        for (int i = 0; i < 100000 && st == Bound::RUNNING; ++i) {
            st = b.run(1 + i % 3);
            ASSERT_TRUE(opt < 0 || b.lower_bound() <= opt) << "bound " << b.lower_bound() << " above " << opt;
            if (b.model_cost() >= 0) {
                ASSERT_EQ(assignment_cost(s, b.model().data()), b.model_cost());
                ASSERT_GE(b.model_cost(), opt);
            }
        }
        if (opt < 0) {
            ASSERT_EQ(st, Bound::INFEASIBLE);
            ++infeasible_claims;
        } else {
            ASSERT_EQ(st, Bound::OPTIMUM) << b.reason();
            ASSERT_EQ(b.lower_bound(), opt);
            ++optimum_claims;
        }
    }
    // The generator gives both kinds of problems.
    EXPECT_GT(optimum_claims, 100);
    EXPECT_GT(infeasible_claims, 10);
}

TEST(Bound, GivesUpOverItsMemoryCap) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p kestrum 3 2 100\n100 2 1 2 3 0\n1 1 -1 0\n"));
    Bound b(s, 100);
    EXPECT_EQ(b.status(), Bound::GAVE_UP);
    EXPECT_NE(b.reason().find("cap"), std::string::npos) << b.reason();
    EXPECT_EQ(b.run(1000), Bound::GAVE_UP);
}

// The caller's stop rule cuts a large encoding short (at least 150 of 300, some 400,000 clauses):
// the bound gives up, and an exception from the rule comes out of the constructor.
TEST(Bound, StopRuleEndsTheEncoding) {
    std::string text = "p kestrum 300 301 1000\n1000 150";
    for (int v = 1; v <= 300; ++v) text += " " + std::to_string(v);
    text += " 0\n";
    for (int v = 1; v <= 300; ++v) text += "1 1 -" + std::to_string(v) + " 0\n";
    Kestrum s;
    ASSERT_TRUE(load_text(s, text));
    struct Looks {
        int count = 0, stop_at = 0;
        static bool ask(void *p) {
            Looks &l = *static_cast<Looks *>(p);
            if (++l.count == -l.stop_at) throw std::runtime_error("stop failed");
            return l.count == l.stop_at;
        }
    };
    Looks never, second{0, 2}, failing{0, -2};
    Bound whole(s, CAP, Looks::ask, &never);
    EXPECT_EQ(whole.status(), Bound::RUNNING);
    EXPECT_GT(never.count, 2) << "asked all along the encoding";
    Bound cut(s, CAP, Looks::ask, &second);
    EXPECT_EQ(cut.status(), Bound::GAVE_UP);
    EXPECT_NE(cut.reason().find("encoding"), std::string::npos) << cut.reason();
    EXPECT_EQ(cut.run(1000), Bound::GAVE_UP);
    EXPECT_THROW(Bound(s, CAP, Looks::ask, &failing), std::runtime_error);
    EXPECT_EQ(failing.count, 2);
}

}  // namespace
