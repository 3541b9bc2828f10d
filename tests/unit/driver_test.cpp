// The one driver loop: the try's record and how it extends the try, the run's best record, and
// the ends of a run. Runs are deterministic: a flip budget stops them at the same step anywhere.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_support.h"

namespace {

using engine_test::load_text;

// A flip budget that also watches the driver. The driver asks it once per step, after the two
// records and before the flip, so it sees every assignment the driver examines and what the
// records made of it. A try record shows as a try's first feasible record or a strictly lower
// recorded cost since the step before.
struct Watching_stop {
    struct Try_record {
        int tries;
        unsigned step;
        long long cost;
        unsigned max_flips;  // as the record left it
    };
    explicit Watching_stop(unsigned long long flip_budget) : budget(flip_budget) {}

    unsigned long long budget;
    std::vector<Try_record> try_records;
    std::vector<unsigned> last_step_of_try;  // [t - 1]: the last step examined in try t
    int unexplained_moves = 0;               // moves of max_flips without a try record

    // What the previous step left.
    int seen_tries = 0;
    unsigned seen_step = 0;
    bool seen_feasible = false;
    long long seen_cost = 0;
    unsigned seen_max_flips = 0;

    bool operator()(const Kestrum &s, unsigned long long flips) {
        if (s.tries != seen_tries) {
            if (seen_tries > 0) last_step_of_try.push_back(seen_step);
            seen_tries = s.tries;
            seen_feasible = false;
        }
        bool recorded = s.local_soln_feasible && (!seen_feasible || s.local_opt_unsat_weight < seen_cost);
        if (recorded) try_records.push_back({s.tries, s.step, s.local_opt_unsat_weight, s.max_flips});
        else if (s.max_flips != seen_max_flips && seen_max_flips != 0) ++unexplained_moves;
        seen_step = s.step;
        seen_feasible = s.local_soln_feasible;
        seen_cost = s.local_opt_unsat_weight;
        seen_max_flips = s.max_flips;
        return flips == budget;
    }
    bool setup_stop(const Kestrum &) const { return false; }
};

// Each improvement of the run's best record, as the observer is told of it.
struct Best_log {
    struct Best {
        int tries;
        unsigned step;
        long long cost;
    };
    std::vector<Best> bests;
    void on_best(Kestrum &s) { bests.push_back({s.tries, s.step, s.opt_unsat_weight}); }
    void after_flip(Kestrum &, int) {}
};

std::string fixture_path(const char *name) { return std::string(KESTRUM_FIXTURES) + "/" + name; }

// n soft clauses (x_v or x_v), one per variable: not unit clauses, so the decimation leaves about
// half of them false, and the descent then lowers the cost by 1 at every step for that many steps.
std::string doubled_literals(int n, long long top) {
    std::string text = "p kestrum " + std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(top) + "\n";
    for (int v = 1; v <= n; ++v) text += "1 1 " + std::to_string(v) + " " + std::to_string(v) + " 0\n";
    return text;
}

// Try 1 of this instance records its last try record at step 29 and so ends at step 10,000,028
// with the default settings; try 2 then meets the best cost again, which must not count as a
// better best.
TEST(DriverLoop, TryRecordExtendsTheTryUntilTheNextTry) {
    Kestrum s;
    ASSERT_TRUE(s.build_instance(fixture_path("regr_unsat3_soft.txt").c_str()));
    Watching_stop stop(10000100);
    Best_log log;
    std::vector<int> init_solution;
    s.settings();
    EXPECT_EQ(s.drive(init_solution, stop, log), 10000100);

    ASSERT_EQ(s.tries, 2);
    ASSERT_EQ(stop.last_step_of_try.size(), 1u);
    EXPECT_EQ(stop.unexplained_moves, 0);
    unsigned last_record_of_try1 = 0;
    bool try2_meets_the_best = false;
    for (const auto &r : stop.try_records) {
        SCOPED_TRACE("try " + std::to_string(r.tries) + " step " + std::to_string(r.step));
        EXPECT_EQ(r.max_flips, r.step + s.max_non_improve_flip);
        if (r.tries == 1) last_record_of_try1 = r.step;
        if (r.tries == 2 && r.cost == s.opt_unsat_weight) try2_meets_the_best = true;
    }
    EXPECT_EQ(last_record_of_try1, 29u);
    EXPECT_EQ(stop.last_step_of_try[0], last_record_of_try1 + s.max_non_improve_flip - 1);
    EXPECT_TRUE(try2_meets_the_best);

    // The run's best improves strictly, and only in try 1.
    const std::vector<std::pair<unsigned, long long>> bests = {{1, 7}, {2, 6}, {3, 4}, {8, 3}, {16, 2}, {29, 1}};
    ASSERT_EQ(log.bests.size(), bests.size());
    for (size_t i = 0; i < bests.size(); ++i) {
        EXPECT_EQ(log.bests[i].tries, 1);
        EXPECT_EQ(log.bests[i].step, bests[i].first);
        EXPECT_EQ(log.bests[i].cost, bests[i].second);
    }
}

// The program's stop rule fires at step 1000 (a cut-off of 0, or an interrupt); the assignment
// the driver examines at that very step is a new best and must be kept.
TEST(DriverLoop, RecordOnTheStepOfTheTimeTestIsKept) {
    const std::string instance = doubled_literals(3000, 1000000);
    Kestrum free_run;
    ASSERT_TRUE(load_text(free_run, instance));
    Flip_budget_stop budget{1200};
    Best_log log;
    std::vector<int> init_solution;
    free_run.settings();
    free_run.drive(init_solution, budget, log);
    long long cost_at_1000 = -1;
    for (const auto &b : log.bests)
        if (b.tries == 1 && b.step == 1000) cost_at_1000 = b.cost;
    ASSERT_GT(cost_at_1000, 0) << "step 1000 must hold a new best";

    const struct {
        int cutoff;
        int interrupted;
    } stops[] = {{0, 0}, {1000000, 1}};
    for (const auto &k : stops) {
        SCOPED_TRACE("cut-off " + std::to_string(k.cutoff) + ", interrupted " + std::to_string(k.interrupted));
        Kestrum s;
        ASSERT_TRUE(load_text(s, instance));
        s.cutoff_time = k.cutoff;
        s.stop_request = k.interrupted;
        s.local_search_with_decimation(init_solution, "");
        EXPECT_EQ(s.tries, 1);
        EXPECT_EQ(s.step, 1000u);
        EXPECT_EQ(s.opt_unsat_weight, cost_at_1000);
    }
}

// A cost-0 assignment ends the run on the step that examines it, before the stop rule is asked,
// so a flip budget that ends on that same step changes nothing.
TEST(DriverLoop, CostZeroEndsTheRunOnItsStep) {
    const struct {
        const char *fixture;
        unsigned long long flips;  // flips made before the cost-0 assignment
    } runs[] = {
        {"satisfied_at_start.txt", 0},
        {"regr_sat3_soft.txt", 115},
    };
    for (const auto &k : runs) {
        for (unsigned long long budget : {k.flips, k.flips + 1000000}) {
            SCOPED_TRACE(std::string(k.fixture) + " budget " + std::to_string(budget));
            Kestrum s;
            ASSERT_TRUE(s.build_instance(fixture_path(k.fixture).c_str()));
            s.settings();
            EXPECT_EQ(drive_steps(s, budget, [](Kestrum &, int) {}), k.flips);
            EXPECT_EQ(s.best_soln_feasible, 1);
            EXPECT_EQ(s.opt_unsat_weight, 0);
            EXPECT_EQ(s.tries, 1);
            EXPECT_EQ(s.step, k.flips + 1);
            testing::internal::CaptureStdout();
            EXPECT_TRUE(s.verify_sol());
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        }
    }
}

// Feasible assignments that cost the top weight or more are no records: with top weight 2, the
// descent of this instance records nothing until its cost falls to 1.
TEST(DriverLoop, RecordsOnlyCostsBelowTheTopWeight) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, doubled_literals(3000, 2)));
    Watching_stop stop(5000);
    Best_log log;
    std::vector<int> init_solution;
    s.settings();
    s.drive(init_solution, stop, log);
    ASSERT_EQ(log.bests.size(), 2u);
    EXPECT_EQ(log.bests[0].cost, 1);
    EXPECT_GT(log.bests[0].step, 1000u);
    EXPECT_EQ(log.bests[1].cost, 0);
    // The try's record goes the same way; the run ends on its cost-0 step before the stop rule
    // sees it.
    ASSERT_EQ(stop.try_records.size(), 1u);
    EXPECT_EQ(stop.try_records[0].step, log.bests[0].step);
    EXPECT_EQ(stop.try_records[0].cost, 1);
    EXPECT_EQ(s.local_opt_unsat_weight, 0);
}

