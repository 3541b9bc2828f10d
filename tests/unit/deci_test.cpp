// Decimation: the queues and their marks, the in-place reordering of the clause lists, the order
// of propagation steps and their random draws, and a reference model of the whole course compared
// try by try over random instances (repeated variables included).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "pms.h"
#include "temp_file.h"

namespace {

// Instance text with the header computed from the clause lines ("weight threshold literals 0").
std::string instance_text(int nv, const std::string &body) {
    int nc = (int)std::count(body.begin(), body.end(), '\n');
    return "p w " + std::to_string(nv) + " " + std::to_string(nc) + " 10\n" + body;
}


// The driver's decimation object over one instance.
struct Driver {
    Kestrum &s;
    Decimation d;
    explicit Driver(Kestrum &ks)
        : s(ks), d(ks.var_lit, ks.var_lit_count, ks.clause_lit, ks.org_clause_weight, ks.top_clause_weight, ks) {
        EXPECT_TRUE(d.make_space(s.num_clauses, s.num_vars));
    }
    void init() {
        d.init(s.local_opt_soln, s.best_soln, s.unit_clause, s.unit_clause_count, s.clause_lit_count,
               s.clause_true_lit_thres);
    }
    void try_once() {
        init();
        d.unit_prosess();
    }
};

// The programs never seed, so s.kestrum_srand(1) restarts the sequence of an unseeded program. After
// a run begun there, the number of draws made is where s's following values stand in that sequence.
int draws_since_restart(Kestrum &s) {
    int next[3] = {s.kestrum_rand(), s.kestrum_rand(), s.kestrum_rand()};
    Kestrum_rand g;
    g.seed(1);
    std::vector<int> seq(1003);
    for (int &x : seq) x = g.next();
    for (int i = 0; i < 1000; ++i)
        if (seq[i] == next[0] && seq[i + 1] == next[1] && seq[i + 2] == next[2]) return i;
    return -1;
}

int nth_draw_after_restart(int k) {
    Kestrum_rand g;
    g.seed(1);
    for (int i = 0; i < k; ++i) g.next();
    return g.next();
}

// Literals of clause c as signed numbers, in their current order up to the terminator.
std::vector<int> clause_order(const Kestrum &s, int c) {
    std::vector<int> out;
    for (const Lit_entry *p = s.clause_lit[c]; p->var_num(); ++p) out.push_back(p->sense() ? p->var_num() : -p->var_num());
    return out;
}

using Entry = std::array<int, 3>;  // var, sense, clause

std::vector<Entry> entries(const Forced_lit *queue, int beg, int end) {
    std::vector<Entry> out;
    for (int i = beg; i < end; ++i) out.push_back({queue[i].var_num, queue[i].sense ? 1 : 0, queue[i].clause_num});
    return out;
}
std::vector<Entry> waiting_hard(const Decimation &d) {
    return entries(d.hunit_clause_queue, d.hunit_beg_pointer, d.hunit_end_pointer);
}
std::vector<Entry> waiting_soft(const Decimation &d) {
    return entries(d.sunit_clause_queue, d.sunit_beg_pointer, d.sunit_end_pointer);
}

// fix[from..to] as plain numbers.
std::vector<int> fixed_values(const Decimation &d, int from, int to) {
    std::vector<int> out;
    for (int v = from; v <= to; ++v) out.push_back(d.fix[v]);
    return out;
}

std::vector<int> unfixed_list(const Decimation &d) {
    return std::vector<int>(d.unassigned_var, d.unassigned_var + d.unassigned_var_count);
}

// One step, chosen as unit_prosess chooses it, so that the state can be examined between steps;
// the instance's lists then show the order the step left, as they do after a try.
void one_step(Decimation &d) {
    if (d.hunit_beg_pointer != d.hunit_end_pointer)
        d.hunit_propagation();
    else if (d.sunit_beg_pointer != d.sunit_end_pointer)
        d.sunit_propagation();
    else
        d.random_propagation();
    d.publish_order();
}

bool has_repeated_variable(const Kestrum &s) {
    for (int v = 1; v <= s.num_vars; ++v)
        if (s.var_repeated[v]) return true;
    return false;
}

// The state invariants that hold between steps of a try: the unfixed list mirrors fix, the open
// part of every live clause is exactly its occurrences of unfixed variables, the remaining need
// matches the true occurrences, a deleted clause did reach its threshold, every list keeps its
// terminator and its own literals, and each variable has at most one entry per queue, matched by
// its mark. original[c] is the clause as read, in file order.
void expect_invariants(const Kestrum &s, const Decimation &d, const std::vector<std::vector<int>> &original) {
    int unfixed = 0;
    for (int v = 1; v <= s.num_vars; ++v) {
        ASSERT_TRUE(d.fix[v] >= -1 && d.fix[v] <= 1) << "x" << v << " = " << (int)d.fix[v];
        unfixed += d.fix[v] == -1;
    }
    ASSERT_EQ(unfixed, d.unassigned_var_count);
    for (int i = 0; i < d.unassigned_var_count; ++i) {
        int v = d.unassigned_var[i];
        ASSERT_TRUE(v >= 1 && v <= s.num_vars);
        EXPECT_EQ(d.fix[v], -1) << "x" << v << " listed as unfixed";
        EXPECT_EQ(d.index_in_unassigned_var[v], i) << "x" << v;
    }

    for (int c = 0; c < s.num_clauses; ++c) {
        const Lit_entry *cl = s.clause_lit[c];
        int n = s.clause_lit_count[c];
        EXPECT_EQ(cl[n].code, 0u) << "clause " << c;
        std::vector<int> now = clause_order(s, c), was = original[c];
        EXPECT_LE(d.clause_lit_count[c], n);
        std::sort(now.begin(), now.end());
        std::sort(was.begin(), was.end());
        EXPECT_EQ(now, was) << "clause " << c << " is no longer a permutation of its literals";

        int true_fixed = 0;
        std::vector<int> open_expected, open_now;
        for (int j = 0; j < n; ++j) {
            int v = cl[j].var_num(), value = d.fix[v];
            if (value == -1) open_expected.push_back(cl[j].sense() ? v : -v);
            else true_fixed += value == (cl[j].sense() ? 1 : 0);
        }
        if (d.clause_delete[c] == 1) {
            EXPECT_GE(true_fixed, s.clause_true_lit_thres[c]) << "clause " << c << " deleted below its threshold";
            continue;
        }
        for (int j = 0; j < d.clause_lit_count[c]; ++j) open_now.push_back(cl[j].sense() ? cl[j].var_num() : -cl[j].var_num());
        std::sort(open_expected.begin(), open_expected.end());
        std::sort(open_now.begin(), open_now.end());
        EXPECT_EQ(open_now, open_expected) << "open part of clause " << c;
        EXPECT_EQ(d.clause_cardinality[c], s.clause_true_lit_thres[c] - true_fixed) << "need of clause " << c;
    }

    const struct { const Forced_lit *queue; int end; Var_field<signed char> mark; int conflict; } queues[] = {
        {d.hunit_clause_queue, d.hunit_end_pointer, d.sense_in_hunit_clause_queue, -2},
        {d.sunit_clause_queue, d.sunit_end_pointer, d.sense_in_sunit_clause_queue, -3},
    };
    for (const auto &q : queues) {
        ASSERT_TRUE(q.end >= 0 && q.end <= s.num_vars);
        std::vector<int> entry_count(s.num_vars + 1, 0);
        for (int i = 0; i < q.end; ++i) {
            int v = q.queue[i].var_num;
            ++entry_count[v];
            EXPECT_TRUE(q.mark[v] == (q.queue[i].sense ? 1 : 0) || q.mark[v] == q.conflict) << "x" << v;
        }
        for (int v = 1; v <= s.num_vars; ++v) {
            EXPECT_LE(entry_count[v], 1) << "x" << v;
            if (entry_count[v] == 0) {
                EXPECT_EQ(q.mark[v], -1) << "x" << v;
            }
        }
    }
    // Without repeated variables a waiting hard entry always belongs to an unfixed variable.
    if (!has_repeated_variable(s)) {
        for (int i = d.hunit_beg_pointer; i < d.hunit_end_pointer; ++i)
            EXPECT_EQ(d.fix[d.hunit_clause_queue[i].var_num], -1);
    }
}

}  // namespace

