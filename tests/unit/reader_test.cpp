// The instance reader, the neighbour lists and the cut-off conversion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "pms.h"
#include "temp_file.h"

namespace {


std::vector<int> lits_of(const Kestrum &s, int c) {
    std::vector<int> out;
    for (const Lit_entry *p = s.clause_lit[c]; p->var_num(); ++p) out.push_back(p->sense() ? p->var_num() : -p->var_num());
    return out;
}

std::vector<int> neighbors_of(Kestrum &s, int v) {
    const int *nb = s.neighbor_list(v);
    return std::vector<int>(nb, nb + s.var_neighbor_count[v]);
}

TEST(Reader, SmallExampleFillsEveryField) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "c any text\np w 3 2 10\n10 1 2 0\n4 2 1 -2 3 0\n")) << s.error_message;
    EXPECT_EQ(s.num_vars, 3);
    EXPECT_EQ(s.num_clauses, 2);
    EXPECT_EQ(s.top_clause_weight, 10);
    EXPECT_EQ(s.org_clause_weight[0], 10);
    EXPECT_EQ(s.org_clause_weight[1], 4);
    EXPECT_EQ(s.clause_true_lit_thres[0], 1);
    EXPECT_EQ(s.clause_true_lit_thres[1], 2);
    EXPECT_EQ(lits_of(s, 0), (std::vector<int>{2}));
    EXPECT_EQ(lits_of(s, 1), (std::vector<int>{1, -2, 3}));
    EXPECT_EQ(s.clause_lit[1][3].code, 0u);
    EXPECT_EQ(s.total_soft_weight, 4);
    ASSERT_EQ(s.unit_clause_count, 1);
    EXPECT_EQ(s.unit_clause[0].var_num, 2);
    EXPECT_EQ(s.unit_clause[0].clause_num, 0);
    EXPECT_TRUE(s.unit_clause[0].sense);
    EXPECT_EQ(s.var_lit_count[1], 1);
    EXPECT_EQ(s.var_lit_count[2], 2);
    EXPECT_EQ(s.var_lit_count[3], 1);
    EXPECT_EQ(s.var_lit[2][0].clause_num(), 0);
    EXPECT_TRUE(s.var_lit[2][0].sense());
    EXPECT_EQ(s.var_lit[2][1].clause_num(), 1);
    EXPECT_FALSE(s.var_lit[2][1].sense());
    EXPECT_EQ(s.var_lit[2][2].clause_num(), -1);
    EXPECT_EQ(s.best_soln_feasible, 0);
    EXPECT_EQ(s.opt_unsat_weight, 5);
}

TEST(Reader, LayoutVariantsReadTheSameInstance) {
    const std::string plain = "p w 3 2 10\n10 1 2 0\n4 2 1 -2 3 0\n";
    const struct {
        const char *name;
        std::string text;
    } variants[] = {
        {"preamble of non-comment lines", "hello\n  p not a header\nxyz\np w 3 2 10\n10 1 2 0\n4 2 1 -2 3 0\n"},
        {"comments between clauses", "p w 3 2 10\nc one\n10 1 2 0\nc two\n4 2 1 -2 3 0\nc end"},
        {"crlf line ends", "p w 3 2 10\r\n10 1 2 0\r\n4 2 1 -2 3 0\r\n"},
        {"blank lines after header", "p w 3 2 10\n\n   \n10 1 2 0\n\t\r\n4 2 1 -2 3 0\n\n"},
        {"tabs and extra blanks", "p\tw   3 2 10\n  10\t1  2 0\n4 2 1   -2\t3 0"},
        {"text after fifth header field and after 0", "p w 3 2 10 extra words\n10 1 2 0 9 9\n4 2 1 -2 3 0 junk\n"},
        {"long header words", "p a_very_long_format_word_indeed 3 2 10\n10 1 2 0\n4 2 1 -2 3 0\n"},
    };
    Kestrum ref;
    ASSERT_TRUE(load_text(ref, plain));
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        Kestrum s;
        ASSERT_TRUE(load_text(s, v.text)) << s.error_message;
        ASSERT_EQ(s.num_clauses, ref.num_clauses);
        for (int c = 0; c < s.num_clauses; ++c) {
            EXPECT_EQ(lits_of(s, c), lits_of(ref, c));
            EXPECT_EQ(s.org_clause_weight[c], ref.org_clause_weight[c]);
            EXPECT_EQ(s.clause_true_lit_thres[c], ref.clause_true_lit_thres[c]);
        }
        EXPECT_EQ(s.total_soft_weight, ref.total_soft_weight);
    }
}