// A flip budget whose set-up check counts the times it is asked and says stop at the ask numbered
// stop_at (0: never), noting the try it stopped and the flips made before.
struct Setup_counting_stop {
    explicit Setup_counting_stop(unsigned long long flip_budget, int stop_at_ask = 0)
        : budget(flip_budget), stop_at(stop_at_ask) {}
    unsigned long long budget;
    int stop_at;
    int asked = 0;
    std::vector<int> asked_in_try;  // [t - 1]: asks in the set-up of try t
    bool operator()(const Kestrum &, unsigned long long flips) {
        made = flips;
        return flips == budget;
    }
    bool setup_stop(const Kestrum &s) {
        if ((int)asked_in_try.size() < s.tries) asked_in_try.resize((size_t)s.tries, 0);
        ++asked_in_try[(size_t)s.tries - 1];
        return ++asked == stop_at;
    }
    unsigned long long made = 0;  // flips made when the step loop last asked
};

// Enough set-up work for several asks a try: 20000 variables, 20000 clauses of 3 literals, one
// hard clause of every variable, which gets the decimation's position index, and x and -x as soft
// units for 100 variables, so that no try reaches cost 0.
std::string large_setup_instance() {
    const int n = 20000;
    std::string text = "p kestrum " + std::to_string(n) + " 20201 1000000\n";
    for (int v = 1; v <= 100; ++v) text += "1 1 " + std::to_string(v) + " 0\n1 1 -" + std::to_string(v) + " 0\n";
    unsigned x = 11;
    auto draw = [&x](int below) {
        x = x * 1103515245u + 12345u;
        return (int)((x >> 8) % (unsigned)below);
    };
    for (int c = 0; c < n; ++c)
        text += "1 1 " + std::to_string(1 + draw(n)) + " -" + std::to_string(1 + draw(n)) + " " +
                std::to_string(1 + draw(n)) + " 0\n";
    std::vector<int> all(n);
    for (int v = 1; v <= n; ++v) all[(size_t)v - 1] = v;
    for (int i = n - 1; i > 0; --i) std::swap(all[(size_t)i], all[(size_t)draw(i + 1)]);
    text += "1000000 " + std::to_string(n / 2);
    for (int v : all) text += " " + std::to_string(v);
    return text + " 0\n";
}