TEST(DecimationObject, UnsizedObjectReleasesHarmlessly) {
    Kestrum s;
    Decimation d(nullptr, nullptr, nullptr, nullptr, 10, s);
    const void *owned[] = {d.fix, d.hunit_clause_queue, d.sense_in_hunit_clause_queue, d.sunit_clause_queue,
                           d.sense_in_sunit_clause_queue, d.unassigned_var, d.index_in_unassigned_var,
                           d.clause_delete, d.clause_lit_count, d.clause_cardinality, d.local_opt, d.global_opt};
    for (const void *p : owned) EXPECT_EQ(p, nullptr);
    d.free_memory();
    ASSERT_TRUE(d.make_space(0, 0));
    d.free_memory();
    d.free_memory();  // the driver's release followed by the destructor's
}

// The marks and entries left by the reset, for one variable and its unit clauses.
TEST(DecimationQueues, UnitClausesAndMarks) {
    const struct {
        const char *name, *body;
        std::vector<Entry> hard;
        int hard_mark;
        std::vector<Entry> soft;
        int soft_mark;
    } cases[] = {
        {"hard, same sense twice", "10 1 1 0\n10 1 1 0\n", {{1, 1, 0}}, 1, {}, -1},
        {"hard, opposite senses", "10 1 1 0\n10 1 -1 0\n", {{1, 1, 0}}, -2, {}, -1},
        {"hard conflict stays a conflict", "10 1 -1 0\n10 1 1 0\n10 1 -1 0\n", {{1, 0, 0}}, -2, {}, -1},
        {"soft after hard adds nothing", "10 1 1 0\n5 1 -1 0\n", {{1, 1, 0}}, 1, {}, -1},
        {"hard after soft adds a hard entry", "5 1 -1 0\n10 1 1 0\n", {{1, 1, 1}}, 1, {{1, 0, 0}}, 0},
        {"soft, same sense twice", "5 1 -1 0\n5 1 -1 0\n", {}, -1, {{1, 0, 0}}, 0},
        {"soft, opposite senses", "5 1 1 0\n5 1 -1 0\n", {}, -1, {{1, 1, 0}}, -3},
        {"soft conflict, then hard", "5 1 1 0\n5 1 -1 0\n10 1 -1 0\n", {{1, 0, 2}}, 0, {{1, 1, 0}}, -3},
        {"weight above the top is soft", "20 1 1 0\n", {}, -1, {{1, 1, 0}}, 1},
        {"one literal, threshold 2", "10 2 -1 0\n", {{1, 0, 0}}, 0, {}, -1},
        {"two literals are no unit clause", "10 2 1 1 0\n10 1 1 -1 0\n", {}, -1, {}, -1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Kestrum s;
        ASSERT_TRUE(load_text(s, instance_text(1, t.body))) << s.error_message;
        Driver dr(s);
        dr.init();
        EXPECT_EQ(waiting_hard(dr.d), t.hard);
        EXPECT_EQ(waiting_soft(dr.d), t.soft);
        EXPECT_EQ(dr.d.sense_in_hunit_clause_queue[1], t.hard_mark);
        EXPECT_EQ(dr.d.sense_in_sunit_clause_queue[1], t.soft_mark);
        EXPECT_EQ(unfixed_list(dr.d), std::vector<int>{1});
        EXPECT_EQ(dr.d.fix[1], -1);
    }
}

// Fixing variables one by one by assign: what each clause queues, its open count and the order
// its literals are left in. Every case is one clause over x1..x4.
TEST(DecimationAssign, ForcingTestAndReordering) {
    const struct {
        const char *name, *clause;
        std::vector<std::array<int, 2>> fixings;  // var, value
        std::vector<Entry> hard, soft;
        int open, deleted;
        std::vector<int> order;
    } cases[] = {
        {"open a,b,c,d: fixing b swaps it with d", "5 2 1 2 3 4 0", {{2, 0}}, {}, {}, 3, 0, {1, 4, 3, 2}},
        {"last open entry swaps with itself", "5 2 1 2 3 4 0", {{4, 0}}, {}, {}, 3, 0, {1, 2, 3, 4}},
        {"threshold 2 of 3: one true fixing queues nothing", "10 2 1 2 3 0", {{1, 1}}, {}, {}, 2, 0, {3, 2, 1}},
        {"threshold 2 of 3: then a false one queues the last", "10 2 1 2 3 0", {{1, 1}, {2, 0}},
         {{3, 1, 0}}, {}, 1, 0, {3, 2, 1}},
        {"soft clause queues in the soft queue", "5 2 1 2 3 0", {{1, 1}, {2, 0}}, {}, {{3, 1, 0}}, 1, 0, {3, 2, 1}},
        {"threshold = length: a true fixing queues the rest in open order", "10 3 1 2 3 0", {{1, 1}},
         {{3, 1, 0}, {2, 1, 0}}, {}, 2, 0, {3, 2, 1}},
        {"threshold = length: a false fixing first, never queues", "10 3 1 2 3 0", {{1, 0}, {2, 1}},
         {}, {}, 1, 0, {3, 2, 1}},
        {"threshold above length never forces nor deletes", "10 4 1 2 3 0", {{1, 1}, {2, 1}, {3, 1}},
         {}, {}, 0, 0, {3, 2, 1}},
        {"need 0 deletes: open part frozen", "10 1 1 2 3 0", {{1, 1}, {2, 0}}, {}, {}, 3, 1, {1, 2, 3}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Kestrum s;
        ASSERT_TRUE(load_text(s, instance_text(4, std::string(t.clause) + "\n"))) << s.error_message;
        Driver dr(s);
        dr.init();
        for (const auto &f : t.fixings) dr.d.assign(f[0], f[1]);
        dr.d.publish_order();
        EXPECT_EQ(waiting_hard(dr.d), t.hard);
        EXPECT_EQ(waiting_soft(dr.d), t.soft);
        EXPECT_EQ(dr.d.clause_lit_count[0], t.open);
        EXPECT_EQ(dr.d.clause_delete[0], t.deleted);
        EXPECT_EQ(clause_order(s, 0), t.order);
        EXPECT_EQ(s.clause_lit_count[0], (int)t.order.size());  // the instance's count is never touched
    }
}

TEST(DecimationAssign, OrderLeftByATryStartsTheNext) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, instance_text(4, "5 2 1 2 3 4 0\n"))) << s.error_message;
    Driver dr(s);
    dr.init();
    dr.d.assign(2, 0);
    dr.d.publish_order();
    ASSERT_EQ(clause_order(s, 0), (std::vector<int>{1, 4, 3, 2}));
    dr.init();
    EXPECT_EQ(dr.d.clause_lit_count[0], 4);
    EXPECT_EQ(clause_order(s, 0), (std::vector<int>{1, 4, 3, 2}));
    dr.d.assign(3, 0);  // c now stands third: it swaps with b, the last open entry
    dr.d.publish_order();
    EXPECT_EQ(clause_order(s, 0), (std::vector<int>{1, 4, 2, 3}));
}

