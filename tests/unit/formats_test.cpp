// read_problem: every format read straight into the instance gives, array by array, the instance
// that the solver's own reader builds from kestrum-convert's output of the same file; the problem
// summary; the format decided by the content.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "convert.h"
#include "pms.h"
#include "report.h"
#include "read.h"
#include "temp_file.h"

namespace {

// Runs the text through the converter in memory and returns the native text that the solver's own
// reader accepts. The checks are EXPECT rather than ASSERT because the function returns a value,
// so a failure is recorded with the converter's message and whatever was written is still
// returned.
std::string converted(const std::string &text) {
    Converter conv("in", Convert_options());
    EXPECT_TRUE(conv.read_text(text)) << conv.error;
    std::string out;
    // With text set, the writer's output is collected in the string, so no output file is needed.
    Convert_writer w;
    w.text = &out;
    EXPECT_TRUE(conv.write(w, "in")) << conv.error;
    return out;
}

// Leading zeros leave a number's value alone but make its token 5000 characters longer. This has
// to stay above problems: both are initialised at run time, in the order they are defined, and the
// last entry there is built from it.
const std::string padding(5000, '0');

// Inputs that must all be readable, each with irregular layout its format allows, such as a clause
// running over a line end or comments before the data. In the last one the zeros vanish on
// reading: the top weight is 9, the first clause has weight 5 and literal 2, and the second has
// weight 9 and literal -1.
const struct {
    const char *name;
    std::string text;
} problems[] = {
    {"classic wcnf with top", "c x\np wcnf 4 5 10\n10 1 -2 0\n3 2 3 0\n0 1 0\n10 4 -4 1 0\n7 -1 -3 0\n"},
    {"classic wcnf without top", "p wcnf 3 3\n5 1 2 0\n1 -2\n 3 0\n2 0\n"},
    {"wcnf 2022 without header", "c y\nh 1 2 0\n4 -1 0\nh -2 3 0\n0 3 0\n2 2 -3 0\n"},
    {"cnf", "p cnf 3 3\n1 -2 0\n2 3 0 -1\n0\n%\n0\n"},
    {"opb, every kind of term",
     "* #variable= 5 #constraint= 4\nmin: +2 x1 -3 ~x2 +1*x4 7 ;\n+1 x1 +2 x2 >= 2 ;\n+1*x1 +1*x3 >= +1;\n"
     "2 ~x3 -1 x4 <= 1 ;\n+1 x4 +1 x5 = 1 ;\n"},
    {"tokens longer than any buffer", "p wcnf 2 2 " + padding + "9\n" + padding + "5 2 0\n9 -" + padding + "1 0\n"},
};

// The reference takes the long way, through the converter and build_instance, and is built once
// per problem. The direct reading is then repeated for many block sizes, and each result must
// equal that same reference.
TEST(ReadProblem, BuildsTheInstanceTheConverterWrites) {
    for (const auto &p : problems) {
        SCOPED_TRACE(p.name);
        Temp_file original(p.text), native(converted(p.text));
        Kestrum reference;
        ASSERT_TRUE(reference.build_instance(native.path.c_str())) << reference.error_message;
        // Sizes 1 to 40 put block boundaries at many places inside tokens and line ends; 41 stands
        // in for one last pass at the default size. The loop ends only because DEFAULT_BLOCK is at
        // least 41: a smaller value would bring the counter back to 41 again and again.
        for (size_t block = 1; block <= 41; ++block) {
            if (block == 41) block = Byte_source::DEFAULT_BLOCK;
            Kestrum s;
            // This has to be set before read_problem, which does the reading.
            s.read_block_size = block;
            Problem_info info;
            Read_error err;
            ASSERT_TRUE(read_problem(s, original.path.c_str(), Input_format::automatic, info, err)) << err.text;
            EXPECT_EQ(instance_dump(s), instance_dump(reference)) << "block " << block;
        }
    }
}

// Each row gives a small file and the counts expected from it, covering the three formats that
// automatic detection can pick here besides the native one.
TEST(ReadProblem, SummaryOfTheProblem) {
    const struct {
        const char *text;
        Input_format format;
        // A header's count stands even when fewer variables occur: "p cnf 4 1" with only 1 and 2
        // in use gives 4. Without a header the largest variable counts, so a lone -5 gives 5.
        int vars;
        // The first three are compared with info, while over is compared with the solver's own
        // soft_over_threshold(). A weight equal to its threshold does not count there: the plain
        // CNF clause is soft with weight 1 and threshold 1, which gives 0.
        long long hard, soft, offset, over;
        int max_threshold;
    } cases[] = {
        // The empty soft clause of weight 4 goes to the offset; weights 3 and 5 exceed threshold 1.
        {"p wcnf 3 4 10\n10 1 0\n3 2 0\n4 0\n5 -3 0\n", Input_format::wcnf, 3, 1, 2, 4, 2, 1},
        {"h 1 0\n1 -5 0\n", Input_format::wcnf, 5, 1, 1, 0, 0, 1},
        {"p cnf 4 1\n1 2 0\n", Input_format::cnf, 4, 0, 1, 0, 0, 1},
        // min: 2 x1 - 3 x2 + 5: soft (~x1) 2, soft (x2) 3, offset 5 - 3; constraint threshold 3.
        {"min: +2 x1 -3 x2 +5 ;\n+3 x1 +1 x3 >= 3 ;\n", Input_format::opb, 3, 1, 2, 2, 2, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Temp_file f(c.text);
        Kestrum s;
        Problem_info info;
        Read_error err;
        ASSERT_TRUE(read_problem(s, f.path.c_str(), Input_format::automatic, info, err)) << err.text;
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.original_vars, c.vars);
        EXPECT_EQ(info.hard_count, c.hard);
        EXPECT_EQ(info.soft_count, c.soft);
        EXPECT_EQ((long long)info.offset, c.offset);
        EXPECT_EQ(s.soft_over_threshold(), c.over);
        EXPECT_EQ(info.max_threshold, c.max_threshold);
        // This holds for the first row too: its empty clause has weight 4, below the top weight
        // 10, so it is soft and only adds to the offset.
        EXPECT_FALSE(info.hard_empty);
    }
}

// An empty hard clause is a result, not a read error: read_problem returns true and sets
// hard_empty, but the clause pool stays null. A caller therefore has to look at hard_empty before
// it uses the instance. In the OPB text the constraint without terms sums to 0 and can never reach
// 1.
TEST(ReadProblem, EmptyHardClauseMeansUnsatisfiableWithoutAnInstance) {
    for (const char *text : {"p wcnf 2 2 5\n5 1 0\n5 0\n", "h 0\n", "+1 x1 >= 1 ;\n>= 1 ;\n"}) {
        SCOPED_TRACE(text);
        Temp_file f(text);
        Kestrum s;
        Problem_info info;
        Read_error err;
        ASSERT_TRUE(read_problem(s, f.path.c_str(), Input_format::automatic, info, err)) << err.text;
        EXPECT_TRUE(info.hard_empty);
        EXPECT_EQ(s.clause_lit_pool, nullptr);
    }
}

// Rows with automatic test the detection; the others test that an explicit request overrides it or
// is refused with a reason. The same text can do both: "2 2 1 0" under a p wcnf header is an error
// when detected as WCNF, since 2 is then a literal beyond variable 1, but is accepted as native,
// where the second number is the threshold.
TEST(ReadProblem, FormatByContentOrAsAsked) {
    const struct {
        const char *text;
        Input_format asked;
        bool ok;
        Input_format found;  // or the error when not ok
        const char *error;
    } cases[] = {
        {"c\np wcnf 1 1 2\n2 1 0\n", Input_format::automatic, true, Input_format::wcnf, ""},
        {"p cnf 1 1\n1 0\n", Input_format::automatic, true, Input_format::cnf, ""},
        // A UTF-8 byte-order mark at the start is skipped, whatever the format.
        {"\xEF\xBB\xBFp cnf 1 1\n1 0\n", Input_format::automatic, true, Input_format::cnf, ""},
        {"\xEF\xBB\xBF+1 x1 >= 1 ;\n", Input_format::automatic, true, Input_format::opb, ""},
        {"h 1 0\n", Input_format::automatic, true, Input_format::wcnf, ""},
        {"3 1 0\n", Input_format::automatic, true, Input_format::wcnf, ""},
        {"min: +1 x1 ;\n", Input_format::automatic, true, Input_format::opb, ""},
        {"+1 x1 >= 1 ;\n", Input_format::automatic, true, Input_format::opb, ""},
        {"* only a comment\n", Input_format::automatic, true, Input_format::opb, ""},
        // A "p wcnf" header means WCNF: the native format must be asked for.
        {"p wcnf 1 1 2\n2 2 1 0\n", Input_format::automatic, false, Input_format::wcnf, ":2: literal 2 outside 1..1"},
        {"p wcnf 1 1 2\n2 2 1 0\n", Input_format::native, true, Input_format::native, ""},
        // Any other header word is the native format, unless WCNF is asked for.
        {"c\np kestrum 1 1 2\n2 1 1 0\n", Input_format::automatic, true, Input_format::native, ""},
        {"p kestrum 1 1 2\n2 1 1 0\n", Input_format::wcnf, false, Input_format::wcnf,
         ":1: unknown header \"p kestrum\", expected p wcnf or p cnf"},
        {"p wcnf 1 1\n1 1 0\n", Input_format::cnf, false, Input_format::cnf,
         ":1: not a CNF file: no p cnf header before the clauses"},
        {"p cnf 1 1\n1 0\n", Input_format::wcnf, false, Input_format::wcnf, ":1: not a WCNF file: its header is p cnf"},
        {"max: +1 x1 ;\n", Input_format::opb, false, Input_format::opb,
         ":1: max: objectives are not supported; negate the coefficients and use min:"},
        {"+1 x1 x2 >= 1 ;\n", Input_format::automatic, false, Input_format::opb,
         ":1: product x1 x2: non-linear terms are not supported"},
        {"+1*x1*x2 >= 1 ;\n", Input_format::automatic, false, Input_format::opb,
         ":1: product x1 x2: non-linear terms are not supported"},
        {"+1 * ~x1 >= 1 ;\n+2* >= 1;\n", Input_format::automatic, false, Input_format::opb,
         ":2: coefficient 2 is not followed by a variable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Temp_file f(c.text);
        Kestrum s;
        Problem_info info;
        Read_error err;
        ASSERT_EQ(read_problem(s, f.path.c_str(), c.asked, info, err), c.ok) << err.text;
        // Only accepted rows have their found format compared; in refused rows that column has no
        // effect.
        if (c.ok) {
            EXPECT_EQ(info.format, c.found);
        } else {
            EXPECT_EQ(err.file, f.path);
            EXPECT_EQ(":" + std::to_string(err.line) + ": " + err.text, c.error);
        }
    }
    // A file that cannot be opened is reported with its path and the system's own wording for the
    // reason.
    Kestrum s;
    Problem_info info;
    Read_error err;
    EXPECT_FALSE(read_problem(s, "/nonexistent/problem.wcnf", Input_format::automatic, info, err));
    EXPECT_EQ(err.file, "/nonexistent/problem.wcnf");
    EXPECT_EQ(err.text, "cannot open: No such file or directory");
}

// Input that fails after its text, as a damaged compressed stream does.
struct Failing_reader : Block_reader {
    std::string text;
    // Offset of the next byte to hand out; once it equals the text's size, every further call
    // fails.
    size_t at = 0;
    explicit Failing_reader(const char *t) : text(t) {}
    // Returns the number of bytes copied, or -1 with error_text set. It never signals a normal end
    // of input with 0, so the consumer can finish only through the error.
    long read_block(char *buf, size_t n) override {
        if (at == text.size()) {
            error_text = "damaged stream";
            return -1;
        }
        // The last block is cut to what remains. Asked for 5 bytes at a time, the 7 bytes of "h 1
        // 0\n2" arrive as 5, then 2, and the third call fails.
        n = std::min(n, text.size() - at);
        memcpy(buf, text.data() + at, n);
        at += n;
        return (long)n;
    }
};

// Accepts every clause and keeps nothing, so a failure of read_clauses cannot come from the sink.
struct Null_sink : Clause_sink {
    bool clause(bool, long long, int, const int *, size_t, std::string &) override { return true; }
};

// Each text breaks off inside a clause or constraint, which would be a syntax error of its own if
// the input had simply ended there. The stream's failure must be reported instead, since the cut
// is only its consequence.
TEST(ReadProblem, ReadErrorOutranksTheCutInput) {
    for (const char *text : {"p wcnf 2 2 5\n5 1 -2 0\n3 1", "h 1 0\n2", "+1 x1 >= 1 ;\n+1 x2 >="}) {
        SCOPED_TRACE(text);
        Failing_reader reader(text);
        Byte_source in;
        ASSERT_TRUE(in.open(&reader, 5));
        Null_sink sink;
        Format_stats stats;
        Read_error err;
        ASSERT_FALSE(read_clauses(in, "in", Input_format::automatic, sink, stats, err));
        EXPECT_EQ(err.line, 0);
        EXPECT_EQ(err.text, "cannot read: damaged stream");
    }
}

// The converter's own fault: a token longer than its 4096-byte window was split, so the clause
// "000...05 2 0" became a dropped weight-0 clause.
TEST(ReadProblem, ConverterReadsTokensLongerThanItsWindow) {
    std::string text = "p wcnf 2 1\n" + std::string(5000, '0') + "5 2 0\n";
    // The output line is weight 5, threshold 1, literal 2 and the closing 0. The newline in front
    // pins the weight to the start of its line, so a longer number ending in 5 would not match.
    EXPECT_NE(converted(text).find("\n5 1 2 0\n"), std::string::npos);
}

}  // namespace
