// The converter: OPB normalisation, error positions, the spool's file path, and a round trip that
// compares every assignment's meaning in the original file with its cost in the converted one,
// as the solver's reader sees it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "convert.h"
#include "pms.h"

namespace {

// The result of one conversion run, kept by value so that it outlives the converter that made it.
// When ok is false after a failed read, text stays empty and error holds the message.
struct Converted {
    bool ok;
    std::string text;   // the whole output
    std::string error;
    Format_stats stats;
};

// Runs reading and writing under the fixed name "in", which is why the expected messages start
// with "in:". Error and stats are copied after the read and before the write, so the tables of
// expected messages cover errors found while reading.
Converted convert(const std::string &input, Convert_options opt = Convert_options()) {
    Converter conv("in", opt);
    Converted r;
    r.ok = conv.read_text(input);
    r.error = conv.error;
    r.stats = conv.stats;
    if (r.ok) {
        Convert_writer w;
        w.text = &r.text;
        r.ok = conv.write(w, "in");
    }
    return r;
}

// The clause lines of a converted instance, after its header.
std::string clause_lines(const std::string &text) {
    // The search text starts with a newline, so the header must have at least one line before it.
    // The position found is that newline; the second search starts one past it, or it would find
    // the same newline again instead of the header's end.
    size_t at = text.find("\np kestrum ");
    at = text.find('\n', at + 1);
    return text.substr(at + 1);
}

// Binary mode keeps the bytes as they are. Opening truncates the file, so one name can serve many
// rounds, and the stream's destructor flushes and closes it before the function returns, so a
// reader may open it at once.
void write_text_file(const char *path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string header_line(const std::string &text) {
    size_t at = text.find("\np kestrum ") + 1;
    return text.substr(at, text.find('\n', at) - at);
}

TEST(ConvertOpb, NormalisesEachKindOfConstraint) {
    // No objective: the top weight is 1, so every hard clause line starts "1 THRESHOLD".
    const struct {
        // Expected lines read weight, threshold, literals, 0. Example: +2 x1 -1 x2 >= 1 becomes 2
        // x1 + ~x2 >= 2, because -x2 equals ~x2 - 1; the coefficient 2 is written as x1 twice,
        // giving "1 2 1 1 -2 0".
        const char *name;
        const char *opb;
        const char *clauses;
        // Counts directions rather than statements: x1 + x2 = 0 splits into >= 0, which always
        // holds and is dropped, and <= 0, which stays as two negated literals with threshold 2.
        // Hence one clause line and a count of 1.
        long long trivial;
    } cases[] = {
        {"plain", "+1 x1 +1 x2 >= 1 ;", "1 1 1 2 0\n", 0},
        {"negative coefficient turns the literal and raises the bound", "+2 x1 -1 x2 >= 1 ;", "1 2 1 1 -2 0\n", 0},
        {"negative coefficient on a negated literal", "-1 ~x1 +1 x2 >= 0 ;", "1 1 1 2 0\n", 0},
        {"<= is >= over the negated literals", "+1 x1 +1 x2 +1 x3 <= 1 ;", "1 2 -1 -2 -3 0\n", 0},
        {"= gives both directions", "+1 x1 +1 x2 = 1 ;", "1 1 1 2 0\n1 1 -1 -2 0\n", 0},
        {"= with one direction always true", "+1 x1 +1 x2 = 0 ;", "1 2 -1 -2 0\n", 1},
        {"coefficients repeat their literal", "+3 x1 +2 x2 +1 x3 >= 4 ;", "1 4 1 1 1 2 2 3 0\n", 0},
        {"a coefficient above the bound counts as the bound", "+5 x1 +1 x2 >= 2 ;", "1 2 1 1 2 0\n", 0},
        {"bound 0 always holds", "+1 x1 >= 0 ;", "", 1},
        {"bound at most 0 after normalisation", "-1 x1 >= -1 ;", "", 1},
        {"<= its own sum always holds", "+1 x1 +2 x2 <= 3 ;", "", 1},
        {"impossible bound kept as it is", "+1 x1 +1 x2 >= 3 ;", "1 3 1 2 0\n", 0},
        {"impossible bound beyond 32 bits becomes sum + 1", "+1 x1 >= 5000000000 ;", "1 2 1 0\n", 0},
        {"zero coefficient dropped", "0 x1 +1 x2 >= 1 ;", "1 1 2 0\n", 0},
        {"repeated variable passes through", "+1 x1 +1 ~x1 >= 1 ;", "1 1 1 -1 0\n", 0},
        {"statement over several lines", "+1 x1\n+1\nx2 >=\n1\n;", "1 1 1 2 0\n", 0},
        {"operators and ; written without blanks", "+1 x1 +1 x2>=1;", "1 1 1 2 0\n", 0},
        {"carriage returns before the line ends", "+1 x1\r\n+1 x2 >= 1 ;\r", "1 1 1 2 0\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The declared count of 3 covers each case's variables. It affects only the header, which
        // clause_lines cuts off, so the cases need not state it.
        Converted r = convert(std::string("* #variable= 3\n") + c.opb + "\n");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(clause_lines(r.text), c.clauses);
        EXPECT_EQ(r.stats.dropped_trivial, c.trivial);
        EXPECT_EQ(r.stats.format, Input_format::opb);
    }
}

TEST(ConvertOpb, ObjectiveBecomesSoftUnitsWithOffset) {
    Converted r = convert("* #variable= 4\nmin: +2 x1 -3 ~x2 +0 x3 -1 x4 ;\n+1 x1 +1 x2 >= 1 ;\n");
    ASSERT_TRUE(r.ok) << r.error;
    // +2 x1 costs 2 when x1 holds: (~x1) of weight 2. -3 ~x2 equals -3 + 3 x2: (~x2) of weight 3,
    // violated exactly when x2 holds, and -3 in the offset; likewise -1 x4.
    EXPECT_EQ(clause_lines(r.text), "2 1 -1 0\n3 1 -2 0\n1 1 4 0\n7 1 1 2 0\n");
    // Three soft clauses and one constraint make 4 clauses. The soft weights 2 + 3 + 1 sum to 6,
    // so the top is 7, one more than all soft clauses together; the zero term on x3 yields no
    // clause.
    EXPECT_EQ(header_line(r.text), "p kestrum 4 4 7");
    // The constants -3 and -1 add up to -4. The value is compared as text so that a failure shows
    // a readable number.
    EXPECT_EQ(int128_text(r.stats.offset), "-4");
    EXPECT_NE(r.text.find("c offset: -4 (original objective = solver cost + offset)\n"), std::string::npos);
}

TEST(ConvertDimacs, TopWeightAndVariableCount) {
    const struct {
        // Header fields are variables, clauses and top weight. In the raised case the hard clause
        // of weight 5 is left out of the sum: the soft weights 4 + 4 give 8, so the top becomes 9.
        // Without an input top, 50 + 60 gives 111.
        const char *name;
        const char *input;
        const char *header;
    } cases[] = {
        {"input top larger than the soft sum is kept", "p wcnf 4 2 100\n100 1 0\n3 -2 0\n", "p kestrum 4 2 100"},
        {"input top too small is raised to soft sum + 1", "p wcnf 2 3 5\n5 1 0\n4 2 0\n4 -2 0\n", "p kestrum 2 3 9"},
        {"no top: all soft", "p wcnf 2 2\n50 1 0\n60 -1 0\n", "p kestrum 2 2 111"},
        {"cnf: weight 1 each", "p cnf 5 2\n1 0\n2 0\n", "p kestrum 5 2 3"},
        {"cnf with carriage returns", "p cnf 5 2\r\n1 0\r\n2 0\r\n", "p kestrum 5 2 3"},
        {"no header: variables up to the largest met", "h 1 0\n2 -7 0\n", "p kestrum 7 2 3"},
        {"OPB: declared count beyond the largest variable", "* #variable= 9\n+1 x2 >= 1 ;\n", "p kestrum 9 1 1"},
        {"OPB: largest variable beyond the declared count", "* #variable= 1\n+1 x2 >= 1 ;\n", "p kestrum 2 1 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Converted r = convert(c.input);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(header_line(r.text), c.header);
    }
}

TEST(ConvertErrors, NameFileLineAndRule) {
    const struct {
        const char *input;
        // The whole message is compared, so rewording one in the converter means changing it here
        // too.
        const char *message;
    } cases[] = {
        {"", "in:1: no header, clause or constraint in the file"},
        {"c only\nc comments\n", "in:3: no header, clause or constraint in the file"},
        {"p maxsat 2 1 5\n", "in:1: file ends after 0 clause lines, the header declares 1"},
        {"p wcnf 2\n", "in:1: header p wcnf lacks the variable and clause counts"},
        {"p cnf 2 1 7\n1 0\n", "in:1: header has more fields than p cnf takes"},
        {"p wcnf 2 1 0\n1 1 0\n", "in:1: top weight 0 below 1"},
        {"p wcnf -2 1 5\n", "in:1: negative variable count -2"},
        {"p wcnf 2147483640 1 5\n", "in:1: variable count 2147483640 beyond the solver's limit of 2147483637"},
        {"p wcnf 2 1 5\n5 1 3 0\n", "in:2: literal 3 outside 1..2"},
        {"p wcnf 2 1 5\n5 1\n-3 0\n", "in:3: literal -3 outside 1..2"},
        {"p wcnf 2 1 5\n-5 1 0\n", "in:2: negative weight -5"},
        {"p wcnf 2 1 5\n5.5 1 0\n", "in:2: weight \"5.5\" is not an integer"},
        {"p wcnf 2 1 5\n5 1 2", "in:2: clause has no terminating 0"},
        {"p wcnf 2 1 5\n5 0\n", "in:2: empty hard clause: no assignment satisfies it"},
        {"p wcnf 2 1 5\n1 1 0\nc\n1 2 0\n", "in:4: more clauses than the header declares (1)"},
        {"p wcnf 2 3 5\n1 1 0\n1 2 0\n", "in:4: file ends after 2 clauses, the header declares 3"},
        {"p cnf 1 1\n1 0\np cnf 1 1\n1 0\n", "in:3: a second header line"},
        {"p cnf 2 1\n1 a 0\n", "in:2: literal \"a\" is not an integer"},
        {"p wcnf 13 1 5\n1 1-2 0\n", "in:2: literal \"1-2\" is not an integer"},
        {"p wcnf 13 1 5\n1+2 1 0\n", "in:2: weight \"1+2\" is not an integer"},
        {"p wcnf 2 2 9223372036854775807\n9223372036854775000 1 0\n1000 2 0\n",
         "in:3: soft weights sum beyond the 64-bit range"},
        {"h 1 0\np wcnf 1 1 1\n", "in:2: header line in a file whose clauses have no header"},
        {"h 1 0\n3x 1 0\n", "in:2: weight \"3x\" is not an integer"},
        {"h 1 0\nh 0\n", "in:2: empty hard clause: no assignment satisfies it"},
        {"h 1 0\n1 2147483640 0\n", "in:2: literal 2147483640 outside 1..2147483637"},
        {"h 1 0\n1 -1111111111111111111111111111111 0\n", "in:2: literal -11111111111111111111111... (32 characters) is too long"},
        {"+1 x1 x2 >= 1 ;\n", "in:1: product x1 x2: non-linear terms are not supported"},
        {"min: +1 x1 ;\n+1 x1\n +1 x3 ~x4 >= 1;\n", "in:3: product x3 ~x4: non-linear terms are not supported"},
        {"+20000000 x1 +20000000 x2 >= 20000000 ;\n",
         "in:1: constraint expands to 40000000 literals, more than the limit of 10000000"},
        {"+1 x1 >= 1\n", "in:2: file ends after the bound, expected ;"},
        {"+1 x1 > 1 ;\n", "in:1: operator \">\" is not one of >=, <=, ="},
        {"+1 y1 >= 1 ;\n", "in:1: \"y1\" is not a coefficient, a variable or an operator"},
        {"+1 x0 >= 1 ;\n", "in:1: variable x0 outside 1..2147483637"},
        {"+1 x1 +2 >= 1 ;\n", "in:1: coefficient 2 is not followed by a variable"},
        {"max: +1 x1 ;\n", "in:1: max: objectives are not supported; negate the coefficients and use min:"},
        {"min: +1 x1 ;\nmin: +1 x2 ;\n", "in:2: a second objective"},
        {"min: +1 x1 >= 1 ;\n", "in:1: \">=\" in the objective, expected a term or ;"},
        {">= 1 ;\n", "in:1: constraint without literals and bound 1 can never hold: the instance has no feasible assignment"},
        {"+99999999999999999999 x1 >= 1 ;\n", "in:1: integer +99999999999999999999 outside the 64-bit range"},
        {"min: +9223372036854775807 x1 ;\n",
         "in:1: soft weight 9223372036854775807 above the solver's limit of 9223372036854775806 (2^63 - 2): hard "
         "clauses weigh more than all soft ones"},
        {"h 1 0\n9223372036854775807 1 0\n",
         "in:2: soft weight 9223372036854775807 above the solver's limit of 9223372036854775806 (2^63 - 2): hard "
         "clauses weigh more than all soft ones"},
        {"min: +9223372036854775806 x1 +1 x2 ;\n", "in:1: soft weights sum beyond the 64-bit range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Converted r = convert(c.input);
        // A non-fatal check, so that the message is still compared and the remaining inputs still
        // run after a mismatch.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
    }
}

// A mixed instance large enough that the spool, read back in blocks of a few bytes, has hard
// marks on every block boundary.
TEST(ConvertSpool, FileSpoolAndTinyBlocksGiveTheSameText) {
    // Every third generated line is a hard clause of two literals and the others are soft unit
    // clauses, in the format without a header. Hard and soft entries are thus interleaved
    // throughout.
    std::ostringstream in;
    in << "h 1 2 0\n";
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) in << "h " << (i % 40 + 1) << " -" << (i % 17 + 1) << " 0\n";
        else in << (i % 9 + 1) << " " << (i % 23 + 1) << " 0\n";
    }
    Converted reference = convert(in.str());
    ASSERT_TRUE(reference.ok) << reference.error;

    // This must be a writable array: mkstemp replaces the six X characters in place, and unlink
    // later needs the resulting name.
    char name[] = "/tmp/kestrum-convert-test-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, in.str().data(), in.str().size()), (ssize_t)in.str().size());
    // A block of 1 puts a boundary after every byte, 7 makes the boundaries drift across the
    // entries, and 4096 is an ordinary size.
    for (size_t block : {1, 7, 4096}) {
        SCOPED_TRACE(block);
        Convert_options opt;
        // Allowing no memory pushes the spool onto its file path, which is what this test is
        // about.
        opt.spool_memory = 0;
        opt.block = block;
        // The descriptor's offset is at the end after the write above and moves again with each
        // read, so every round has to rewind or it would read nothing.
        lseek(fd, 0, SEEK_SET);
        Converter conv("in", opt);
        ASSERT_TRUE(conv.read_fd(fd)) << conv.error;
        std::string text;
        Convert_writer w;
        w.text = &text;
        ASSERT_TRUE(conv.write(w, "in")) << conv.error;
        // The entire output is compared, comment lines included; both runs pass the same name
        // "in", so the name cannot cause a difference.
        EXPECT_EQ(text, reference.text);
    }
    close(fd);
    unlink(name);
}

// ---------------------------------------------------------------- round trip

// The meaning of an original problem: for an assignment, whether it is feasible, and its value.
struct Meaning {
    std::string text;
    // Takes an assignment indexed by variable number, with entry 0 unused. The second argument
    // receives the value, which is meaningful only when the function returns true: an infeasible
    // assignment may leave it partly summed or untouched.
    std::function<bool(const std::vector<int> &, __int128 &)> value;
};

bool lit_true(int l, const std::vector<int> &x) { return l > 0 ? x[l] == 1 : x[-l] == 0; }

// An empty clause is false under every assignment, so an empty soft clause adds its weight to
// every value.
bool clause_true(const std::vector<int> &c, const std::vector<int> &x) {
    for (int l : c)
        if (lit_true(l, x)) return true;
    return false;
}

// Lengths run from 0 to max_len, and a variable may recur with either sign. nv must be at least 1
// because it is used as a modulus.
std::vector<int> random_clause(std::mt19937 &rng, int nv, int max_len) {
    std::vector<int> c(rng() % (max_len + 1));
    for (int &l : c) l = (int)(rng() % nv + 1) * (rng() % 2 ? 1 : -1);
    return c;
}

// kind: 0 classic WCNF with top, 1 WCNF without top, 2 WCNF without header, 3 CNF.
Meaning random_dimacs(std::mt19937 &rng, int kind, int nv) {
    int nc = 1 + rng() % 8;
    long long top = 3 + rng() % 10;
    struct Clause {
        long long w;
        bool hard;
        std::vector<int> lits;
    };
    std::vector<Clause> clauses;
    std::ostringstream os;
    os << "c random\n";
    if (kind == 0) os << "p wcnf " << nv << " " << nc << " " << top << "\n";
    if (kind == 1) os << "p wcnf " << nv << " " << nc << "\n";
    if (kind == 3) os << "p cnf " << nv << " " << nc << "\n";
    for (int i = 0; i < nc; ++i) {
        Clause c;
        c.lits = random_clause(rng, nv, 4);
        c.hard = false;
        c.w = 1;
        // With a top of 5 the weights run from 0 to 8, and 5 to 8 are hard: in this format a
        // weight above the top is hard as well, not only one equal to it.
        if (kind == 0) c.w = rng() % (top + 4), c.hard = c.w >= top;
        if (kind == 1) c.w = rng() % 6;
        if (kind == 2) c.hard = rng() % 3 == 0, c.w = rng() % 6;
        // The converter refuses an empty hard clause with a message the round trip does not
        // accept, so such a clause is given the literal x1 before it is printed.
        if (c.hard && c.lits.empty()) c.lits.push_back(1);
        if (kind == 2 && c.hard) os << "h";
        else if (kind != 3) os << c.w;
        for (int l : c.lits) os << " " << l;
        os << (rng() % 4 ? " 0\n" : "\n 0\n");  // some clauses run over two lines
        clauses.push_back(c);
    }
    Meaning m;
    m.text = os.str();
    // The clauses are captured by copy because the function object outlives this call. A violated
    // hard clause ends the sum early.
    m.value = [clauses](const std::vector<int> &x, __int128 &value) {
        value = 0;
        for (const Clause &c : clauses) {
            if (clause_true(c.lits, x)) continue;
            if (c.hard) return false;
            value += c.w;
        }
        return true;
    };
    return m;
}

Meaning random_opb(std::mt19937 &rng, int nv) {
    struct Term {
        long long a;
        int l;
    };
    struct Constraint {
        std::vector<Term> terms;
        int rel;  // 0 >=, 1 <=, 2 =
        long long b;
    };
    // Draws the terms and prints them in the same step, so the text and the list evaluated later
    // cannot disagree. Coefficients run from -4 to 4, zero included, and variables may repeat.
    auto terms = [&](int max_len, std::ostringstream &os) {
        std::vector<Term> t(rng() % (max_len + 1));
        for (Term &x : t) {
            x.a = (long long)(rng() % 9) - 4;
            x.l = (int)(rng() % nv + 1) * (rng() % 2 ? 1 : -1);
            os << (x.a >= 0 ? " +" : " ") << x.a << (x.l > 0 ? " x" : " ~x") << (x.l > 0 ? x.l : -x.l);
        }
        return t;
    };
    std::ostringstream os;
    // The constraint count is a fixed 9 although at most three constraints follow, so these files
    // also depend on the converter not enforcing it.
    os << "* #variable= " << nv << " #constraint= 9\n";
    os << "min:";
    std::vector<Term> objective = terms(4, os);
    os << " ;\n";
    std::vector<Constraint> constraints(rng() % 4);
    for (Constraint &c : constraints) {
        c.terms = terms(4, os);
        // A constraint with no terms gets +1 x1 in both the list and the text. One whose terms all
        // have coefficient 0 can still occur, and with a bound such as >= 3 it leads to the
        // refusal handled in the round trip.
        if (c.terms.empty()) c.terms.push_back({1, 1}), os << " +1 x1";
        c.rel = rng() % 3;
        c.b = (long long)(rng() % 11) - 4;
        os << (c.rel == 0 ? " >= " : c.rel == 1 ? " <= " : " = ") << c.b << " ;\n";
    }
    Meaning m;
    m.text = os.str();
    m.value = [objective, constraints](const std::vector<int> &x, __int128 &value) {
        auto sum = [&](const std::vector<Term> &t) {
            long long s = 0;
            for (const Term &u : t) s += u.a * (lit_true(u.l, x) ? 1 : 0);
            return s;
        };
        for (const Constraint &c : constraints) {
            long long s = sum(c.terms);
            // Relations are tested on the original sums, with no normalisation, so this check
            // shares no step with the converter it judges.
            if ((c.rel == 0 && s < c.b) || (c.rel == 1 && s > c.b) || (c.rel == 2 && s != c.b)) return false;
        }
        value = sum(objective);
        return true;
    };
    return m;
}

// The converted instance read by the solver's reader, evaluated by the checker's rule.
bool converted_cost(const Kestrum &s, const std::vector<int> &x, __int128 &cost) {
    cost = 0;
    bool feasible = true;
    for (int c = 0; c < s.num_clauses; ++c) {
        int t = 0;
        // Each occurrence is counted, so a literal written three times contributes 3 when true;
        // this is how coefficients carry their weight in the converted file.
        for (int j = 0; j < s.clause_lit_count[c]; ++j) t += x[s.clause_lit[c][j].var_num()] == (int)s.clause_lit[c][j].sense();
        int k = s.clause_true_lit_thres[c];
        if (t >= k) continue;
        long long w = s.org_clause_weight[c];
        // Hard means exactly equal to the top. A hard violation only clears the flag; the soft
        // costs are still summed.
        if (w == s.top_clause_weight) feasible = false;
        else cost += (__int128)(k - t) * (w / k + (w % k != 0));
    }
    return feasible;
}

TEST(ConvertRoundTrip, EveryAssignmentKeepsItsFeasibilityAndValue) {
    // The fixed seed gives the same instances on every run of the test.
    std::mt19937 rng(20240607);
    char name[] = "/tmp/kestrum-roundtrip-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the reserved name is needed, since the writer and the solver's reader both open the
    // file by path.
    close(fd);
    for (int round = 0; round < 400; ++round) {
        // The 400 rounds give 80 of each kind, OPB being kind 4. With at most 6 variables there
        // are at most 64 assignments, few enough to try them all.
        int kind = round % 5, nv = 1 + rng() % 6;
        Meaning m = kind == 4 ? random_opb(rng, nv) : random_dimacs(rng, kind, nv);
        SCOPED_TRACE(m.text);
        Converted r = convert(m.text);
        std::vector<int> x(nv + 1);
        if (!r.ok) {
            // The one refusal random input can meet: a constraint left without literals that can
            // never hold, so the original has no feasible assignment either.
            ASSERT_NE(r.error.find("can never hold"), std::string::npos) << r.error;
            for (int bits = 0; bits < (1 << nv); ++bits) {
                // Bit v - 1 of the counter is the value of variable v: 5 is binary 101, so x1 and
                // x3 are true and x2 is false.
                for (int v = 1; v <= nv; ++v) x[v] = bits >> (v - 1) & 1;
                __int128 value;
                ASSERT_FALSE(m.value(x, value));
            }
            continue;
        }
        write_text_file(name, r.text);
        Kestrum s;
        ASSERT_TRUE(s.build_instance(name)) << s.error_message << "\n" << r.text;
        // Without a header the count is the largest variable met.
        if (kind == 2) {
            // The assignment vector still has nv + 1 entries, so it may be longer than the
            // converted instance needs; the surplus variables occur in no clause.
            ASSERT_LE(s.num_vars, nv);
        } else {
            ASSERT_EQ(s.num_vars, nv);
        }

        bool any_original = false, any_converted = false;
        __int128 best_original = 0, best_converted = 0;
        for (int bits = 0; bits < (1 << nv); ++bits) {
            for (int v = 1; v <= nv; ++v) x[v] = bits >> (v - 1) & 1;
            __int128 value = 0, cost = 0;
            bool feasible = m.value(x, value);
            // Feasibility must agree before values are compared, since neither side's value means
            // anything for an infeasible assignment.
            ASSERT_EQ(converted_cost(s, x, cost), feasible) << "assignment " << bits;
            if (!feasible) continue;
            // The sum must match for every feasible assignment, not just the best one, so an error
            // in the offset or in a single soft weight shows up with the assignment that reveals
            // it.
            ASSERT_EQ(int128_text(cost + r.stats.offset), int128_text(value)) << "assignment " << bits;
            // The flags stand in for a starting minimum: objective values can be negative, so 0
            // would not serve as one.
            if (!any_original || value < best_original) best_original = value;
            if (!any_converted || cost < best_converted) best_converted = cost;
            any_original = any_converted = true;
        }
        // Without a feasible assignment there is no minimum, and the zeros set at the start must
        // not be compared with the offset added.
        if (any_original) {
            EXPECT_EQ(int128_text(best_converted + r.stats.offset), int128_text(best_original));
        }
    }
    unlink(name);
}

}  // namespace