// Fixing a variable takes its occurrence out of a clause's open literals by the variable, not the
// literal: with x and -x in one clause the first open copy goes, whichever sense it has. Here the first try leaves -x1 ahead of x1.
TEST(DecimationAssign, RemovalMatchesTheVariableNotTheSense) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, instance_text(3, "5 5 1 -1 2 3 0\n"))) << s.error_message;
    Driver dr(s);
    dr.init();
    dr.d.assign(1, 0);
    dr.d.publish_order();
    ASSERT_EQ(clause_order(s, 0), (std::vector<int>{3, 2, -1, 1}));
    dr.init();
    dr.d.assign(1, 1);  // the occurrence x1 removes the open -x1 at position 2
    dr.d.publish_order();
    EXPECT_EQ(clause_order(s, 0), (std::vector<int>{3, 2, 1, -1}));
    EXPECT_EQ(dr.d.clause_lit_count[0], 2);
}

TEST(DecimationUnfixedList, LastEntryMovesIntoTheGap) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, instance_text(5, ""))) << s.error_message;
    Driver dr(s);
    dr.init();
    const struct { int v; std::vector<int> list; } removals[] = {
        {2, {1, 5, 3, 4}},
        {4, {1, 5, 3}},  // the last entry only shortens the list
        {1, {3, 5}},
        {5, {3}},
        {3, {}},
    };
    for (const auto &r : removals) {
        dr.d.remove_unassigned_var(r.v);
        EXPECT_EQ(unfixed_list(dr.d), r.list) << "after removing x" << r.v;
        for (size_t i = 0; i < r.list.size(); ++i) EXPECT_EQ(dr.d.index_in_unassigned_var[r.list[i]], (int)i);
    }
}

