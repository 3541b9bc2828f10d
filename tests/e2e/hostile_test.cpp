// Files a solver meets in the wild: binary garbage, zero-filled tails, numbers a thousand digits
// long, files cut mid-line, headers that promise more than the file or the memory can hold, a
// one-gigabyte line. Each is refused with one "c error" line and status 1, nothing on standard
// error, an earlier solution.res left as it was and no file left behind. The inputs on which
// fuzzing found faults run here too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "run_util.h"

namespace {

struct Hostile {
    const char *name;
    std::string text;
    std::string message;  // expected stdout without the trailing newline
};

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

const std::string digits_1000 = std::string(1000, '7');
const std::string no_header = "no header line (a line beginning with p) before the end of the file";

std::vector<Hostile> hostile_files() {
    return {
        // A file allocated but never written, and every byte value (no line starts with p).
        {"nul_bytes_only", std::string(4096, '\0'), "c error: inst.txt: " + no_header},
        {"binary_before_header", repeat(bytes_0_to_255(), 16), "c error: inst.txt: " + no_header},
        {"binary_after_header", "p w 3 1 10\n" + bytes_0_to_255(),
         "c error: inst.txt:2: weight \"?????????\" is not an integer"},
        // A writer that died after the clauses it got out: the tail is zero-filled.
        {"nul_tail_after_clauses", "p w 3 2 10\n1 1 1 0\n" + std::string(4096, '\0'),
         "c error: inst.txt:3: weight \"????????????????????????\" is not an integer"},
        // Thousand-digit numbers: each range check sees them, and messages show their first digits.
        {"thousand_digit_variable_count", "p w " + digits_1000 + " 1 10\n1 1 1 0\n",
         "c error: inst.txt:1: variable count 777777777777777777777777 is too large"},
        {"thousand_digit_weight", "p w 3 1 10\n" + digits_1000 + " 1 1 0\n",
         "c error: inst.txt:2: weight 777777777777777777777777 outside the 64-bit range"},
        {"thousand_digit_threshold", "p w 3 1 10\n1 " + digits_1000 + " 1 0\n",
         "c error: inst.txt:2: threshold 777777777777777777777777 outside the 32-bit range"},
        {"thousand_digit_literal", "p w 3 1 10\n1 1 -" + digits_1000 + " 0\n",
         "c error: inst.txt:2: literal -77777777777777777777777 outside 1..3"},
        // Cut by a full disk in the header, after a weight, and between a sign and its digits.
        {"cut_in_header", "p w 3 2", "c error: inst.txt:1: header has fewer than five fields"},
        {"cut_after_weight", "p w 3 2 10\n1 1 1 0\n12", "c error: inst.txt:3: line ends before the threshold"},
        {"cut_after_sign", "p w 3 2 10\n1 1 1 0\n1 1 2 -", "c error: inst.txt:3: literal \"-\" is not an integer"},
        // Counts far beyond the file: refused before any array is sized for them. Unused
        // variables are legal, so their bound is the memory, not the file.
        {"declares_largest_clause_count", "p w 3 2147483637 10\n1 1 1 0\n",
         "c error: inst.txt:1: header declares 2147483637 clauses, more than the file can hold"},
        {"declares_two_billion_variables", "p w 2000000000 1 10\n1 1 1 0\n",
         "c error: inst.txt:1: variable count 2000000000 and clause count 1 need more memory than is available"},
        // Two instances concatenated, the first still expecting clauses when the second begins.
        {"concatenated_before_first_ends", "p w 3 2 10\n1 1 1 0\np w 3 1 10\n1 1 1 0\n",
         "c error: inst.txt:3: weight \"p\" is not an integer"},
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

// Runs the solver on inst.txt in a directory holding an earlier result; checks that the run
// refused with message and touched nothing.
void expect_refused(const Temp_dir &dir, const std::string &message) {
    Run_result r = run_limited({"inst.txt", "1"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, message + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(dir.file("solution.res")), "earlier result\n");
    EXPECT_EQ(run_program("/bin/ls", {"-A"}, dir.path).out, "inst.txt\nsolution.res\n");
}

TEST(Hostile, EachFileIsRefusedWithOneLineAndTouchesNothing) {
    for (const Hostile &h : hostile_files()) {
        SCOPED_TRACE(h.name);
        Temp_dir dir;
        write_text(dir.file("inst.txt"), h.text);
        write_text(dir.file("solution.res"), "earlier result\n");
        expect_refused(dir, h.message);
    }
}

// A line of 2^30 bytes with no newline: the last literal never ends. The file is sparse (its
// tail is a hole that reads as NUL bytes), so it takes no disk space. Builds without
// optimisation or with sanitizers read several times slower and get 2^26 bytes instead.
TEST(Hostile, OneGigabyteLineWithoutNewline) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    const off_t size = 1LL << 30;
#else
    const off_t size = 1LL << 26;
#endif
    Temp_dir dir;
    write_text(dir.file("inst.txt"), "p w 3 1 10\n1 1 1 ");
    ASSERT_EQ(truncate(dir.file("inst.txt").c_str(), size), 0);
    write_text(dir.file("solution.res"), "earlier result\n");
    expect_refused(dir, "c error: inst.txt:2: literal \"????????????????????????\" is not an integer");
}

TEST(Hostile, ThousandDigitNumbersWithLeadingZerosReadAsTheirValue) {
    const std::string zeros(1000, '0');
    Temp_dir dir;
    write_text(dir.file("inst.txt"), "p w 3 1 " + zeros + "10\n" + zeros + "1 1 " + zeros + "2 0\n");
    Run_result r = run_limited({"inst.txt", "1"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 2), "0\t") << r.out;
    EXPECT_EQ(read_text(dir.file("solution.res")), "3 0 1 1 \n");  // x2 true; x1, x3 as drawn
}

// What an OPB constraint with coefficients of 250000 converts to: one clause holding x1 and x2
// 250000 times each, at least 250000 of them true. Building the neighbour lists and fixing a
// variable in the decimation once cost the square of the repeats: minutes of CPU time.
TEST(Hostile, LiteralsRepeatedAQuarterMillionTimes) {
    const int repeats = 250000;
    std::string text = "p w 2 1 10\n10 " + std::to_string(repeats);
    for (const char *l : {" 1", " 2"}) text += repeat(l, repeats);
    Temp_dir dir;
    write_text(dir.file("inst.txt"), text + " 0\n");
    Run_result r = run_limited({"inst.txt", "1"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 2), "0\t") << r.out;
    EXPECT_EQ(read_text(dir.file("solution.res")), "2 1 1 \n");
}

// Inputs the fuzzer found, shrunk by hand, each run with a cut-off of 0. The summary's time field
// is masked; an error line names the fixture by its path.
const std::string warning = "something si wrong \n";
const struct {
    const char *fixture;
    int status;
    std::string out;       // "@" stands for the fixture's path
    const char *solution;  // nullptr: no solution.res is written
} found[] = {
    // Four missing literals of ceil((2^63 - 2) / 4) = 2^61 each would cost 2^63, which wrapped to
    // -2^63 and as the best was never replaced by the cost-0 assignment next to it. Such an
    // instance is now refused: its costs do not fit the 64-bit summary field.
    {"regr_001.txt", 1, "c error: @:4: largest possible cost beyond the 64-bit range\n", nullptr},
    // Threshold 2^31 - 1: flip compared with threshold + 1 in 32 bits (the sanitizer build stops).
    {"regr_002.txt", 0, "fail to find feasible solution!\n", "1 0 \n"},
    // The only feasible assignment would cost 2^63, above the top.
    {"regr_003.txt", 1, "c error: @:3: largest possible cost beyond the 64-bit range\n", nullptr},
};

TEST(Hostile, RegressionsFoundByFuzzing) {
    for (const auto &f : found) {
        SCOPED_TRACE(f.fixture);
        Temp_dir dir;
        Run_result r = run_limited({fixture(f.fixture), "0"}, dir.path);
        EXPECT_EQ(r.status, f.status);
        std::string expected = f.out;
        size_t at = expected.find('@');
        if (at != std::string::npos) expected.replace(at, 1, fixture(f.fixture));
        EXPECT_EQ(std::regex_replace(r.out, std::regex("^([0-9]+)\t[^\t]+\t", std::regex::multiline), "$1\tTIME\t"),
                  expected);
        EXPECT_EQ(r.err, "");
        if (f.solution) EXPECT_EQ(read_text(dir.file("solution.res")), f.solution);
        else EXPECT_NE(access(dir.file("solution.res").c_str(), F_OK), 0);
    }
}

}  // namespace
