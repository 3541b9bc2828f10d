// Malformed instances and command lines: one "c " line naming file and line, status 1, and an
// earlier solution.res left as it was.
#include <gtest/gtest.h>

#include "run_util.h"

namespace {

const struct {
    const char *name;
    // A C string, so it ends at its first NUL; an instance containing one needs a counted
    // std::string instead.
    const char *text;
    const char *message;  // expected stdout without the trailing newline
} bad_instances[] = {
    {"no_header", "c only a comment\n1 1 1 0\n",
     "c error: inst.txt: no header line (a line beginning with p) before the end of the file"},
    {"empty_file", "", "c error: inst.txt: no header line (a line beginning with p) before the end of the file"},
    {"header_four_fields", "p cnf 3 1\n1 1 1 0\n", "c error: inst.txt:1: header has fewer than five fields"},
    {"header_word_only", "p\n", "c error: inst.txt:1: header has fewer than five fields"},
    {"header_not_integer", "c x\np w 3 two 10\n", "c error: inst.txt:2: clause count \"two\" is not an integer"},
    {"header_negative_count", "p w -3 1 10\n", "c error: inst.txt:1: negative variable count -3"},
    {"header_huge_count", "p w 2147483640 1 10\n1 1 1 0\n",
     "c error: inst.txt:1: variable count 2147483640 is too large"},
    {"header_top_zero", "p w 3 1 0\n1 1 1 0\n", "c error: inst.txt:1: top weight 0 below 1"},
    {"header_top_too_large", "p w 3 1 9223372036854775808\n1 1 1 0\n",
     "c error: inst.txt:1: top weight 9223372036854775808 is too large"},
    {"declared_more_than_file_holds", "p w 3 1000000 10\n1 1 1 0\n",
     "c error: inst.txt:1: header declares 1000000 clauses, more than the file can hold"},
    {"weight_not_integer", "p w 3 1 10\n1x 1 1 0\n", "c error: inst.txt:2: weight \"1x\" is not an integer"},
    {"weight_negative", "p w 3 1 10\n-4 1 1 0\n", "c error: inst.txt:2: negative weight -4"},
    {"weight_out_of_range", "p w 3 1 10\n99999999999999999999 1 1 0\n",
     "c error: inst.txt:2: weight 99999999999999999999 outside the 64-bit range"},
    {"soft_sum_overflow", "p w 3 2 10\n9223372036854775000 1 1 0\n1000 1 2 0\n",
     "c error: inst.txt:3: soft weights sum beyond the 64-bit range"},
    {"largest_cost_overflow", "p w 4 1 10\n9223372036854775805 4 1 2 3 4 0\n",
     "c error: inst.txt:2: largest possible cost beyond the 64-bit range"},
    {"threshold_missing", "p w 3 1 10\n5\n", "c error: inst.txt:2: line ends before the threshold"},
    {"threshold_zero", "p w 3 1 10\n1 0 1 0\n", "c error: inst.txt:2: threshold 0 below 1"},
    {"threshold_too_large", "p w 3 1 10\n1 2147483648 1 0\n",
     "c error: inst.txt:2: threshold 2147483648 outside the 32-bit range"},
    {"literal_range", "p w 10 1 10\n1 1 3 12 0\n", "c error: inst.txt:2: literal 12 outside 1..10"},
    {"literal_negative_range", "p w 10 1 10\n1 1 -11 0\n", "c error: inst.txt:2: literal -11 outside 1..10"},
    {"literal_not_integer", "p w 3 1 10\n1 1 2 x3 0\n", "c error: inst.txt:2: literal \"x3\" is not an integer"},
    {"missing_zero", "p w 3 1 10\n1 1 1 2\n", "c error: inst.txt:2: no terminating 0"},
    {"missing_zero_at_eof", "p w 3 1 10\n1 1 1 2", "c error: inst.txt:2: no terminating 0"},
    {"empty_clause", "p w 3 1 10\n1 1 0\n",
     "c error: inst.txt:2: clause has no literals and can never be satisfied"},
    {"too_many_clauses", "p w 3 1 10\n1 1 1 0\nc comment\n1 1 2 0\n",
     "c error: inst.txt:4: more clause lines than the header declares (1)"},
    {"too_few_clauses", "p w 3 3 10\n1 1 1 0\n1 1 2 0\n",
     "c error: inst.txt:3: file ends after 2 clause lines, the header declares 3"},
    {"concatenated_instances", "p w 3 1 10\n1 1 1 0\np w 3 1 10\n1 1 1 0\n",
     "c error: inst.txt:3: more clause lines than the header declares (1)"},
};

TEST(BadInput, EachMalformedInstanceGetsOneLineStatusOneAndKeepsSolution) {
    for (const auto &b : bad_instances) {
        SCOPED_TRACE(b.name);
        // A fresh directory for each row keeps one run's files from affecting the next.
        Temp_dir dir;
        write_text(dir.file("inst.txt"), b.text);
        // A marker the solver would not write itself, so a truncated, replaced or deleted result
        // file shows up in the last check.
        write_text(dir.file("solution.res"), "earlier result\n");
        // The relative name works because the run starts in dir.path, and it keeps the temporary
        // path out of the expected messages.
        Run_result r = run_program(kestrum_bin(), {"inst.txt", "1"}, dir.path);
        EXPECT_EQ(r.status, 1);
        // Comparing the whole output, not searching in it, also catches a second message or a
        // stray summary line.
        EXPECT_EQ(r.out, std::string(b.message) + "\n");
        EXPECT_EQ(read_text(dir.file("solution.res")), "earlier result\n");
    }
}

TEST(BadInput, NulByteInsideAToken) {
    Temp_dir dir;
    // The count of 20 is 11 bytes for the header line and 9 for the clause line, NUL included.
    // Without it the string would stop after "1 1 1" and test a missing terminator instead.
    write_text(dir.file("inst.txt"), std::string("p w 3 1 10\n1 1 1\0 0\n", 20));
    Run_result r = run_program(kestrum_bin(), {"inst.txt", "1"}, dir.path);
    EXPECT_EQ(r.status, 1);
    // The NUL neither ends the token nor reaches the output raw: it is printed as a question mark.
    EXPECT_EQ(r.out, "c error: inst.txt:2: literal \"1?\" is not an integer\n");
}

TEST(BadInput, UnreadableFileKeepsItsMessageAndStatus255) {
    Temp_dir dir;
    const char *paths[] = {"no/such/file.txt", "."};  // a directory cannot be read as an instance
    for (const char *p : paths) {
        Run_result r = run_program(kestrum_bin(), {p, "1"}, dir.path);
        // Distinct from the status 1 of a malformed instance; an exit value of -1 also appears as
        // 255, since only its low 8 bits are kept.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, std::string("c the input filename ") + p + " is invalid, please input the correct filename.\n");
    }
}

TEST(BadInput, MissingArgumentsGiveAUsageLine) {
    Temp_dir dir;
    // A valid instance, so in the second run only the absent cut-off can cause the refusal.
    write_text(dir.file("inst.txt"), "p w 1 1 10\n10 1 1 0\n");
    for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"inst.txt"}}) {
        Run_result r = run_program(kestrum_bin(), args, dir.path);
        EXPECT_EQ(r.status, 1);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(r.out.rfind("c usage: ", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
        // No earlier result is placed here, so this checks that neither run creates one.
        EXPECT_FALSE(access(dir.file("solution.res").c_str(), F_OK) == 0);
    }
}

}  // namespace