// Three variables; (x1) hard, (-x1 v x2) hard, (-x2) soft, x3 in no clause.
TEST(DecimationPropagation, WorkedExample) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, instance_text(3, "10 1 1 0\n10 1 -1 2 0\n1 1 -2 0\n"))) << s.error_message;
    Driver dr(s);
    Decimation &d = dr.d;
    s.kestrum_srand(1);
    dr.init();
    EXPECT_EQ(waiting_hard(d), (std::vector<Entry>{{1, 1, 0}}));
    EXPECT_EQ(waiting_soft(d), (std::vector<Entry>{{2, 0, 2}}));
    EXPECT_EQ(unfixed_list(d), (std::vector<int>{1, 2, 3}));

    d.hunit_propagation();
    d.publish_order();
    EXPECT_EQ(d.fix[1], 1);
    EXPECT_EQ(d.clause_delete[0], 1);
    EXPECT_EQ(waiting_hard(d), (std::vector<Entry>{{2, 1, 1}}));
    EXPECT_EQ(clause_order(s, 1), (std::vector<int>{2, -1}));
    EXPECT_EQ(unfixed_list(d), (std::vector<int>{3, 2}));

    d.hunit_propagation();
    EXPECT_EQ(d.fix[2], 1);
    EXPECT_EQ(d.clause_delete[1], 1);
    EXPECT_EQ(d.clause_delete[2], 0);
    EXPECT_EQ(d.clause_lit_count[2], 0);
    EXPECT_EQ(d.clause_cardinality[2], 1);
    EXPECT_TRUE(waiting_hard(d).empty());
    EXPECT_EQ(unfixed_list(d), (std::vector<int>{3}));

    d.unit_prosess();  // skips the soft entry of the fixed x2, then one random step
    EXPECT_EQ(d.sunit_beg_pointer, 1);
    EXPECT_EQ(d.fix[1], 1);
    EXPECT_EQ(d.fix[2], 1);
    EXPECT_EQ(d.unassigned_var_count, 0);
    EXPECT_EQ(draws_since_restart(s), 2);
    EXPECT_EQ(d.fix[3], nth_draw_after_restart(1) % 2 != 0 ? 1 : 0);

    // The whole course in one call takes the same steps.
    s.kestrum_srand(1);
    dr.try_once();
    EXPECT_EQ(draws_since_restart(s), 2);
    EXPECT_EQ(fixed_values(d, 1, 3),
              (std::vector<int>{1, 1, nth_draw_after_restart(1) % 2 != 0 ? 1 : 0}));
}