TEST(Reader, ClauseContentRules) {
    Kestrum s;
    // Blank-then-c is a clause line only if it parses, so it is refused; here the clause lines test
    // weights above the top (soft), repeats and x with -x (kept), and a one-literal clause with
    // threshold 2 (still a unit clause).
    ASSERT_TRUE(load_text(s, "p w 4 4 10\n20 1 1 0\n3 2 2 2 -2 0\n10 2 4 0\n1 1 1 2 3 4 0\n")) << s.error_message;
    EXPECT_EQ(s.total_soft_weight, 24);  // 20 is above the top weight, so soft
    EXPECT_EQ(lits_of(s, 1), (std::vector<int>{2, 2, -2}));
    ASSERT_EQ(s.var_lit_count[2], 4);
    EXPECT_EQ(s.var_lit[2][0].clause_num(), 1);
    EXPECT_EQ(s.var_lit[2][1].clause_num(), 1);
    EXPECT_EQ(s.var_lit[2][2].clause_num(), 1);
    EXPECT_FALSE(s.var_lit[2][2].sense());
    EXPECT_EQ(s.var_repeated[2], 1);
    EXPECT_EQ(s.var_repeated[1], 0);
    ASSERT_EQ(s.unit_clause_count, 2);
    EXPECT_EQ(s.unit_clause[1].clause_num, 2);

    Kestrum t;
    EXPECT_FALSE(load_text(t, "p w 3 1 10\n c 1 1 0\n"));  // not a comment: the c is not in column 1
    EXPECT_EQ(t.error_message, std::string("c error: ") + t.error_message.substr(9));
    EXPECT_NE(t.error_message.find(":2: weight \"c\" is not an integer"), std::string::npos) << t.error_message;
}

TEST(Reader, ClauseLongerThanVariableCountWithRepeats) {
    std::string text = "p w 2 1 10\n1 30";
    for (int i = 0; i < 40; ++i) text += " 1";
    text += " 0\n";
    Kestrum s;
    ASSERT_TRUE(load_text(s, text)) << s.error_message;
    EXPECT_EQ(s.clause_lit_count[0], 40);
    EXPECT_EQ(s.var_lit_count[1], 40);
    EXPECT_EQ(s.var_lit_count[2], 0);
    EXPECT_EQ(s.var_lit[2][0].clause_num(), -1);
    EXPECT_TRUE(neighbors_of(s, 1).empty());
}

