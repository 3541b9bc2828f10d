// The companion tools as a user runs them: kestrum-convert on each input format, its behaviour
// on malformed input, kestrum-check's verdicts and errors, and the pipeline convert, solve, check.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "run_util.h"

namespace {

// Programs under test run after a cd into a temporary directory, while read_text opens files from
// the test process's own directory. Both get the path built here, so KESTRUM_FIXTURES has to be
// absolute for them to reach the same file.
std::string tools_fixture(const std::string &name) { return fixture("tools/" + name); }

// Lists what a run left behind, leaving out "." and ".." but keeping other hidden files, so a
// stray dot file shows up too. A directory that cannot be opened gives the same empty list as an
// empty one.
std::vector<std::string> dir_entries(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    // With a null d the condition is null at once, so the loop body never runs.
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    if (d) closedir(d);
    // readdir promises no order, and callers compare the result with a whole vector, so the names
    // are sorted first.
    std::sort(names.begin(), names.end());
    return names;
}

// Shared by the conversion test and the solve-and-check pipeline, so a name added here is run by
// both. Each fixture needs a companion file of the same name plus ".expected" holding the exact
// converter output.
const char *const format_fixtures[] = {
    "wcnf_top_zero_and_empty.wcnf", "wcnf_without_top.wcnf",          "wcnf_without_header.wcnf",
    "cnf_clauses_across_lines.cnf", "opb_objective_and_constraints.opb",
};

// Converts each fixture to standard output and compares it byte for byte with its ".expected"
// file.
TEST(ConvertTool, EachFormatGivesItsExpectedInstance) {
    for (const char *f : format_fixtures) {
        SCOPED_TRACE(f);
        Temp_dir dir;
        Run_result r = run_program(kestrum_bin("kestrum-convert"), {tools_fixture(f)}, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, read_text(tools_fixture(std::string(f) + ".expected")));
        // run_program keeps its captures outside dir.path, so an entry found here could only come
        // from the converter: writing to standard output must leave no file.
        EXPECT_TRUE(dir_entries(dir.path).empty());
    }
}

// Compares the -o and the standard input routes with the same ".expected" text that the plain run
// is held to, so the three ways of running the converter cannot drift apart.
TEST(ConvertTool, OutputFileHoldsWhatStandardOutputShows) {
    Temp_dir dir;
    const std::string f = "opb_objective_and_constraints.opb";
    // The relative "out.txt" lands in dir.path because run_program changes there before it starts
    // the program.
    Run_result r = run_program(kestrum_bin("kestrum-convert"), {"-o", "out.txt", tools_fixture(f)}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_text(dir.file("out.txt")), read_text(tools_fixture(f + ".expected")));
    // Comparing the whole listing, not just the presence of out.txt, also catches a temporary file
    // left beside it.
    EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"out.txt"});

    // Standard input, named "-", reads the same way; the preamble names it stdin.
    r = run_program("/bin/sh", {"-c", kestrum_bin("kestrum-convert") + " - < " + shell_quote(tools_fixture(f))},
                    dir.path);
    EXPECT_EQ(r.status, 0);
    std::string expected = read_text(tools_fixture(f + ".expected"));
    // Only the first occurrence of the fixture's name is replaced. If the expected text did not
    // hold the name, find would return npos and replace would throw std::out_of_range, which fails
    // the test.
    expected.replace(expected.find(f), f.size(), "stdin");
    EXPECT_EQ(r.out, expected);
}