// FNV-1a over the flips and costs of a run.
struct Course_log {
    unsigned long long digest = 1469598103934665603ULL;
    std::vector<Best_log::Best> bests;
    std::vector<unsigned long long> flips_before_try;  // [t - 1]: flips made before try t began
    unsigned long long flips = 0;
    void on_best(Kestrum &s) { bests.push_back({s.tries, s.step, s.opt_unsat_weight}); }
    void after_flip(Kestrum &s, int v) {
        while ((int)flips_before_try.size() < s.tries) flips_before_try.push_back(flips);
        ++flips;
        for (unsigned long long x : {(unsigned long long)v, (unsigned long long)s.soft_unsat_weight}) {
            digest ^= x;
            digest *= 1099511628211ULL;
        }
    }
};

// Asking the set-up check changes nothing of the course; when it says stop, in the decimation or
// in init of any try, the run ends at once with the best record of the tries before and the
// flips they made, and that record is the assignment it claims.
TEST(DriverLoop, SetUpCheckKeepsTheCourseAndAStopThereKeepsTheEarlierBest) {
    const std::string instance = large_setup_instance();
    const unsigned long long budget = 3000;
    auto run = [&](Setup_counting_stop &stop, Course_log &log, Kestrum &s) {
        ASSERT_TRUE(load_text(s, instance));
        s.settings();
        s.max_non_improve_flip = 200;  // many short tries
        std::vector<int> init_solution;
        s.drive(init_solution, stop, log);
    };
    Kestrum plain_run;
    Flip_budget_stop plain{budget};
    Course_log plain_log;
    ASSERT_TRUE(load_text(plain_run, instance));
    plain_run.settings();
    plain_run.max_non_improve_flip = 200;
    std::vector<int> init_solution;
    plain_run.drive(init_solution, plain, plain_log);

    Kestrum asked_run;
    Setup_counting_stop asked{budget};
    Course_log asked_log;
    run(asked, asked_log, asked_run);
    EXPECT_EQ(asked_log.digest, plain_log.digest);
    EXPECT_EQ(asked_log.flips, budget);
    ASSERT_GE(asked.asked_in_try.size(), 3u);
    for (int n : asked.asked_in_try) EXPECT_GE(n, 4);  // the decimation, its index and init ask

    // A stop at each ask of the first three tries.
    int asks = asked.asked_in_try[0] + asked.asked_in_try[1] + asked.asked_in_try[2];
    for (int k = 1; k <= asks; ++k) {
        SCOPED_TRACE("stop at ask " + std::to_string(k));
        Kestrum s;
        Setup_counting_stop stop{budget, k};
        Course_log log;
        run(stop, log, s);
        int t = 1;
        for (int before = 0; before + stop.asked_in_try[(size_t)t - 1] < k; ++t) before += stop.asked_in_try[(size_t)t - 1];
        EXPECT_EQ(s.tries, t);
        EXPECT_EQ(log.flips, t == 1 ? 0 : asked_log.flips_before_try[(size_t)t - 1]);
        std::vector<Best_log::Best> earlier;
        for (const auto &b : asked_log.bests)
            if (b.tries < t) earlier.push_back(b);
        ASSERT_EQ(log.bests.size(), earlier.size());
        if (earlier.empty()) {
            EXPECT_EQ(s.best_soln_feasible, 0);
            continue;
        }
        EXPECT_EQ(s.opt_unsat_weight, earlier.back().cost);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(s.verify_sol());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