// Full tries from kestrum_srand(1): how many draws each course makes, and what it fixes
// (-1: drawn, not checked). Waiting entries are counted after the run.
TEST(DecimationPropagation, DrawsPerCourse) {
    const struct {
        const char *name;
        int nv;
        const char *body;
        int draws;
        std::vector<int> fix;
        int hard_taken, soft_taken;
    } cases[] = {
        {"no unit clause: the first step is random", 2, "10 1 1 2 0\n10 1 -1 -2 0\n", 2, {-1, -1}, 1, 0},
        {"a hard unit on every variable", 3, "10 1 1 0\n10 1 -2 0\n10 1 3 0\n", 0, {1, 0, 1}, 3, 0},
        {"hard conflict: the sense is drawn", 1, "10 1 1 0\n10 1 -1 0\n", 1, {-1}, 1, 0},
        {"soft conflict: the sense is drawn", 1, "5 1 1 0\n5 1 -1 0\n", 1, {-1}, 0, 1},
        {"soft entry of a variable fixed by a hard one is skipped", 2, "5 1 -1 0\n10 1 1 0\n5 1 2 0\n", 0,
         {1, 1}, 1, 2},
        {"hard unit first: no soft entry at all", 2, "10 1 1 0\n5 1 -1 0\n5 1 2 0\n", 0, {1, 1}, 1, 1},
        {"soft forced by a soft clause", 2, "5 1 -1 0\n5 1 1 -2 0\n", 0, {0, 0}, 0, 2},
        {"the last fixing abandons waiting entries", 1, "5 1 1 0\n5 1 -1 0\n10 1 -1 0\n", 0, {0}, 1, 0},
        {"no variables", 0, "", 0, {}, 0, 0},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Kestrum s;
        ASSERT_TRUE(load_text(s, instance_text(t.nv, t.body))) << s.error_message;
        Driver dr(s);
        s.kestrum_srand(1);
        dr.try_once();
        EXPECT_EQ(draws_since_restart(s), t.draws);
        EXPECT_EQ(dr.d.unassigned_var_count, 0);
        for (int v = 1; v <= t.nv; ++v) {
            EXPECT_TRUE(dr.d.fix[v] == 0 || dr.d.fix[v] == 1) << "x" << v;
            if (t.fix[v - 1] != -1) {
                EXPECT_EQ(dr.d.fix[v], t.fix[v - 1]) << "x" << v;
            }
        }
        EXPECT_EQ(dr.d.hunit_beg_pointer, t.hard_taken);
        EXPECT_EQ(dr.d.sunit_beg_pointer, t.soft_taken);
    }
}

