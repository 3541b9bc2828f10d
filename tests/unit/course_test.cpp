// The course of the search through the library, and the from-scratch verification of the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "formats.h"
#include "pms.h"
#include "solve.h"
#include "temp_file.h"

namespace {

// FNV-1a over every flipped variable with the cost and hard count after its flip.
unsigned long long course_digest(const char *fixture_name, unsigned long long flips, unsigned long long &made,
                                 long long neighbor_budget = -1, int sweep_scan_stack = SWEEP_SCAN_STACK,
                                 int max_non_improve = 0, int second_flip_vars = NEIGHBOR_SECOND_FLIP_VARS) {
    Kestrum s;
    s.neighbor_budget = neighbor_budget;
    s.neighbor_second_flip_vars = second_flip_vars;
    s.sweep_scan_stack = sweep_scan_stack;
    std::string path = std::string(KESTRUM_FIXTURES) + "/" + fixture_name;
    EXPECT_TRUE(s.build_instance(path.c_str())) << s.error_message;
    s.kestrum_srand(1);  // seeds rand() too where the library draws
    unsigned long long h = 1469598103934665603ULL;
    auto mix = [&h](unsigned long long x) {
        for (int i = 0; i < 8; ++i) {
            h ^= (x >> (8 * i)) & 0xff;
            h *= 1099511628211ULL;
        }
    };
    // The best record, taken at the step of a flip, is the assignment before that flip: a record
    // copied from a stale journal (one not restarted at a try's start) differs from it.
    long long recorded_cost = -1;
    int wrong_records = 0;
    testing::internal::CaptureStdout();
    s.settings();
    if (max_non_improve) s.max_non_improve_flip = max_non_improve;  // many tries in a short run
    made = drive_steps(s, flips, [&](Kestrum &k, int v) {
        mix((unsigned long long)v);
        mix((unsigned long long)k.soft_unsat_weight);
        mix((unsigned long long)k.hard_unsat_nb);
        if (k.best_soln_feasible && k.opt_unsat_weight != recorded_cost) {
            recorded_cost = k.opt_unsat_weight;
            for (int u = 1; u <= k.num_vars; ++u)
                wrong_records += k.best_soln[u] != (u == v ? 1 - k.cur_soln[u] : k.cur_soln[u]);
        }
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wrong_records, 0) << fixture_name;
    return h;
}

// Stored digests of long runs. A change that alters a single choice of the search changes them.
TEST(Course, DigestsOfFlipSequencesAreUnchanged) {
    const struct {
        const char *instance;
        unsigned long long flips, made, digest;
    } runs[] = {
        {"regr_unsat3_soft.txt", 300000, 300000, 14770755570308118278ULL},
        {"regr_repeats_unsat.txt", 300000, 300000, 14132919636303819125ULL},
        {"regr_sat3_soft.txt", 300000, 115, 15340787540309439365ULL},
        {"hard_conflict.txt", 300000, 300000, 3095540615052388227ULL},
    };
    // With no room for stored lists, or room for some, built at a variable's first flip or its
    // second, the neighbours found at each flip must give the same course; so must the sweep by
    // the drop list, which these small stacks never reach by default.
    const struct {
        long long budget;
        int sweep_scan_stack, second_flip_vars;
    } ways[] = {{-1, SWEEP_SCAN_STACK, NEIGHBOR_SECOND_FLIP_VARS}, {0, SWEEP_SCAN_STACK, NEIGHBOR_SECOND_FLIP_VARS},
                {300, SWEEP_SCAN_STACK, NEIGHBOR_SECOND_FLIP_VARS}, {-1, 0, NEIGHBOR_SECOND_FLIP_VARS},
                {0, 0, NEIGHBOR_SECOND_FLIP_VARS}, {-1, SWEEP_SCAN_STACK, 0}, {300, SWEEP_SCAN_STACK, 0}, {-1, 0, 0}};
    // Tries that end ten flips after their last record, before the journal fills: only the
    // restart of the journal at each try's start keeps the records whole.
    unsigned long long made = 0;
    EXPECT_EQ(course_digest("regr_unsat3_soft.txt", 300000, made, -1, SWEEP_SCAN_STACK, 10), 10133459960753182216ULL);
    EXPECT_EQ(made, 300000u);
    for (const auto &w : ways) {
        for (const auto &r : runs) {
            unsigned long long made = 0;
            unsigned long long d = course_digest(r.instance, r.flips, made, w.budget, w.sweep_scan_stack, 0, w.second_flip_vars);
            EXPECT_EQ(made, r.made) << r.instance << " budget " << w.budget << " scan " << w.sweep_scan_stack
                                    << " second flip " << w.second_flip_vars;
            EXPECT_EQ(d, r.digest) << r.instance << " budget " << w.budget << " scan " << w.sweep_scan_stack
                                   << " second flip " << w.second_flip_vars;
        }
    }
}

// The digest of course_digest through the one solve, with its verification.
struct Course_observer {
    unsigned long long h = 1469598103934665603ULL;
    void mix(unsigned long long x) {
        for (int i = 0; i < 8; ++i) {
            h ^= (x >> (8 * i)) & 0xff;
            h *= 1099511628211ULL;
        }
    }
    void on_best(Kestrum &) {}
    void after_flip(Kestrum &k, int v) {
        mix((unsigned long long)v);
        mix((unsigned long long)k.soft_unsat_weight);
        mix((unsigned long long)k.hard_unsat_nb);
    }
    void on_lower_bound(Kestrum &, const Proof_turns &) {}
    void after_search(Kestrum &, long long) {}
};

// The weight-aware course, kestrum-maxsat's default on weighted problems, as each variant of a
// portfolio's jobs sets it (variant 1 is the fixed rule), on problems whose soft clauses weigh
// more than their threshold. A change of one choice, one parameter or one row changes them.
TEST(Course, WeightAwareDigestsAreUnchanged) {
    const struct {
        const char *fixture;
        size_t variant;
        unsigned long long flips, made, digest;
    } runs[] = {
        {"maxsat/weighted_3sat.wcnf", 0, 300000, 300000, 15108555212682388104ULL},
        {"maxsat/weighted_3sat.wcnf", 1, 300000, 300000, 9578609714169822687ULL},
        {"maxsat/weighted_3sat.wcnf", 2, 300000, 300000, 10193482483892360907ULL},
        {"maxsat/weighted_3sat.wcnf", 3, 300000, 300000, 11387713536941011898ULL},
        {"regr_threshold_mixed.txt", 0, 300000, 227, 15330780184287712735ULL},
        {"native_soft_above_top.txt", 0, 300000, 300000, 5335018331219637910ULL},
        {"native_soft_above_top.txt", 2, 300000, 300000, 14685488535598894185ULL},
        {"maxsat/pigeons_holes_hard.wcnf", 0, 300000, 300000, 4672923570823752973ULL},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(std::string(r.fixture) + " variant " + std::to_string(r.variant));
        Kestrum s;
        Problem_info info;
        Read_error err;
        std::string path = std::string(KESTRUM_FIXTURES) + "/" + r.fixture;
        ASSERT_TRUE(read_problem(s, path.c_str(), Input_format::automatic, info, err)) << err.text;
        s.print_weight_warning = false;
        Solve_setup setup;
        setup.weighting = Weighting_choice::aware;
        setup.variant = r.variant;
        setup.seeded = true;
        Flip_budget_stop stop{r.flips};
        Course_observer observer;
        unsigned long long made = 0;
        Solve_outcome outcome = solve(s, setup, stop, observer, made);
        EXPECT_NE(outcome, Solve_outcome::unverified);
        EXPECT_NE(outcome, Solve_outcome::out_of_memory);
        EXPECT_EQ(made, r.made);
        EXPECT_EQ(observer.h, r.digest);
    }
}

// A reference generator that is the C library's except for one draw, or for its seeding.
int library_draws = 0;
int off_by_one_draw() { return ++library_draws == 1500 ? 0 : rand(); }
void seed_ignored(unsigned int) { srand(1); }

TEST(Rand, InlineGeneratorIsCheckedAgainstTheLibrary) {
#ifdef __GLIBC__
    EXPECT_TRUE(kestrum_rand_inline);
#endif
    bool same = kestrum_rand_matches(kestrum_library_rand, kestrum_library_srand);
    EXPECT_EQ(same, kestrum_rand_inline);
    // The generator's own first draws after seed 1, as the C library of glibc gives them.
    Kestrum_rand seeded;
    seeded.seed(1);
    const int first_draws[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
    for (int expected : first_draws) EXPECT_EQ(seeded.next(), expected);
#ifdef __GLIBC__
    EXPECT_TRUE(same);
#endif
    library_draws = 0;
    EXPECT_FALSE(kestrum_rand_matches(off_by_one_draw, kestrum_library_srand)) << "a single differing draw";
    EXPECT_FALSE(kestrum_rand_matches(kestrum_library_rand, seed_ignored)) << "seeding that differs";
    // The check before main left the library at its unseeded start.
    Kestrum_rand unseeded;
    unseeded.seed(1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rand(), unseeded.next());
#ifdef __GLIBC__
    // A program that loads the library keeps its rand() sequence where it was.
    srand(77);
    rand();
    int next = rand();
    srand(77);
    rand();
    EXPECT_EQ(kestrum_check_library_rand(), kestrum_rand_inline);
    EXPECT_EQ(rand(), next);
#endif
}

// Where the check fails the solver draws from rand() itself, on the same course.
TEST(Rand, FallbackToTheLibraryKeepsTheCourse) {
    bool saved = kestrum_rand_inline;
    kestrum_rand_inline = false;
    unsigned long long made = 0;
    unsigned long long d = course_digest("regr_unsat3_soft.txt", 300000, made);
    kestrum_rand_inline = saved;
    EXPECT_EQ(d, 14770755570308118278ULL);
    EXPECT_EQ(made, 300000u);
}

// Each record equals the assignment of the step that made it, through try starts and through
// journals that fill up: tries are cut short, alternately to fewer flips than the 20 variables
// and to thousands.
TEST(Course, RecordsHoldTheAssignmentOfTheirStep) {
    Kestrum s;
    std::string path = std::string(KESTRUM_FIXTURES) + "/regr_unsat3_soft.txt";
    ASSERT_TRUE(s.build_instance(path.c_str()));
    long long last_opt = -1, last_local = -1;
    int tries_seen = 0, local_records = 0, best_records = 0, mismatches = 0;
    testing::internal::CaptureStdout();
    s.settings();
    drive_steps(s, 300000, [&](Kestrum &k, int flipvar) {
        // The records were examined before this flip: compare with the assignment before it.
        auto differs = [&](const int *record) {
            for (int v = 1; v <= k.num_vars; ++v)
                if (record[v] != (v == flipvar ? 1 - k.cur_soln[v] : k.cur_soln[v])) return true;
            return false;
        };
        // Every cost is feasible here, so each try records at its first step.
        if (k.tries != tries_seen || k.local_opt_unsat_weight != last_local) {
            ++local_records;
            mismatches += differs(k.local_opt_soln);
            last_local = k.local_opt_unsat_weight;
        }
        if (k.opt_unsat_weight != last_opt) {
            ++best_records;
            mismatches += differs(k.best_soln);
            last_opt = k.opt_unsat_weight;
        }
        tries_seen = k.tries;
        k.max_non_improve_flip = k.tries % 2 ? 5 : 2000;
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(tries_seen, 100);
    EXPECT_GT(local_records, 100);
    EXPECT_GT(best_records, 1);
}

// Unsatisfied soft clauses whose weight has reached its cap are counted out, so a weighting step
// can pass over the soft clauses at once when all are capped.
TEST(Course, CappedSoftClausesAreCountedOut) {
    Kestrum s;
    std::string path = std::string(KESTRUM_FIXTURES) + "/regr_unsat3_soft.txt";
    ASSERT_TRUE(s.build_instance(path.c_str()));
    int mismatches = 0, capped_seen = 0;
    testing::internal::CaptureStdout();
    s.settings();
    drive_steps(s, 300000, [&](Kestrum &k, int) {
        int uncapped = 0;
        for (int i = 0; i < k.softunsat_stack_fill_pointer; ++i) {
            int c = k.softunsat_stack[i];
            uncapped += k.clause_weight[c] <= (long long)k.softclause_weight_threshold * k.clause_true_lit_thres[c];
        }
        mismatches += uncapped != k.uncapped_softunsat_count;
        capped_seen += uncapped < k.softunsat_stack_fill_pointer;
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(capped_seen, 0);
}

// A run with repeated literals keeps every score equal to its definition after every flip.
TEST(Course, ScoresStayExactWithRepeatedLiterals) {
    Kestrum s;
    std::string path = std::string(KESTRUM_FIXTURES) + "/regr_repeats_unsat.txt";
    ASSERT_TRUE(s.build_instance(path.c_str()));
    testing::internal::CaptureStdout();
    s.settings();
    drive_steps(s, 20000, [](Kestrum &k, int) { k.check_new_score(); k.check_softunsat_weight(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

struct Verify_case {
    const char *name;
    const char *instance;
    std::vector<int> best;       // values of variables 1..n
    long long recorded_cost;
    bool ok;
    const char *output;
};

TEST(Verify, RecomputesFromScratch) {
    const Verify_case cases[] = {
        {"two violated hard clauses: only the lower one, signs and values", "p w 7 3 10\n1 1 1 0\n10 1 -3 7 0\n10 1 2 0\n",
         {0, 0, 1, 0, 0, 0, 0}, 1, false, "c Error: hard clause 1 is not satisfied\nc -3 7 \nc 1 0 \n"},
        {"threshold 3 with one true literal costs twice the unit weight", "p w 3 1 10\n3 3 1 2 3 0\n", {1, 0, 0}, 2, true,
         ""},
        {"weight above the top is soft", "p w 1 1 10\n12 1 1 0\n", {0}, 12, true, ""},
        {"hard clause above its threshold is accepted", "p w 3 1 10\n10 2 1 2 3 0\n", {1, 1, 1}, 0, true, ""},
        {"cost mismatch", "p w 2 2 10\n4 1 1 0\n10 1 2 0\n", {0, 1}, 3, false,
         "c Error: find opt=3, but verified opt=4\n"},
        {"no clauses", "p w 2 0 10\n", {1, 0}, 0, true, ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Kestrum s;
        ASSERT_TRUE(load_text(s, k.instance)) << s.error_message;
        std::vector<int> start(k.best.size() + 1, 0);
        for (size_t v = 0; v < k.best.size(); ++v) start[v + 1] = k.best[v];
        s.settings();
        s.init(start);
        for (int v = 1; v <= s.num_vars; ++v) s.best_soln[v] = start[v];
        s.opt_unsat_weight = k.recorded_cost;
        testing::internal::CaptureStdout();
        EXPECT_EQ(s.verify_sol(), k.ok);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.output);
    }
}

}  // namespace
