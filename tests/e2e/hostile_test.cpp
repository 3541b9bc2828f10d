// Every malformed or hostile input in one table: command lines without their arguments, files
// that cannot be opened, instances that break a rule of the format, files a solver meets in the
// wild (binary garbage, zero-filled tails, numbers a thousand digits long, files cut mid-line,
// headers that promise more than the file or the memory can hold, a one-gigabyte line), the
// inputs on which fuzzing found faults, and hostile files that are valid. Every row runs under
// memory and CPU-time limits in a directory holding an earlier solution.res, and checks the
// status, standard output, an empty standard error, what solution.res holds afterwards and that
// the run left no other file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "run_util.h"

namespace {

const std::string EARLIER = "earlier result\n";  // solution.res before each run

struct Input_case {
    std::string name;
    bool file;                      // inst.txt is written from text
    std::string text;
    std::vector<std::string> args;  // of the solver
    int status;
    std::string out;       // standard output, with the summary's time field as TIME
    std::string solution;  // solution.res after the run
    off_t size;            // > 0: inst.txt is extended to this many bytes by a hole (NUL bytes)
};

// A file the solver must refuse with one line and status 1, leaving the earlier result.
Input_case refused(const std::string &name, const std::string &text, const std::string &message) {
    return {name, true, text, {"inst.txt", "1"}, 1, message + "\n", EARLIER, 0};
}

std::string bytes_0_to_255() {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back((char)b);
    return s;
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// What an OPB constraint with coefficients of 250000 converts to: one clause holding x1 and x2
// 250000 times each, at least 250000 of them true. Building the neighbour lists and fixing a
// variable in the decimation once cost the square of the repeats: minutes of CPU time.
std::string quarter_million_repeats() {
    const int repeats = 250000;
    std::string text = "p w 2 1 10\n10 " + std::to_string(repeats);
    for (const char *l : {" 1", " 2"}) text += repeat(l, repeats);
    return text + " 0\n";
}

// A line of 2^30 bytes with no newline: the last literal never ends. The file is sparse, so it
// takes no disk space. Builds without optimisation or with sanitizers read several times slower
// and get 2^26 bytes instead.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
const off_t LONG_LINE = 1LL << 30;
#else
const off_t LONG_LINE = 1LL << 26;
#endif

std::vector<Input_case> input_cases() {
    const std::string no_header = "no header line (a line beginning with p) before the end of the file";
    const std::string digits_1000(1000, '7'), zeros_1000(1000, '0');
    const std::string usage = "c usage: " + kestrum_bin() + " INSTANCE CUTOFF_SECONDS\n";
    const std::string valid = "p w 1 1 10\n10 1 1 0\n";
    return {
        // Command lines and files that cannot be opened (a directory cannot be read either).
        {"no_arguments", true, valid, {}, 1, usage, EARLIER, 0},
        {"no_cutoff", true, valid, {"inst.txt"}, 1, usage, EARLIER, 0},
        {"no_such_file", false, "", {"no/such/file.txt", "1"}, 255,
         "c the input filename no/such/file.txt is invalid, please input the correct filename.\n", EARLIER, 0},
        {"directory", false, "", {".", "1"}, 255,
         "c the input filename . is invalid, please input the correct filename.\n", EARLIER, 0},

        // The rules of the format, one broken at a time.
        refused("no_header", "c only a comment\n1 1 1 0\n", "c error: inst.txt: " + no_header),
        refused("empty_file", "", "c error: inst.txt: " + no_header),
        refused("header_four_fields", "p cnf 3 1\n1 1 1 0\n", "c error: inst.txt:1: header has fewer than five fields"),
        refused("header_word_only", "p\n", "c error: inst.txt:1: header has fewer than five fields"),
        refused("header_not_integer", "c x\np w 3 two 10\n",
                "c error: inst.txt:2: clause count \"two\" is not an integer"),
        refused("header_negative_count", "p w -3 1 10\n", "c error: inst.txt:1: negative variable count -3"),
        refused("header_huge_count", "p w 2147483640 1 10\n1 1 1 0\n",
                "c error: inst.txt:1: variable count 2147483640 is too large"),
        refused("header_top_zero", "p w 3 1 0\n1 1 1 0\n", "c error: inst.txt:1: top weight 0 below 1"),
        refused("header_top_too_large", "p w 3 1 9223372036854775808\n1 1 1 0\n",
                "c error: inst.txt:1: top weight 9223372036854775808 is too large"),
        refused("declared_more_than_file_holds", "p w 3 1000000 10\n1 1 1 0\n",
                "c error: inst.txt:1: header declares 1000000 clauses, more than the file can hold"),
        refused("weight_not_integer", "p w 3 1 10\n1x 1 1 0\n", "c error: inst.txt:2: weight \"1x\" is not an integer"),
        refused("weight_negative", "p w 3 1 10\n-4 1 1 0\n", "c error: inst.txt:2: negative weight -4"),
        refused("weight_out_of_range", "p w 3 1 10\n99999999999999999999 1 1 0\n",
                "c error: inst.txt:2: weight 99999999999999999999 outside the 64-bit range"),
        refused("soft_sum_overflow", "p w 3 2 10\n9223372036854775000 1 1 0\n1000 1 2 0\n",
                "c error: inst.txt:3: soft weights sum beyond the 64-bit range"),
        refused("largest_cost_overflow", "p w 4 1 10\n9223372036854775805 4 1 2 3 4 0\n",
                "c error: inst.txt:2: largest possible cost beyond the 64-bit range"),
        refused("threshold_missing", "p w 3 1 10\n5\n", "c error: inst.txt:2: line ends before the threshold"),
        refused("threshold_zero", "p w 3 1 10\n1 0 1 0\n", "c error: inst.txt:2: threshold 0 below 1"),
        refused("threshold_too_large", "p w 3 1 10\n1 2147483648 1 0\n",
                "c error: inst.txt:2: threshold 2147483648 outside the 32-bit range"),
        refused("literal_range", "p w 10 1 10\n1 1 3 12 0\n", "c error: inst.txt:2: literal 12 outside 1..10"),
        refused("literal_negative_range", "p w 10 1 10\n1 1 -11 0\n", "c error: inst.txt:2: literal -11 outside 1..10"),
        refused("literal_not_integer", "p w 3 1 10\n1 1 2 x3 0\n",
                "c error: inst.txt:2: literal \"x3\" is not an integer"),
        // A sign inside a token is no number: never read as -12.
        refused("sign_inside_a_literal", "p w 13 1 10\n1 1 1-2 0\n",
                "c error: inst.txt:2: literal \"1-2\" is not an integer"),
        // No text holds a NUL byte: the first ends the reading, wherever it stands.
        refused("nul_byte_inside_a_token", std::string("p w 3 1 10\n1 1 1\0 0\n", 20),
                "c error: inst.txt:2: NUL byte where text is expected"),
        refused("nul_byte_in_a_comment", std::string("c a comment\0\np w 3 1 10\n1 1 1 0\n", 32),
                "c error: inst.txt:1: NUL byte where text is expected"),
        refused("missing_zero", "p w 3 1 10\n1 1 1 2\n", "c error: inst.txt:2: no terminating 0"),
        refused("missing_zero_at_eof", "p w 3 1 10\n1 1 1 2", "c error: inst.txt:2: no terminating 0"),
        refused("empty_clause", "p w 3 1 10\n1 1 0\n",
                "c error: inst.txt:2: clause has no literals and can never be satisfied"),
        refused("too_many_clauses", "p w 3 1 10\n1 1 1 0\nc comment\n1 1 2 0\n",
                "c error: inst.txt:4: more clause lines than the header declares (1)"),
        refused("too_few_clauses", "p w 3 3 10\n1 1 1 0\n1 1 2 0\n",
                "c error: inst.txt:3: file ends after 2 clause lines, the header declares 3"),
        refused("concatenated_instances", "p w 3 1 10\n1 1 1 0\np w 3 1 10\n1 1 1 0\n",
                "c error: inst.txt:3: more clause lines than the header declares (1)"),

        // A file allocated but never written, and every byte value (no line starts with p).
        refused("nul_bytes_only", std::string(4096, '\0'), "c error: inst.txt:1: NUL byte where text is expected"),
        refused("binary_before_header", repeat(bytes_0_to_255(), 16), "c error: inst.txt:1: NUL byte where text is expected"),
        refused("binary_after_header", "p w 3 1 10\n" + bytes_0_to_255(),
                "c error: inst.txt:2: NUL byte where text is expected"),
        refused("binary_without_nul_after_header", "p w 3 1 10\n" + bytes_0_to_255().substr(1),
                "c error: inst.txt:2: weight \"????????\" is not an integer"),
        // A writer that died after the clauses it got out: the tail is zero-filled.
        refused("nul_tail_after_clauses", "p w 3 2 10\n1 1 1 0\n" + std::string(4096, '\0'),
                "c error: inst.txt:3: NUL byte where text is expected"),
        // A file of 2^30 NUL bytes, a line of that many after a clause's start, and a source of
        // zeros that never ends: refused at the first NUL, not at the end of the file.
        {"one_gigabyte_of_nul_bytes", true, "", {"inst.txt", "1"}, 1,
         "c error: inst.txt:1: NUL byte where text is expected\n", EARLIER, LONG_LINE},
        {"one_gigabyte_line_without_newline", true, "p w 3 1 10\n1 1 1 ", {"inst.txt", "1"}, 1,
         "c error: inst.txt:2: NUL byte where text is expected\n", EARLIER, LONG_LINE},
        {"endless_zeros", false, "", {"/dev/zero", "1"}, 1, "c error: /dev/zero:1: NUL byte where text is expected\n",
         EARLIER, 0},
        // Thousand-digit numbers: each range check sees them, and messages show their first digits
        // and their length, not the digits as if they were the value.
        refused("thousand_digit_variable_count", "p w " + digits_1000 + " 1 10\n1 1 1 0\n",
                "c error: inst.txt:1: variable count 777777777777777777777777... (1000 characters) is too large"),
        refused("thousand_digit_weight", "p w 3 1 10\n" + digits_1000 + " 1 1 0\n",
                "c error: inst.txt:2: weight 777777777777777777777777... (1000 characters) outside the 64-bit range"),
        refused("thousand_digit_threshold", "p w 3 1 10\n1 " + digits_1000 + " 1 0\n",
                "c error: inst.txt:2: threshold 777777777777777777777777... (1000 characters) outside the 32-bit range"),
        refused("thousand_digit_literal", "p w 3 1 10\n1 1 -" + digits_1000 + " 0\n",
                "c error: inst.txt:2: literal -77777777777777777777777... (1001 characters) is too long"),
        // Cut by a full disk in the header, after a weight, and between a sign and its digits.
        refused("cut_in_header", "p w 3 2", "c error: inst.txt:1: header has fewer than five fields"),
        refused("cut_after_weight", "p w 3 2 10\n1 1 1 0\n12", "c error: inst.txt:3: line ends before the threshold"),
        refused("cut_after_sign", "p w 3 2 10\n1 1 1 0\n1 1 2 -", "c error: inst.txt:3: literal \"-\" is not an integer"),
        // Counts far beyond the file: refused before any array is sized for them. Unused
        // variables are legal, so their bound is the memory, not the file.
        refused("declares_largest_clause_count", "p w 3 2147483637 10\n1 1 1 0\n",
                "c error: inst.txt:1: header declares 2147483637 clauses, more than the file can hold"),
        refused("declares_two_billion_variables", "p w 2000000000 1 10\n1 1 1 0\n",
                "c error: inst.txt:1: variable count 2000000000 and clause count 1 need more memory than is available"),
        // Two instances concatenated, the first still expecting clauses when the second begins.
        refused("concatenated_before_first_ends", "p w 3 2 10\n1 1 1 0\np w 3 1 10\n1 1 1 0\n",
                "c error: inst.txt:3: weight \"p\" is not an integer"),

        // Inputs the fuzzer found, shrunk by hand, run with a cut-off of 0. Four missing literals
        // of ceil((2^63 - 2) / 4) = 2^61 each would cost 2^63, which wrapped to -2^63 and as the
        // best was never replaced by the cost-0 assignment next to it; such an instance is now
        // refused, as its costs do not fit the 64-bit summary field.
        {"regr_001", false, "", {fixture("regr_001.txt"), "0"}, 1,
         "c error: " + fixture("regr_001.txt") + ":4: largest possible cost beyond the 64-bit range\n", EARLIER, 0},
        // Threshold 2^31 - 1: flip compared with threshold + 1 in 32 bits (the sanitizer build stops).
        {"regr_002", false, "", {fixture("regr_002.txt"), "0"}, 0, "fail to find feasible solution!\n", "1 0 \n", 0},
        // The only feasible assignment would cost 2^63, above the top.
        {"regr_003", false, "", {fixture("regr_003.txt"), "0"}, 1,
         "c error: " + fixture("regr_003.txt") + ":3: largest possible cost beyond the 64-bit range\n", EARLIER, 0},

        // Hostile but valid: thousand-digit numbers with leading zeros read as their value (x2
        // must be true; x1 and x3 are as drawn), and a literal repeated a quarter million times.
        {"thousand_digit_leading_zeros", true,
         "p w 3 1 " + zeros_1000 + "10\n" + zeros_1000 + "1 1 " + zeros_1000 + "2 0\n", {"inst.txt", "1"}, 0,
         "0\tTIME\t1\t1\n", "3 0 1 1 \n", 0},
        {"literals_repeated_a_quarter_million_times", true, quarter_million_repeats(), {"inst.txt", "1"}, 0,
         "0\tTIME\t1\t1\n", "2 1 1 \n", 0},
    };
}

// Runs the solver under a memory ceiling, so a reader that sizes its arrays by what a header
// declares fails at once instead of exhausting the machine, and under a CPU-time ceiling far
// above any of these runs, so a run that never ends fails instead of stalling the suite.
// Sanitizer runtimes reserve terabytes of address space, so under them the memory ceiling is
// their allocator's own.
Run_result run_limited(const std::vector<std::string> &args, const std::string &cwd) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit =
        "ulimit -t 60; ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=4096; export ASAN_OPTIONS; ";
#else
    const std::string limit = "ulimit -t 60; ulimit -v 8388608; ";
#endif
    std::vector<std::string> sh = {"-c", limit + "exec \"$0\" \"$@\"", kestrum_bin()};
    sh.insert(sh.end(), args.begin(), args.end());
    return run_program("/bin/sh", sh, cwd);
}

TEST(HostileInput, EachRowHasItsStatusOutputAndResultFileAndLeavesNothingElse) {
    for (const Input_case &k : input_cases()) {
        SCOPED_TRACE(k.name);
        Temp_dir dir;
        write_text(dir.file("solution.res"), EARLIER);
        if (k.file) {
            write_text(dir.file("inst.txt"), k.text);
            if (k.size > 0) {
                ASSERT_EQ(truncate(dir.file("inst.txt").c_str(), k.size), 0);
            }
        }
        Run_result r = run_limited(k.args, dir.path);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(std::regex_replace(r.out, std::regex("^([0-9]+)\t[^\t]+\t", std::regex::multiline), "$1\tTIME\t"),
                  k.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_text(dir.file("solution.res")), k.solution);
        EXPECT_EQ(run_program("/bin/ls", {"-A"}, dir.path).out, std::string(k.file ? "inst.txt\n" : "") + "solution.res\n");
    }
}

// A tighter memory limit never runs what a looser one refuses: where the neighbour lists, or
// the decimation and its index after them, would not fit, the set-up stores no lists, which
// gives the same run. Every limit from the lowest that runs upwards gives the same output. The
// instance has 2000 clauses of 100 literals, so the lists and the index are large; its limits are
// found from the lowest that runs, since the program's own size differs between machines. Not
// under the sanitizers, whose runtimes reserve terabytes of address space.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
TEST(HostileInput, AHigherMemoryLimitRunsWhatALowerOneRuns) {
    Temp_dir dir;
    std::string text = "p kestrum 20000 22000 100\n";
    for (int v = 1; v <= 20000; ++v) text += "1 1 -" + std::to_string(v) + " 0\n";
    unsigned x = 7;
    for (int c = 0; c < 2000; ++c) {
        text += "100 1";
        for (int j = 0; j < 100; ++j) {
            x = x * 1103515245u + 12345u;
            text += " " + std::to_string(1 + (x >> 8) % 20000);
        }
        text += " 0\n";
    }
    write_text(dir.file("inst.txt"), text);
    auto run_under = [&](int kb) {
        Run_result r = run_program("/bin/sh", {"-c", "ulimit -v " + std::to_string(kb) + "; exec \"$0\" inst.txt 0",
                                               kestrum_bin()},
                                   dir.path);
        r.out = std::regex_replace(r.out, std::regex("^([0-9]+)\t[^\t]+\t", std::regex::multiline), "$1\tTIME\t");
        return r;
    };
    int lowest = 0;
    for (int kb = 8000; kb <= 400000 && !lowest; kb += 1000)
        if (run_under(kb).status == 0) lowest = kb;
    ASSERT_GT(lowest, 0);
    const std::string expected = run_under(lowest).out;
    for (int kb = lowest; kb <= lowest + 16000; kb += 250) {
        SCOPED_TRACE(kb);
        Run_result r = run_under(kb);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, expected);
    }
}
#endif

}  // namespace