// Compressed input, recognised by its first bytes whatever its name, converts as the plain file.
TEST(ConvertTool, GzipInputConvertsAsThePlainFile) {
    // The packed copy has neither a compression suffix nor a format suffix, and the chosen fixture
    // has no header line, so the file name gives the converter no help.
    Temp_dir dir;
    const std::string f = "wcnf_without_header.wcnf";
    // This command runs in the test's own directory, not in dir.path, hence the full path for the
    // packed file. The assertion stops the test if gzip fails, since the conversion would then
    // have no proper input.
    ASSERT_EQ(system(("gzip -c < " + shell_quote(tools_fixture(f)) + " > " + shell_quote(dir.file("packed"))).c_str()), 0);
    Run_result r = run_program(kestrum_bin("kestrum-convert"), {"packed"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected = read_text(tools_fixture(f + ".expected"));
    expected.replace(expected.find(f), f.size(), "packed");
    EXPECT_EQ(r.out, expected);
}

// A refused input must give status 1, exactly one message on standard error and nothing on
// standard output, and an output file that already exists must keep its old content.
TEST(ConvertTool, MalformedInputGivesOneLineAndNoOutputFile) {
    const struct {
        const char *name;
        // A std::string, not a C string, because some rows hold NUL bytes and a conversion from a
        // bare literal would stop at the first one. Such rows pass their length: zero_tail.wcnf is
        // 14 bytes of header, 9 of clause and 3 NULs, 26 in all. A change to the text needs a new
        // length.
        std::string text;
        const char *message;
    } cases[] = {
        {"late.wcnf", "p wcnf 2 3 10\n10 1 2 0\nc a comment\n1 -1 9 0\n1 2 0\n", "late.wcnf:4: literal 9 outside 1..2"},
        {"product.opb", "min: +1 x1 ;\n+2 x1 x2 >= 1 ;\n", "product.opb:2: product x1 x2: non-linear terms are not supported"},
        // A NUL byte, in a zero-filled tail, a token or a comment, is refused where it stands.
        {"zero_tail.wcnf", std::string("p wcnf 2 1 10\n10 1 2 0\n\0\0\0", 26), "zero_tail.wcnf:3: NUL byte where text is expected"},
        {"nul_in_a_token.opb", std::string("min: +1 x1 ;\n+1 x\0 >= 1 ;\n", 26), "nul_in_a_token.opb:2: NUL byte where text is expected"},
        {"nul_in_a_comment.cnf", std::string("c \0\np cnf 1 1\n1 0\n", 19), "nul_in_a_comment.cnf:1: NUL byte where text is expected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        write_text(dir.file(c.name), c.text);
        // The output file exists before the run, so the test can tell a converter that leaves it
        // alone from one that truncates it before the input has been read through.
        write_text(dir.file("out.txt"), "earlier\n");
        Run_result r = run_program(kestrum_bin("kestrum-convert"), {c.name, "-o", "out.txt"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_EQ(read_text(dir.file("out.txt")), "earlier\n");
        std::vector<std::string> files = {c.name, "out.txt"};
        // The case's name may sort before "out.txt", as late.wcnf does, or after it, as
        // product.opb does, while dir_entries returns sorted names.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(dir_entries(dir.path), files);

        r = run_program(kestrum_bin("kestrum-convert"), {c.name}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
    }
    Temp_dir dir;
    Run_result r = run_program(kestrum_bin("kestrum-convert"), {"missing.cnf"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing.cnf: cannot open: No such file or directory\n");
    // /dev/zero has no end and no newline, so this run finishes only because the converter stops
    // at a NUL byte instead of first reading the whole input or a whole line.
    r = run_program(kestrum_bin("kestrum-convert"), {"/dev/zero"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "/dev/zero:1: NUL byte where text is expected\n");
}

// The solver's first output line that starts with a digit carries its cost.
std::string solver_cost(const std::string &out) {
    // Returns the text of that line up to its first tab, or the whole line when it has no tab,
    // because substr accepts npos as a length. The cost stays a string, so the caller can compare
    // it with the checker's text without parsing.
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && isdigit((unsigned char)line[0])) return line.substr(0, line.find('\t'));
    // With no such line the pipeline test searches for "cost: none", so the missing cost shows up
    // as a failed comparison.
    return "none";
}

// Each step feeds the next through dir.path: the converter writes inst.txt, the solver reads it
// and leaves solution.res in its working directory, and the checker reads both. The solver's own
// cost is then compared with the one the checker works out.
TEST(ToolsPipeline, CheckerAgreesWithTheSolverOnEveryConvertedFormat) {
    for (const char *f : format_fixtures) {
        SCOPED_TRACE(f);
        Temp_dir dir;
        // A failed ASSERT returns from the whole test, so the remaining formats are not tried,
        // while a failed EXPECT lets the loop go on.
        ASSERT_EQ(run_program(kestrum_bin("kestrum-convert"), {"-o", "inst.txt", tools_fixture(f)}, dir.path).status, 0);
        // A cut-off of 0 seconds ends the search at its first time test.
        Run_result solved = run_program(kestrum_bin(), {"inst.txt", "0"}, dir.path);
        ASSERT_EQ(solved.status, 0) << solved.out;
        Run_result checked = run_program(kestrum_bin("kestrum-check"), {"inst.txt", "solution.res"}, dir.path);
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        // Both lines are searched for as one string, so they must follow each other. The closing
        // newline makes the cost match in full: without it a solver cost of 5 would also be found
        // in "cost: 50".
        EXPECT_NE(checked.out.find("hard clauses violated: 0\ncost: " + solver_cost(solved.out) + "\n"), std::string::npos)
            << checked.out << solved.out;
        EXPECT_EQ(checked.err, "");
    }
}

// Costs by (threshold - true literals) * ceil(weight / threshold); a repeated literal counts twice.
const char *const check_instance =
    "c hard: (1 or 2), at least 2 of (-1 -2 3); soft: weight 6 needs 3 of (1 2 3), weight 5 needs 2 of (-1 -1 3)\n"
    "p kestrum 3 4 10\n"
    "10 1 1 2 0\n"
    "10 2 -1 -2 3 0\n"
    "6 3 1 2 3 0\n"
    "5 2 -1 -1 3 0\n";

// One row of a kestrum-check table: the problem (null: no file) and the solution written under
// the names the row's messages use, then the checker on the two.
Run_result check_row(const char *problem_name, const char *problem, const char *solution_name,
                     const std::string &solution) {
    // The relative names resolve here because the checker runs in this directory, and its messages
    // then show just those names. The directory is removed on return, so only the captured
    // Run_result outlives the call.
    Temp_dir dir;
    // With a null problem the name is still passed to the checker, which then meets a file that
    // does not exist.
    if (problem) write_text(dir.file(problem_name), problem);
    write_text(dir.file(solution_name), solution);
    return run_program(kestrum_bin("kestrum-check"), {problem_name, solution_name}, dir.path);
}

// Covers the report's full text. Clauses are numbered from 0 in file order, hard and soft
// together, and the cost sums the soft clauses even when the verdict is infeasible. For "3 1 1 0",
// clause 2 has 2 of 3 true and costs (3-2)*2 = 2, clause 3 has none of 2 true and costs (2-0)*3 =
// 6, which gives 8.
TEST(CheckTool, VerdictCostAndViolatedClauses) {
    const struct {
        const char *name;
        const char *solution;
        // 0 for feasible and 1 for infeasible; input that the checker refuses gives 2, as the
        // later tests show.
        int status;
        const char *out;
    } cases[] = {
        {"feasible", "3 1 0 1 \n", 0,
         // clause 2: 2 of 3 true, (3-2)*2; clause 3: 1 of 2 true, (2-1)*3.
         "hard clauses violated: 0\ncost: 5\nfeasible\n"},
        {"all zero violates the first hard clause", "3 0 0 0 \n", 1,
         "hard clauses violated: 1\ncost: 6\n"
         "violated hard clause 0 (threshold 1, 0 true): 1 2\ninfeasible\n"},
        {"the threshold-2 hard clause violated", "3 1 1 0\n", 1,
         "hard clauses violated: 1\ncost: 8\n"
         "violated hard clause 1 (threshold 2, 0 true): -1 -2 3\ninfeasible\n"},
        {"values over several lines", "3\n0\n1\n1\n", 0, "hard clauses violated: 0\ncost: 2\nfeasible\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Run_result r = check_row("inst.txt", check_instance, "sol.res", c.solution);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CheckTool, ListsFiveViolatedHardClausesAndCountsTheRest) {
    // The top is 1 and each clause has weight 1, so all seven are hard. Each needs variable 1,
    // which the solution sets to 0, so all seven are violated.
    std::string inst = "p kestrum 1 7 1\n";
    for (int c = 0; c < 7; ++c) inst += "1 1 1 0\n";
    Temp_dir dir;
    write_text(dir.file("inst.txt"), inst);
    write_text(dir.file("sol.res"), "1 0 \n");
    Run_result r = run_program(kestrum_bin("kestrum-check"), {"inst.txt", "sol.res"}, dir.path);
    EXPECT_EQ(r.status, 1);
    // The count covers all 7 violated clauses although only 5 are listed, and the cost stays 0
    // because violated hard clauses add nothing to it.
    std::string expected = "hard clauses violated: 7\ncost: 0\n";
    for (int c = 0; c < 5; ++c) expected += "violated hard clause " + std::to_string(c) + " (threshold 1, 0 true): 1\n";
    expected += "... and 2 more violated hard clauses\ninfeasible\n";
    EXPECT_EQ(r.out, expected);
}

TEST(CheckTool, InstanceWhoseCostCanLeaveSixtyFourBitsIsRefused) {
    // One soft clause of weight 2^63 - 2 and threshold 4: unsatisfied it would cost 4 * ceil(w / 4) = 2^63.
    Temp_dir dir;
    // The top is 2^63 - 1, one more than the weight, so the clause is still soft. Its weight over
    // 4 rounds up to 2^61, and 4 * 2^61 = 2^63 is one beyond the largest signed 64-bit value.
    write_text(dir.file("inst.txt"), "p kestrum 1 1 9223372036854775807\n9223372036854775806 4 1 0\n");
    write_text(dir.file("sol.res"), "1 0 \n");
    Run_result r = run_program(kestrum_bin("kestrum-check"), {"inst.txt", "sol.res"}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "inst.txt:2: largest possible cost beyond the 64-bit range\n");
}

TEST(CheckTool, UnreadableInputIsStatusTwo) {
    const struct {
        const char *name;
        const char *instance;  // null: no instance file
        const char *solution;
        const char *err;
    } cases[] = {
        {"wrong length", check_instance, "2 1 0 \n", "sol.res:1: solution has 2 variables, the instance 3\n"},
        {"too few values", check_instance, "3 1 0\n", "sol.res:2: solution ends after 2 of 3 values\n"},
        {"too many values", check_instance, "3 1 0 1 1\n", "sol.res:1: more than 3 values\n"},
        {"value not 0 or 1", check_instance, "3 1\n2 0\n", "sol.res:2: value \"2\" of variable 2 is not 0 or 1\n"},
        {"empty solution", check_instance, "", "sol.res:1: empty solution, expected the variable count\n"},
        {"bad instance, with the reader's own message", "p kestrum 3 1 10\n1 1 4 0\n", "3 0 0 0\n",
         "inst.txt:2: literal 4 outside 1..3\n"},
        {"no instance", nullptr, "3 0 0 0\n", "inst.txt: cannot open the instance\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Run_result r = check_row("inst.txt", c.instance, "sol.res", c.solution);
        EXPECT_EQ(r.status, 2);
        // No part of the verdict may appear before both files have been read and accepted.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace

namespace {

// The original problems, not converted: the cost is in the problem's own terms.
const char *const check_wcnf = "p wcnf 3 4 10\n10 1 2 0\n3 -1 0\n4 -2 -3 0\n6 0\n";
// min: 2 x1 - 3 x2 + 5 with x1 + x2 >= 1: x1=1,x2=0 gives 7; x1=0,x2=1 gives 2; x1=x2=1 gives 4.
const char *const check_opb = "* #variable= 3\nmin: +2 x1 -3 x2 +5 ;\n+1 x1 +1*x2 >= 1;\n";

// Runs WCNF, OPB and solver-format problems against solutions given as a 0/1 string, signed
// literals, named literals or the solver's own result file. check_opb uses two variables but
// declares three, so its solutions carry three values. In its violated case the only constraint is
// reported as clause 2, so that number does not count constraints alone.
TEST(CheckTool, OriginalProblemsWithEachSolutionForm) {
    const struct {
        const char *name;
        const char *problem;
        const char *solution;
        int status;
        const char *out;
    } cases[] = {
        // x1=1 x2=0 x3=1: the soft (-1) of 3 falsified, the empty soft clause always costs 6.
        {"wcnf, v string", check_wcnf, "c a solver\no 9\ns SATISFIABLE\nv 101\n", 0,
         "hard clauses violated: 0\ncost: 9\nfeasible\n"},
        {"wcnf, v literals over two lines", check_wcnf, "s SATISFIABLE\nv 1 -2\nv 3 0\n", 0,
         "hard clauses violated: 0\ncost: 9\nfeasible\n"},
        {"wcnf, solution.res", check_wcnf, "3 0 1 1 \n", 0, "hard clauses violated: 0\ncost: 10\nfeasible\n"},
        {"wcnf, hard clause violated", check_wcnf, "v 000\n", 1,
         "hard clauses violated: 1\ncost: 6\nviolated hard clause 0 (threshold 1, 0 true): 1 2\ninfeasible\n"},
        {"opb objective with its constant", check_opb, "v 010\n", 0, "hard clauses violated: 0\ncost: 2\nfeasible\n"},
        {"opb, both true", check_opb, "v 1 2 -3\n", 0, "hard clauses violated: 0\ncost: 4\nfeasible\n"},
        // The pseudo-Boolean competitions' form, in any order and over several lines.
        {"opb, named literals", check_opb, "s SATISFIABLE\nv -x1 x2\nv -x3\n", 0,
         "hard clauses violated: 0\ncost: 2\nfeasible\n"},
        {"wcnf, named literals out of order", check_wcnf, "v x3 -x2 x1\n", 0,
         "hard clauses violated: 0\ncost: 9\nfeasible\n"},
        {"empty hard clause", "p wcnf 2 2 5\n5 1 0\n5 0\n", "v 11\n", 1,
         "the problem holds an empty hard clause: no assignment is feasible\ninfeasible\n"},
        {"opb constraint violated", check_opb, "v 000\n", 1,
         "hard clauses violated: 1\ncost: 5\nviolated hard clause 2 (threshold 1, 0 true): 1 2\ninfeasible\n"},
        // Hard is the weight equal to the top, not above it: the clause of weight 20 is soft.
        {"soft clause heavier than the top", "p kestrum 2 2 10\n10 1 1 0\n20 1 2 0\n", "2 1 0 \n", 0,
         "hard clauses violated: 0\ncost: 20\nfeasible\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Neither file name hints at a format, so the checker has to tell the problem's format and
        // the solution's form from their contents.
        Run_result r = check_row("problem", c.problem, "out.txt", c.solution);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// Each row breaks one rule of the solution or problem text and expects the exact message. A short
// string such as "v 10" is refused, not padded, and a variable left out of a literal list is an
// error, not taken as false.
TEST(CheckTool, UnreadableSolverOutputOrProblemIsStatusTwo) {
    const struct {
        const char *name;
        const char *problem;
        // Holds NUL bytes, so those rows give their length: "c x\n" is 4 bytes, "v 1 2" is 5, then
        // the NUL and " 3\n" make 13.
        std::string solution;
        const char *err;
    } cases[] = {
        {"no v line", check_wcnf, "s UNKNOWN\n", "out.txt:2: no v line and no solution\n"},
        {"string too short", check_wcnf, "v 10\n", "out.txt:1: the v line has 2 values for 3 variables\n"},
        {"string too long", check_wcnf, "v 0110\n", "out.txt:1: the v line has 4 values for 3 variables\n"},
        {"string with another character", check_wcnf, "v 1 0 x\n", "out.txt:1: literal \"x\" on a v line is not an integer\n"},
        {"literal beyond the variables", check_wcnf, "v 1 2 4 0\n", "out.txt:1: literal 4 outside 1..3\n"},
        {"variable given twice", check_wcnf, "v 1 -1 2 3 0\n", "out.txt:1: variable 1 given twice\n"},
        {"literal missing", check_wcnf, "v 1 2 0\n", "out.txt:1: v lines give no value for variable 3\n"},
        {"named literal beyond the variables", check_wcnf, "v x1 x2 -x4\n", "out.txt:1: literal -x4 outside 1..3\n"},
        // Named as written: read as a number it is 12, which the line does not show.
        {"literal with a leading zero", check_wcnf, "v 012\n", "out.txt:1: literal 012 outside 1..3\n"},
        {"literal after the 0", check_wcnf, "v 1 2 3 0 -03\n", "out.txt:1: literal -03 after the terminating 0\n"},
        {"named variable given twice", check_wcnf, "v x1 -x1 x2 x3\n", "out.txt:1: variable 1 given twice\n"},
        {"name without a number", check_wcnf, "v x1 x x3\n", "out.txt:1: literal \"x\" on a v line is not an integer\n"},
        {"name of a sign", check_wcnf, "v x1 x-2 x3\n", "out.txt:1: literal \"x-2\" on a v line is not an integer\n"},
        {"name of zero", check_wcnf, "v x0 x1 x2 x3\n", "out.txt:1: literal \"x0\" on a v line is not an integer\n"},
        {"malformed problem", "p wcnf 3 1 10\n10 1 5 0\n", "v 000\n", "problem:2: literal 5 outside 1..3\n"},
        // No text holds a NUL byte: the first is refused where it stands, in either file.
        {"NUL byte in a v line", check_wcnf, std::string("c x\nv 1 2\0 3\n", 13), "out.txt:2: NUL byte where text is expected\n"},
        {"NUL byte after the values", check_wcnf, std::string("3 1 0 1\n\0", 9), "out.txt:2: NUL byte where text is expected\n"},
        {"max objective", "max: +1 x1 ;\n", "v 0\n",
         "problem:1: max: objectives are not supported; negate the coefficients and use min:\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Run_result r = check_row("problem", c.problem, "out.txt", c.solution);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // A problem with a NUL byte, and sources of zeros that never end, as problem or solution.
    Temp_dir dir;
    write_text(dir.file("problem"), std::string("p wcnf 3 1 10\n\0", 15));
    write_text(dir.file("problem.wcnf"), check_wcnf);
    // In the first two rows the solution is empty, yet the message names the problem, so a fault
    // in the problem is reported ahead of the solution. The third row has a good problem, so the
    // checker gets as far as the endless solution.
    const struct {
        const char *problem, *solution, *err;
    } zeros[] = {
        {"problem", "/dev/null", "problem:2: NUL byte where text is expected\n"},
        {"/dev/zero", "/dev/null", "/dev/zero:1: NUL byte where text is expected\n"},
        {"problem.wcnf", "/dev/zero", "/dev/zero:1: NUL byte where text is expected\n"},
    };
    for (const auto &z : zeros) {
        SCOPED_TRACE(std::string(z.problem) + " " + z.solution);
        Run_result r = run_program(kestrum_bin("kestrum-check"), {z.problem, z.solution}, dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, z.err);
    }
}

// The same two files get opposite verdicts depending on the format. Taken as WCNF, the clause is
// (1 or 2), which "v 10" satisfies through variable 1.
TEST(CheckTool, FormatAskedOverridesTheGuess) {
    // Read as the solver's format, "10 1 2 0" is weight 10, threshold 1, literal 2.
    Temp_dir dir;
    write_text(dir.file("problem"), "p wcnf 2 1 10\n10 1 2 0\n");
    write_text(dir.file("out.txt"), "v 10\n");
    Run_result r = run_program(kestrum_bin("kestrum-check"), {"problem", "out.txt"}, dir.path);
    EXPECT_EQ(r.status, 0);
    // Taken as native, the clause asks for literal 2 alone, and "v 10" sets variable 2 to 0. Its
    // weight of 10 equals the top, so it is a violated hard clause and the status is 1.
    r = run_program(kestrum_bin("kestrum-check"), {"--format", "native", "problem", "out.txt"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "hard clauses violated: 1\ncost: 0\nviolated hard clause 0 (threshold 1, 0 true): 2\ninfeasible\n");
}

// "-" reads the problem from standard input, which the format's detection must not use up: a
// WCNF problem and one in the solver's format give the verdict they give from a file.
TEST(CheckTool, ProblemFromStandardInput) {
    // The first problem opens with a comment, so its header is not on the first line and detection
    // has to look further into the input. With both variables true, its soft clause (-1) is
    // falsified and costs 3.
    const struct {
        const char *problem;
        const char *solution;
        const char *out;
    } cases[] = {
        {"c a comment first\np wcnf 2 2 10\n10 1 2 0\n3 -1 0\n", "2 1 1\n", "hard clauses violated: 0\ncost: 3\nfeasible\n"},
        {check_instance, "3 1 0 1\n", "hard clauses violated: 0\ncost: 5\nfeasible\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.problem);
        Temp_dir dir;
        write_text(dir.file("problem"), c.problem);
        write_text(dir.file("sol.res"), c.solution);
        Run_result from_file = run_program(kestrum_bin("kestrum-check"), {"problem", "sol.res"}, dir.path);
        // The shell itself starts in dir.path, so both the redirected "problem" and the argument
        // sol.res resolve there.
        Run_result r = run_program("/bin/sh", {"-c", kestrum_bin("kestrum-check") + " - sol.res < problem"}, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Checked against the run from a file as well as the literal text, so a failure shows
        // whether the two ways of reading differ or both have changed.
        EXPECT_EQ(r.out, from_file.out);
        EXPECT_EQ(r.err, "");
    }
}

// Help on standard output with status 0, naming the compressions the build reads; a usage error
// on standard error. Both name the program, not the path it was started by.
TEST(Tools, HelpAndUsage) {
    const struct {
        const char *program;
        // The checker uses 1 for an infeasible verdict, so its usage errors need 2 to stay
        // distinct. The converter gives no verdict and uses 1 for its failures.
        int usage_status;
    } tools[] = {{"kestrum-check", 2}, {"kestrum-convert", 1}};
#ifdef KESTRUM_HAVE_ZSTD
    // The test must be built with the same KESTRUM_HAVE_ZSTD setting as the tools. Neither list is
    // contained in the other, so a mismatch fails the search in the help text.
    const std::string compressions = "gzip, xz, bzip2 and zstd";
#else
    const std::string compressions = "gzip, xz and bzip2";
#endif
    for (const auto &t : tools) {
        SCOPED_TRACE(t.program);
        // The programs are started by their full path, so finding the bare name right after
        // "usage: " proves that the path was dropped. The trailing space makes sure that the name
        // ends there.
        const std::string head = "usage: " + std::string(t.program) + " ";
        Temp_dir dir;
        Run_result help = run_program(kestrum_bin(t.program), {"--help"}, dir.path);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.compare(0, head.size(), head), 0) << help.out;
        EXPECT_NE(help.out.find(compressions), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        // Three plain arguments are too many for either tool. None of the named files exists, so
        // the expected usage line also shows that the arguments are counted before a file is
        // opened.
        Run_result usage = run_program(kestrum_bin(t.program), {"one", "two", "three"}, dir.path);
        EXPECT_EQ(usage.status, t.usage_status);
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err.compare(0, head.size(), head), 0) << usage.err;
    }
}

}  // namespace