// Occurrence lists of instances large enough to be filled bucket by bucket: evenly spread
// occurrences, one variable in every clause (a list longer than any bucket, and buckets of
// uneven size), repeats within clauses, and variables so sparse that a bucket spans the most
// variables it may. Each list must hold its variable's occurrences in clause order, as a walk of
// the clauses meets them.
TEST(Reader, OccurrenceListsOfLargeInstancesAreInClauseOrder) {
    const struct {
        const char *name;
        int vars, clauses, length, hub, repeat_every;
    } cases[] = {
        {"even", 30000, 40000, 3, 0, 0},
        {"hub in every clause", 30000, 150000, 2, 777, 0},
        {"few variables, repeats", 500, 30000, 4, 0, 7},
        {"hub and repeats", 20000, 50000, 2, 5, 3},
        // Most variables unused, so a bucket spans the most variables it may, with and without a hub.
        {"sparse", 300000, 20000, 3, 0, 0},
        {"sparse with a hub", 300000, 150000, 1, 7, 0},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        unsigned long long r = 12345;
        auto next = [&](int n) {
            r = r * 6364136223846793005ULL + 1442695040888963407ULL;
            return (int)((r >> 33) % (unsigned long long)n) + 1;
        };
        std::string text = "p w " + std::to_string(t.vars) + " " + std::to_string(t.clauses) + " 100\n";
        for (int c = 0; c < t.clauses; ++c) {
            text += "1 1";
            int first = 0;
            for (int j = 0; j < t.length; ++j) {
                int v = next(t.vars);
                if (j == 0) first = v;
                text += " " + std::to_string(next(2) == 1 ? v : -v);
            }
            if (t.hub) text += " " + std::to_string(t.hub);
            if (t.repeat_every && c % t.repeat_every == 0) text += " " + std::to_string(-first);
            text += " 0\n";
        }
        Kestrum s;
        ASSERT_TRUE(load_text(s, text)) << s.error_message;
        std::vector<std::vector<int>> expect(t.vars + 1);
        std::vector<char> repeated(t.vars + 1, 0);
        for (int c = 0; c < s.num_clauses; ++c)
            for (const Lit_entry *p = s.clause_lit[c]; p->var_num(); ++p) {
                auto &l = expect[p->var_num()];
                if (!l.empty() && l.back() >> 1 == c) repeated[p->var_num()] = 1;
                l.push_back(c << 1 | (int)p->sense());
            }
        int wrong = 0;
        for (int v = 1; v <= t.vars && wrong < 5; ++v) {
            std::vector<int> got;
            for (const Occurrence *p = s.var_lit[v]; p->clause_num() >= 0; ++p)
                got.push_back(p->clause_num() << 1 | (int)p->sense());
            if (got != expect[v] || s.var_lit_count[v] != (int)expect[v].size() || s.var_repeated[v] != repeated[v]) {
                ADD_FAILURE() << "variable " << v << ": list of " << got.size() << ", expected " << expect[v].size()
                              << ", repeated " << (int)s.var_repeated[v];
                ++wrong;
            }
            if (s.var_lit[v][s.var_lit_count[v]].clause_num() != -1) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Reader, NoClausesAtAll) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p w 2 0 5\n")) << s.error_message;
    EXPECT_EQ(s.num_clauses, 0);
    EXPECT_EQ(s.total_soft_weight, 0);
    EXPECT_EQ(s.opt_unsat_weight, 1);
}

TEST(Neighbours, FirstEncounterOrderAndSymmetry) {
    Kestrum s;
    ASSERT_TRUE(load_text(s, "p w 6 4 10\n1 1 1 2 0\n1 1 3 -1 2 4 0\n1 1 5 0\n1 1 6 -6 0\n"));
    EXPECT_EQ(neighbors_of(s, 1), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(neighbors_of(s, 2), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(neighbors_of(s, 3), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(neighbors_of(s, 4), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(neighbors_of(s, 5).empty());  // only in a unit clause
    EXPECT_TRUE(neighbors_of(s, 6).empty());  // only with itself
    for (int v = 1; v <= s.num_vars; ++v) EXPECT_EQ(s.neighbor_flag[v], 0);
}

// The neighbour lists follow each clause as read even after the decimation has reordered the
// clause lists: short clauses (repeats, both signs, equal literals) and long ones, with the
// lists reordered in several ways before any neighbour list is built.
TEST(Neighbours, OrderAsReadSurvivesReorderedClauseLists) {
    const int vars = 30, clauses = 400;
    unsigned long long r = 99;
    auto next = [&](int n) {
        r = r * 6364136223846793005ULL + 1442695040888963407ULL;
        return (int)((r >> 33) % (unsigned long long)n) + 1;
    };
    std::string text = "p w " + std::to_string(vars) + " " + std::to_string(clauses) + " 100\n";
    std::vector<std::vector<int>> as_read(clauses);
    for (int c = 0; c < clauses; ++c) {
        int length = next(7);
        text += "1 1";
        for (int j = 0; j < length; ++j) {
            // A small range of variables for some clauses, so that repeats and x with -x occur.
            int v = next(c % 3 == 0 ? 3 : vars), l = next(2) == 1 ? v : -v;
            as_read[c].push_back(v);
            text += " " + std::to_string(l);
        }
        text += " 0\n";
    }
    std::vector<std::vector<int>> expect(vars + 1);
    for (int v = 1; v <= vars; ++v) {
        std::vector<char> seen(vars + 1, 0);
        seen[v] = 1;
        for (int c = 0; c < clauses; ++c) {
            bool has = false;
            for (int u : as_read[c]) has = has || u == v;
            if (!has) continue;
            for (int u : as_read[c])
                if (!seen[u]) seen[u] = 1, expect[v].push_back(u);
        }
    }
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        Kestrum s;
        ASSERT_TRUE(load_text(s, text)) << s.error_message;
        for (int c = 0; c < clauses; ++c) {
            Lit_entry *l = s.clause_lit[c];
            int n = s.clause_lit_count[c];
            if (way == 0) std::reverse(l, l + n);
            if (way == 1 && n > 1) std::rotate(l, l + 1, l + n);
            if (way == 2) std::sort(l, l + n, [](Lit_entry a, Lit_entry b) { return a.code > b.code; });
        }
        for (int v = 1; v <= vars; ++v) EXPECT_EQ(neighbors_of(s, v), expect[v]) << "variable " << v;
    }
}

TEST(CutOff, ConvertsLikeFormattedStreamInput) {
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"60", 60}, {"  30", 30}, {"+30", 30}, {"60.5", 60}, {"10s", 10}, {"abc", 0}, {"-5", -5},
        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"", 0}, {"   ", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(convert_cutoff(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