// A variable twice in one clause: while its first copy is being fixed, the forcing test still sees
// the second copy open and queues it. The hard step must use such an entry up and do nothing else;
// fixing the variable again would drop another, still unfixed variable from the list.
TEST(DecimationPropagation, RepeatedVariableIsFixedOnce) {
    const struct { const char *file; int hard_written; } cases[] = {
        {"regr_003_same_sense.txt", 2},   // 10 2 1 1 2 0: the second x1 queued
        {"regr_003_both_senses.txt", 2},  // 10 2 1 -1 2 0: -x1 queued
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.file);
        Kestrum s;
        ASSERT_TRUE(s.build_instance((std::string(KESTRUM_FIXTURES) + "/deci/" + t.file).c_str())) << s.error_message;
        std::vector<std::vector<int>> original;
        for (int c = 0; c < s.num_clauses; ++c) original.push_back(clause_order(s, c));
        Driver dr(s);
        s.kestrum_srand(1);
        dr.init();
        while (dr.d.unassigned_var_count > 0) {
            one_step(dr.d);
            expect_invariants(s, dr.d, original);
        }
        EXPECT_EQ(dr.d.hunit_end_pointer, t.hard_written);
        EXPECT_EQ(dr.d.hunit_beg_pointer, t.hard_written);
        EXPECT_EQ(dr.d.fix[1], 0);
        EXPECT_EQ(dr.d.fix[2], 1);
        for (int v = 3; v <= 4; ++v) EXPECT_TRUE(dr.d.fix[v] == 0 || dr.d.fix[v] == 1) << "x" << v;
        // x1 soft, x2 hard, the stale x1 entry, then a random step on x3 or x4: fixed false, it
        // forces the other through the soft (x3 v x4); fixed true, a second random step follows.
        EXPECT_EQ(draws_since_restart(s), nth_draw_after_restart(1) % 2 != 0 ? 4 : 2);
    }
}

// A stale hard entry whose mark has become a conflict is skipped before any draw.
TEST(DecimationPropagation, StaleHardEntryWithConflictDrawsNothing) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, instance_text(3, "10 2 1 1 2 0\n10 2 1 -1 3 0\n1 1 -1 0\n"))) << s.error_message;
    Driver dr(s);
    s.kestrum_srand(1);
    dr.try_once();
    EXPECT_EQ(draws_since_restart(s), 0);
    EXPECT_EQ(fixed_values(dr.d, 1, 3), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(entries(dr.d.hunit_clause_queue, 0, dr.d.hunit_end_pointer),
              (std::vector<Entry>{{2, 1, 0}, {1, 1, 0}, {3, 1, 1}}));
    EXPECT_EQ(dr.d.sense_in_hunit_clause_queue[1], -2);
    EXPECT_EQ(dr.d.hunit_beg_pointer, 3);
}

// With repeated variables a randomly fixed variable can leave a stale entry in both queues, each
// costing a step: n random steps and 2(n - 1) skips, so 3n - 2 steps rather than at most 2n.
TEST(DecimationPropagation, StaleEntriesInBothQueuesEachCostAStep) {
    const int n = 3;
    std::string body;
    for (int v = 1; v <= n; ++v) {
        std::string x = std::to_string(v);
        body += "1 2 " + x + " " + x + " 0\n1 1 " + x + " -" + x + " 0\n";     // soft: queue x either way
        body += "10 2 " + x + " " + x + " 0\n10 1 " + x + " -" + x + " 0\n";  // hard: likewise
    }
    Kestrum s;
    ASSERT_TRUE(load_text(s, instance_text(n, body))) << s.error_message;
    Driver dr(s);
    s.kestrum_srand(1);
    dr.try_once();
    EXPECT_EQ(draws_since_restart(s), 2 * n);
    EXPECT_EQ(dr.d.unassigned_var_count, 0);
    EXPECT_EQ(dr.d.hunit_beg_pointer, n - 1);
    EXPECT_EQ(dr.d.sunit_beg_pointer, n - 1);
    for (int v = 1; v <= n; ++v) EXPECT_TRUE(dr.d.fix[v] == 0 || dr.d.fix[v] == 1);
}

namespace {

struct Clause {
    long long weight;
    int thres;
    std::vector<int> lits;  // signed, file order
};

struct Generated {
    int nv;
    std::vector<Clause> clauses;
    std::string text() const {
        std::string body;
        for (const Clause &c : clauses) {
            body += std::to_string(c.weight) + " " + std::to_string(c.thres);
            for (int l : c.lits) body += " " + std::to_string(l);
            body += " 0\n";
        }
        return instance_text(nv, body);
    }
};

// Small instances, rich in unit clauses, repeated literals and x with -x in one clause; weights
// hard (10), soft, or above the top. With long set, clauses run past the length from which the
// decimation indexes literal positions, over few variables, so copies abound.
Generated generate(std::mt19937 &rng, bool long_clauses = false) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Generated g;
    g.nv = long_clauses ? pick(3, 40) : pick(0, 6);
    int nc = g.nv == 0 ? 0 : long_clauses ? pick(1, 6) : pick(0, 9);
    for (int i = 0; i < nc; ++i) {
        Clause c;
        int len = long_clauses && pick(0, 3) != 0 ? pick(Decimation::LONG_CLAUSE + 1, 150) : pick(1, 4);
        for (int j = 0; j < len; ++j) {
            if (j > 0 && pick(0, 3) == 0)
                c.lits.push_back(c.lits[pick(0, j - 1)] * (pick(0, 1) ? 1 : -1));
            else
                c.lits.push_back(pick(1, g.nv) * (pick(0, 1) ? 1 : -1));
        }
        c.thres = pick(0, 4) == 0 ? pick(1, len + 1) : pick(1, std::max(1, len - 1));
        if (long_clauses && len > 4 && pick(0, 1)) c.thres = pick(len / 2, len);  // forcing while long
        const long long weights[] = {10, 10, 10, 1, 2, 3, 20};
        c.weight = weights[pick(0, 6)];
        g.clauses.push_back(c);
    }
    return g;
}

// A second, plain rendering of the propagation order, kept apart from Decimation: signed literals
// in vectors, queues as growing vectors, the unfixed list searched linearly. Its clause orders
// carry over from try to try like the instance's.
struct Reference {
    int nv;
    long long top = 10;
    std::vector<Clause> clauses;                       // lits in their current order
    std::vector<std::vector<std::pair<int, int>>> occ;  // per variable: (clause, literal), clause then file order
    std::vector<int> value;
    int steps = 0;
    size_t hard_taken = 0, soft_taken = 0;
    std::vector<std::pair<int, int>> hard, soft;  // (variable, value) in queue order

    explicit Reference(const Generated &g) : nv(g.nv), clauses(g.clauses), occ(g.nv + 1) {
        for (size_t c = 0; c < clauses.size(); ++c)
            for (int l : clauses[c].lits) occ[abs(l)].push_back({(int)c, l});
    }

    void run_try(Kestrum &draws) {
        size_t m = clauses.size();
        value.assign(nv + 1, -1);
        std::vector<int> unfixed;
        for (int v = 1; v <= nv; ++v) unfixed.push_back(v);
        std::vector<int> open(m), need(m);
        std::vector<bool> done(m, false);
        for (size_t c = 0; c < m; ++c) open[c] = (int)clauses[c].lits.size(), need[c] = clauses[c].thres;
        std::vector<int> hard_mark(nv + 1, -1), soft_mark(nv + 1, -1);
        hard.clear(), soft.clear();
        hard_taken = soft_taken = 0;
        steps = 0;

        auto offer = [&](int c, int l) {
            int v = abs(l), s = l > 0;
            if (clauses[c].weight == top) {
                if (hard_mark[v] == -1) hard_mark[v] = s, hard.push_back({v, s});
                else if (hard_mark[v] != s) hard_mark[v] = -2;
            } else if (hard_mark[v] == -1) {
                if (soft_mark[v] == -1) soft_mark[v] = s, soft.push_back({v, s});
                else if (soft_mark[v] != s) soft_mark[v] = -3;
            }
        };
        auto fix_var = [&](int v, int s) {
            value[v] = s;
            auto at = std::find(unfixed.begin(), unfixed.end(), v);
            *at = unfixed.back();
            unfixed.pop_back();
            for (auto [c, l] : occ[v]) {
                if (done[c]) continue;
                if ((l > 0) == (s == 1) && --need[c] == 0) {
                    done[c] = true;
                    continue;
                }
                std::vector<int> &ls = clauses[c].lits;
                for (int j = 0; j < open[c]; ++j)
                    if (abs(ls[j]) == v) {
                        --open[c];
                        std::swap(ls[j], ls[open[c]]);
                        break;
                    }
                if (open[c] > 0 && open[c] == need[c])
                    for (int j = 0; j < open[c]; ++j) offer(c, ls[j]);
            }
        };

        for (size_t c = 0; c < m; ++c)
            if (clauses[c].lits.size() == 1) offer((int)c, clauses[c].lits[0]);
        while (!unfixed.empty()) {
            ++steps;
            if (hard_taken < hard.size()) {
                auto [v, s] = hard[hard_taken++];
                if (value[v] != -1) continue;
                if (hard_mark[v] == -2) s = draws.kestrum_rand() % 2 != 0;
                fix_var(v, s);
            } else if (soft_taken < soft.size()) {
                auto [v, s] = soft[soft_taken++];
                if (value[v] != -1) continue;
                if (soft_mark[v] == -3) s = draws.kestrum_rand() % 2 != 0;
                fix_var(v, s);
            } else {
                int v = unfixed[draws.kestrum_rand() % (int)unfixed.size()];
                int s = draws.kestrum_rand() % 2 != 0;
                fix_var(v, s);
            }
        }
    }
};

}  // namespace

// Many random instances, several consecutive tries with one object as the driver does: after each
// try the object agrees with the reference model on the assignment, the literal order of every
// clause, the queue positions and the next random number, and the state invariants hold. Odd
// tries are stepped one by one with the invariants checked between steps.
void expect_matches_reference(bool long_clauses, int instances) {
    std::mt19937 rng(long_clauses ? 20261222 : 20240607);
    const int tries = 4;
    int repeated_seen = 0;
    for (int k = 0; k < instances; ++k) {
        Generated g = generate(rng, long_clauses);
        Kestrum s;
        ASSERT_TRUE(load_text(s, g.text())) << s.error_message << "\n" << g.text();
        std::vector<std::vector<int>> original;
        for (const Clause &c : g.clauses) original.push_back(c.lits);
        bool repeated = has_repeated_variable(s);
        repeated_seen += repeated;
        Driver dr(s);
        Reference ref(g);
        for (int t = 0; t < tries; ++t) {
            SCOPED_TRACE("instance " + std::to_string(k) + ", try " + std::to_string(t) + "\n" + g.text());
            unsigned seed = (unsigned)(k * tries + t + 1);
            s.kestrum_srand(seed);
            if (t % 2 == 1) {
                dr.init();
                expect_invariants(s, dr.d, original);
                while (dr.d.unassigned_var_count > 0) {
                    one_step(dr.d);
                    expect_invariants(s, dr.d, original);
                }
            } else {
                dr.try_once();
                expect_invariants(s, dr.d, original);
            }
            int next = s.kestrum_rand();
            s.kestrum_srand(seed);
            ref.run_try(s);
            EXPECT_EQ(next, s.kestrum_rand()) << "the draws differ";

            ASSERT_EQ(dr.d.unassigned_var_count, 0);
            for (int v = 1; v <= g.nv; ++v) {
                ASSERT_TRUE(dr.d.fix[v] == 0 || dr.d.fix[v] == 1) << "x" << v << " = " << (int)dr.d.fix[v];
                EXPECT_EQ(dr.d.fix[v], ref.value[v]) << "x" << v;
            }
            for (int c = 0; c < s.num_clauses; ++c) {
                EXPECT_EQ(clause_order(s, c), ref.clauses[c].lits) << "clause " << c;
                if (dr.d.clause_delete[c] == 0) {
                    EXPECT_EQ(dr.d.clause_lit_count[c], 0) << "clause " << c;
                }
            }
            EXPECT_EQ(dr.d.hunit_end_pointer, (int)ref.hard.size());
            EXPECT_EQ(dr.d.hunit_beg_pointer, (int)ref.hard_taken);
            EXPECT_EQ(dr.d.sunit_end_pointer, (int)ref.soft.size());
            EXPECT_EQ(dr.d.sunit_beg_pointer, (int)ref.soft_taken);
            EXPECT_LE(ref.steps, (repeated ? 3 : 2) * g.nv);
            if (testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(repeated_seen, instances / 4);  // the generator does reach the repeated-variable paths
}

TEST(DecimationPropagation, MatchesReferenceOnRandomInstances) { expect_matches_reference(false, 400); }

// Long clauses take the indexed removal and the single offer per try; the reference scans and
// offers again every time, so this shows both give the same course.
TEST(DecimationPropagation, MatchesReferenceWithLongClauses) { expect_matches_reference(true, 150); }
