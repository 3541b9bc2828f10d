// kestrum-maxsat as a MaxSAT user runs it: every format and compression, the o/s/v lines checked
// against kestrum-check on the problem, the flip budget against kestrum on the converted file,
// seeds, --output, the portfolio, signals, and every usage error and malformed input.
#include <fcntl.h>
#include <stdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <utility>

#include "run_util.h"

namespace {

std::string maxsat_fixture(const std::string &name) { return fixture("maxsat/" + name); }

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The o, s and v lines of an output; every other line must be a c line.
struct Maxsat_output {
    std::vector<long long> o;
    std::vector<std::string> s;
    std::vector<std::string> v;
    std::vector<std::string> c;
    std::vector<std::string> other;
};

Maxsat_output parse_output(const std::string &out) {
    Maxsat_output r;
    for (const std::string &line : lines_of(out)) {
        if (line.compare(0, 2, "o ") == 0) r.o.push_back(std::stoll(line.substr(2)));
        else if (line.compare(0, 2, "s ") == 0) r.s.push_back(line.substr(2));
        else if (line.compare(0, 2, "v ") == 0) r.v.push_back(line.substr(2));
        else if (line.compare(0, 2, "c ") == 0) r.c.push_back(line);
        else r.other.push_back(line);
    }
    return r;
}

// The o, s and v lines only, which do not depend on the machine.
std::string result_lines(const std::string &out) {
    std::string r;
    for (const std::string &line : lines_of(out))
        if (line.compare(0, 2, "c ") != 0) r += line + "\n";
    return r;
}

struct Checked {
    bool feasible = false;
    long long objective = 0;  // in the problem's own terms
};

// Independent of the search: kestrum-check reads the problem itself and the v line, in any form.
Checked check_v_line(const std::string &problem, const std::string &values) {
    Temp_dir dir;
    write_text(dir.file("answer.txt"), "s SATISFIABLE\nv " + values + "\n");
    Run_result check = run_program(kestrum_bin("kestrum-check"), {problem, "answer.txt"}, dir.path);
    EXPECT_NE(check.status, 2) << check.err;
    Checked r;
    r.feasible = check.status == 0;
    for (const std::string &line : lines_of(check.out))
        if (line.compare(0, 6, "cost: ") == 0) r.objective = std::stoll(line.substr(6));
    return r;
}

// What every run that found an assignment must show: c, o, s, v lines only; o strictly falling;
// one s line that agrees with the status; one v line of the problem's variables whose checked
// objective is the last o.
void expect_sound_answer(const std::string &problem, const std::string &out, int vars) {
    Maxsat_output m = parse_output(out);
    EXPECT_TRUE(m.other.empty()) << out;
    ASSERT_EQ(m.s.size(), 1u) << out;
    ASSERT_FALSE(m.o.empty()) << out;
    for (size_t i = 1; i < m.o.size(); ++i) EXPECT_LT(m.o[i], m.o[i - 1]) << out;
    ASSERT_EQ(m.v.size(), 1u) << out;
    const std::string &v = m.v[0];
    if (v.find(' ') == std::string::npos) {
        EXPECT_EQ(v.size(), (size_t)vars);
        EXPECT_EQ(v.find_first_not_of("01"), std::string::npos);
    } else {
        EXPECT_EQ(std::count(v.begin(), v.end(), ' ') + 1, vars) << v;
    }
    Checked k = check_v_line(problem, v);
    EXPECT_TRUE(k.feasible);
    EXPECT_EQ(k.objective, m.o.back());
}

void expect_sound_result(const std::string &problem, const Run_result &r, int vars) {
    expect_sound_answer(problem, r.out, vars);
    Maxsat_output m = parse_output(r.out);
    ASSERT_EQ(m.s.size(), 1u);
    EXPECT_EQ(r.status, m.s[0] == "OPTIMUM FOUND" ? 30 : m.s[0] == "SATISFIABLE" ? 10 : -1) << r.out;
}

const struct {
    const char *file;
    int vars;
    const char *status_line;
    long long last_o;
    const char *format;  // as the c format: line names it
} formats[] = {
    {"tools/wcnf_top_zero_and_empty.wcnf", 4, "OPTIMUM FOUND", 7, "WCNF (classic, with a header)"},  // offset 7
    {"tools/wcnf_without_top.wcnf", 3, "OPTIMUM FOUND", 0, "WCNF (classic, with a header)"},  // p wcnf without top
    {"tools/wcnf_without_header.wcnf", 3, "OPTIMUM FOUND", 5, "WCNF (2022, no header)"},      // h lines
    {"tools/cnf_clauses_across_lines.cnf", 3, "OPTIMUM FOUND", 0, "CNF"},
    {"maxsat/pigeons_4_in_3.cnf", 12, "OPTIMUM FOUND", 1, "CNF"},
    {"tools/opb_objective_and_constraints.opb", 4, "OPTIMUM FOUND", -1, "OPB"},
    // Its own terms: constant 5 and a negative coefficient; the offset 2 is the least the
    // objective could be, and the bound proves the optimum 3.
    {"maxsat/objective_offset.opb", 3, "OPTIMUM FOUND", 3, "OPB"},
};

TEST(Maxsat, EachFormatGivesACheckedResult) {
    for (const auto &f : formats) {
        SCOPED_TRACE(f.file);
        Temp_dir dir;
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--flips", "5000", fixture(f.file)}, dir.path);
        EXPECT_EQ(r.err, "");
        expect_sound_result(fixture(f.file), r, f.vars);
        Maxsat_output m = parse_output(r.out);
        EXPECT_EQ(m.s.at(0), f.status_line);
        EXPECT_EQ(m.o.back(), f.last_o);
        EXPECT_NE(r.out.find("\nc format: " + std::string(f.format) + "\n"), std::string::npos) << r.out;
        // Weighted soft clauses get one c line, never the engine's line per clause and try.
        EXPECT_EQ(r.out.find("something si wrong"), std::string::npos);
        size_t weight_lines = 0;
        for (const std::string &line : m.c) weight_lines += line.find("weigh more than their threshold") != std::string::npos;
        EXPECT_LE(weight_lines, 1u);
    }
}

// Each form of the v line gives the same assignment, which the checker reads back; the default
// is the pseudo-Boolean form for OPB input and the string of bits for any other.
TEST(Maxsat, ModelFormsAreCheckedAlike) {
    const struct {
        const char *file;
        std::vector<std::string> model;
        const char *v;  // nullptr: no v line
    } cases[] = {
        {"maxsat/objective_offset.opb", {}, "-x1 x2 -x3"},
        {"maxsat/objective_offset.opb", {"--model", "bits"}, "010"},
        {"maxsat/objective_offset.opb", {"--model", "literals"}, "-1 2 -3"},
        {"tools/wcnf_without_header.wcnf", {}, "100"},
        {"tools/wcnf_without_header.wcnf", {"--model=pb"}, "x1 -x2 -x3"},
        {"tools/wcnf_without_header.wcnf", {"--model", "literals"}, "1 -2 -3"},
        {"tools/wcnf_without_header.wcnf", {"--model", "none"}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + (c.model.empty() ? std::string() : " " + c.model.back()));
        Temp_dir dir;
        std::vector<std::string> args = c.model;
        for (const char *a : {"--flips", "2000", "-q"}) args.push_back(a);
        args.push_back(fixture(c.file));
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), args, dir.path);
        Maxsat_output m = parse_output(r.out);
        if (!c.v) {
            EXPECT_TRUE(m.v.empty()) << r.out;
            EXPECT_EQ(m.s, std::vector<std::string>{"OPTIMUM FOUND"});
            EXPECT_EQ(r.status, 30);
            continue;
        }
        expect_sound_result(fixture(c.file), r, 3);
        EXPECT_EQ(m.v.at(0), c.v);
    }
}

// The lines that begin with prefix.
std::vector<std::string> lines_starting(const std::string &out, const std::string &prefix) {
    std::vector<std::string> r;
    for (const std::string &line : lines_of(out))
        if (line.compare(0, prefix.size(), prefix) == 0) r.push_back(line);
    return r;
}

// Every o line is followed by the comment of its time; the closing statistics come before the s
// line, their counts those of the run; -v adds the problem's shape, counted by powers of two.
TEST(Maxsat, ImprovementTimesAndClosingStatistics) {
    Temp_dir dir;
    const std::string p = fixture("tools/wcnf_without_header.wcnf");
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"-v", "--proof", "off", "--flips", "5000", p}, dir.path);
    expect_sound_result(p, r, 3);
    std::vector<std::string> lines = lines_of(r.out);
    size_t o_lines = 0;
    double last_time = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, 2, "o ") != 0) continue;
        ++o_lines;
        ASSERT_LT(i + 1, lines.size());
        const std::string head = "c " + lines[i] + " at ";
        ASSERT_EQ(lines[i + 1].compare(0, head.size(), head), 0) << r.out;
        double t = std::stod(lines[i + 1].substr(head.size()));
        EXPECT_GE(t, last_time);
        last_time = t;
        EXPECT_NE(lines[i + 1].find(" s CPU, try 1"), std::string::npos) << lines[i + 1];
    }
    EXPECT_EQ(o_lines, 2u) << r.out;
    const std::string expected[] = {
        "c tries                 : 1",
        "c flips                 : 5000",
        "c clause lengths        : 1: 2, 2-3: 2",
        "c thresholds            : 1: 4",
        "c soft weights          : 4-7: 1, 8-15: 1",
        "c hard clauses          : 2",
    };
    size_t s_line = r.out.find("\ns ");
    for (const std::string &line : expected) {
        size_t at = r.out.find(line + "\n");
        EXPECT_LT(at, s_line) << line << "\n" << r.out;
    }
    for (const char *name : {"flips per second", "weighting steps", "best found at", "reading and set-up", "search",
                             "peak memory"})
        EXPECT_EQ(lines_starting(r.out, "c " + std::string(name) + " ").size(), 1u) << name << "\n" << r.out;
    // Without -v the shape is left out.
    r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--flips", "5000", p}, dir.path);
    EXPECT_TRUE(lines_starting(r.out, "c clause lengths").empty()) << r.out;
    EXPECT_EQ(lines_starting(r.out, "c flips                 : 5000").size(), 1u) << r.out;
}

// A run that keeps its best for over a second prints a progress line, in a portfolio one per
// job that reports; -q silences them with every other c line.
TEST(Maxsat, ProgressLinesAndQuiet) {
    Temp_dir dir;
    // Cost 1 is the least, and it comes at once: nothing improves after it.
    const std::string p = maxsat_fixture("pigeons_4_in_3.cnf");
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--time", "1.5", p}, dir.path);
    expect_sound_result(p, r, 12);
    std::vector<std::string> progress = lines_starting(r.out, "c progress: ");
    ASSERT_FALSE(progress.empty()) << r.out;
    EXPECT_NE(progress[0].find(" s CPU, try "), std::string::npos) << progress[0];
    EXPECT_NE(progress[0].find(" flips per second, best 1"), std::string::npos) << progress[0];
    r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--jobs", "2", "--time", "1.5", p}, dir.path);
    expect_sound_result(p, r, 12);
    EXPECT_FALSE(lines_starting(r.out, "c progress of job 1: ").empty()) << r.out;
    EXPECT_FALSE(lines_starting(r.out, "c progress of job 2: ").empty()) << r.out;
    r = run_program(kestrum_bin("kestrum-maxsat"), {"-q", "--jobs", "2", "--time", "1.5", p}, dir.path);
    expect_sound_result(p, r, 12);
    EXPECT_TRUE(parse_output(r.out).c.empty()) << r.out;
}

// A "p WORD" header of another word than wcnf or cnf is the native format, found without the
// option as with it.
TEST(Maxsat, NativeFormatIsFoundByItsHeaderAndFollowsKestrum) {
    Temp_dir dir;
    const std::string native = fixture("regr_sat3_soft.txt");
    Run_result automatic = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--flips", "999", native}, dir.path);
    EXPECT_NE(automatic.out.find("c format: native"), std::string::npos) << automatic.out << automatic.err;
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--format", "native", "--flips", "999", native},
                               dir.path);
    EXPECT_EQ(parse_output(automatic.out).v, parse_output(r.out).v);
    Run_result k = run_program(kestrum_bin("kestrum"), {native, "0"}, dir.path);
    ASSERT_EQ(k.status, 0);
    Maxsat_output m = parse_output(r.out);
    ASSERT_EQ(m.v.size(), 1u) << r.out;
    std::string expected_solution = std::to_string(m.v[0].size()) + " ";
    for (char b : m.v[0]) expected_solution += std::string(1, b) + " ";
    EXPECT_EQ(read_text(dir.file("solution.res")), expected_solution + "\n");
    // The summary's first field is the cost of kestrum's best, the last o here.
    std::string summary = lines_of(k.out).back();
    EXPECT_EQ(summary.substr(0, summary.find('\t')), std::to_string(m.o.back()));
}

// A UTF-8 byte-order mark, which some editors write at the start of a file, is skipped: the run
// and the checker's verdict are those of the file without it.
TEST(Maxsat, ByteOrderMarkIsSkipped) {
    Temp_dir dir;
    const std::string plain = maxsat_fixture("pigeons_holes_hard.wcnf");
    write_text(dir.file("bom.wcnf"), "\xEF\xBB\xBF" + read_text(plain));
    Run_result base = run_program(kestrum_bin("kestrum-maxsat"), {"--flips", "3000", plain}, dir.path);
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--flips", "3000", "bom.wcnf"}, dir.path);
    EXPECT_EQ(r.status, base.status) << r.err;
    EXPECT_EQ(parse_output(r.out).v, parse_output(base.out).v);
    EXPECT_EQ(parse_output(r.out).o, parse_output(base.out).o);
    Maxsat_output m = parse_output(r.out);
    ASSERT_EQ(m.v.size(), 1u) << r.out;
    Checked k = check_v_line(dir.file("bom.wcnf"), m.v[0]);
    EXPECT_TRUE(k.feasible);
    EXPECT_EQ(k.objective, m.o.back());
}

// Compressed input is recognised by its first bytes, whatever the name, and gives the same
// result lines as the plain file, from a file and from standard input.
TEST(Maxsat, CompressedInputGivesThePlainResult) {
    const char *const tools[] = {"gzip", "xz", "bzip2",
#ifdef KESTRUM_HAVE_ZSTD
                                 "zstd",
#endif
    };
    for (const char *problem : {"pigeons_holes_hard.wcnf", "maxcut_10.cnf", "objective_offset.opb"}) {
        const std::string plain = maxsat_fixture(problem);
        Temp_dir dir;
        Run_result base = run_program(kestrum_bin("kestrum-maxsat"), {"--flips", "3000", plain}, dir.path);
        ASSERT_TRUE(base.status == 10 || base.status == 30) << base.out << base.err;
        for (const char *tool : tools) {
            SCOPED_TRACE(std::string(problem) + " " + tool);
            std::string packed = dir.file(std::string("problem.") + tool);
            std::string cmd = std::string(tool) + " -c < " + shell_quote(plain) + " > " + shell_quote(packed);
            ASSERT_EQ(system(cmd.c_str()), 0) << "the test needs the " << tool << " program";
            Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--flips", "3000", packed}, dir.path);
            EXPECT_EQ(r.status, base.status) << r.err;
            EXPECT_EQ(result_lines(r.out), result_lines(base.out));
            r = run_program("/bin/sh",
                            {"-c", shell_quote(kestrum_bin("kestrum-maxsat")) + " --flips 3000 - < " + shell_quote(packed)},
                            dir.path);
            EXPECT_EQ(result_lines(r.out), result_lines(base.out));
        }
    }
}

// Without --seed nothing is seeded: --flips 999 stops where kestrum with cut-off 0 stops in its
// first try (before the flip of step 1000), so both hold the same assignment; --seed 1 is that
// course too.
TEST(Maxsat, FlipBudgetMatchesKestrumOnTheConvertedFile) {
    const char *const problems[] = {"maxsat/pigeons_4_in_3.cnf", "maxsat/pigeons_holes_hard.wcnf",
                                    "tools/opb_objective_and_constraints.opb"};
    for (const char *p : problems) {
        SCOPED_TRACE(p);
        Temp_dir dir;
        ASSERT_EQ(run_program(kestrum_bin("kestrum-convert"), {fixture(p), "-o", "inst.txt"}, dir.path).status, 0);
        Run_result k = run_program(kestrum_bin("kestrum"), {"inst.txt", "0"}, dir.path);
        ASSERT_EQ(k.status, 0);
        ASSERT_NE(k.out.find("\t1\t1000\n"), std::string::npos) << "kestrum left its first try: " << k.out;
        for (const std::vector<std::string> &extra :
             {std::vector<std::string>{"--flips", "999"}, {"--flips=999", "--seed=1"}, {"--flips", "999", "--weighting", "fixed"}}) {
            std::vector<std::string> args = {"--output", "out.res", fixture(p)};
            args.insert(args.end(), extra.begin(), extra.end());
            Run_result r = run_program(kestrum_bin("kestrum-maxsat"), args, dir.path);
            EXPECT_TRUE(r.status == 10 || r.status == 30) << r.out << r.err;
            EXPECT_EQ(read_text(dir.file("out.res")), read_text(dir.file("solution.res")));
        }
    }
}

// auto takes the weight-aware rule exactly when some soft clause weighs more than its threshold,
// and the c line names the rule that runs.
TEST(Maxsat, WeightingFollowsTheWeights) {
    const struct {
        const char *file;
        const char *weighting;  // nullptr: the default
        const char *line;       // the weighting's c line, "" for none
    } cases[] = {
        {"maxsat/pigeons_4_in_3.cnf", nullptr, ""},
        {"maxsat/pigeons_4_in_3.cnf", "fixed", ""},
        {"maxsat/pigeons_4_in_3.cnf", "aware", "c weighting: aware"},
        {"maxsat/pigeons_holes_hard.wcnf", nullptr, "c weighting: aware (4 soft clauses weigh more than their threshold)"},
        {"maxsat/pigeons_holes_hard.wcnf", "auto", "c weighting: aware (4 soft clauses weigh more than their threshold)"},
        {"maxsat/pigeons_holes_hard.wcnf", "fixed",
         "c weighting: fixed, built for unit weights (4 soft clauses weigh more than their threshold; --weighting "
         "aware counts their costs)"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.file) + " " + (k.weighting ? k.weighting : "default"));
        Temp_dir dir;
        std::vector<std::string> args = {"--flips", "2000", fixture(k.file)};
        if (k.weighting) args.insert(args.begin(), {"--weighting", k.weighting});
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), args, dir.path);
        expect_sound_result(fixture(k.file), r, 12);
        std::string line;
        for (const std::string &c : parse_output(r.out).c)
            if (c.find("weighting:") != std::string::npos) line = c;
        EXPECT_EQ(line, k.line);
    }
}

TEST(Maxsat, SeedsGiveDifferentCoursesAndEachRepeats) {
    const std::string p = maxsat_fixture("pigeons_4_in_3.cnf");
    Temp_dir dir;
    std::vector<std::string> results;
    for (const char *seed : {"2", "3", "2"}) {
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--seed", seed, "--flips", "999", p}, dir.path);
        expect_sound_result(p, r, 12);
        results.push_back(result_lines(r.out));
    }
    EXPECT_NE(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    Run_result unseeded = run_program(kestrum_bin("kestrum-maxsat"), {"--flips", "999", p}, dir.path);
    EXPECT_NE(result_lines(unseeded.out), results[0]);
}

TEST(Maxsat, OutcomesWithoutAnAssignment) {
    const struct {
        const char *file;
        int status;
        const char *s_line;
    } cases[] = {
        {"empty_hard_clause.wcnf", 20, "UNSATISFIABLE"},  // the input proves it
        {"hard_contradiction.wcnf", 20, "UNSATISFIABLE"},  // the bound proves it
        {"threshold_above_length.opb", 20, "UNSATISFIABLE"},  // 3 of 2 literals: its text proves it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Temp_dir dir;
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"),
                                   {"--flips", "2000", "--output", "out.res", maxsat_fixture(c.file)}, dir.path);
        EXPECT_EQ(r.status, c.status);
        Maxsat_output m = parse_output(r.out);
        EXPECT_EQ(m.s, std::vector<std::string>{c.s_line});
        EXPECT_TRUE(m.v.empty() && m.o.empty() && m.other.empty()) << r.out;
        EXPECT_EQ(read_text(dir.file("out.res")), "");  // nothing to write
    }
}

// The bound's answers on problems whose optima are known (brute force), under several seeds, so
// the search hands the bound different upper bounds to harden against: a bound above the
// optimum, a threshold or PB clause encoded wrong, or a soft clause made hard too early gives a
// wrong s line, cost or bound here. Every bound printed stays at most the optimum.
TEST(Maxsat, TheBoundProvesKnownOptimaAndInfeasibility) {
    const struct {
        const char *file;
        int status;
        long long optimum;  // in the problem's own terms
    } cases[] = {
        {"proof/steiner9_at_most_5.txt", 30, 5},   // at most 5 of 9: a threshold clause near its length
        {"proof/steiner9_at_most_4.txt", 20, 0},   // no blocking set of 4 points
        {"proof/pigeons_5_in_4.opb", 20, 0},       // pigeonhole as PB constraints
        {"proof/knapsack_cover.opb", 30, 9},       // coefficients as repeated literals
        {"proof/soft_thresholds.txt", 30, 4},      // soft threshold clauses, ceil(w / k) a literal
        {"maxsat/weighted_3sat.wcnf", 30, 25},     // weights 1..40, hard clauses
        {"maxsat/maxcut_10.cnf", 30, 7},
        {"maxsat/hard_contradiction.wcnf", 20, 0},
        {"maxsat/pigeons_holes_hard.wcnf", 30, 2},
        {"maxsat/objective_offset.opb", 30, 3},          // an objective offset of 2
    };
    for (const auto &c : cases) {
        for (const char *seed : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string(c.file) + " seed " + seed);
            Temp_dir dir;
            Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--seed", seed, "--time", "30", fixture(c.file)},
                                       dir.path);
            EXPECT_EQ(r.status, c.status) << r.out;
            Maxsat_output m = parse_output(r.out);
            for (const std::string &line : lines_starting(r.out, "c lower bound ")) {
                if (line.find(" at ") == std::string::npos) continue;
                EXPECT_LE(std::stoll(line.substr(strlen("c lower bound "))), c.optimum) << line;
            }
            if (c.status == 20) {
                EXPECT_EQ(m.s, std::vector<std::string>{"UNSATISFIABLE"});
                EXPECT_TRUE(m.v.empty() && m.o.empty()) << r.out;
                continue;
            }
            ASSERT_EQ(m.s, std::vector<std::string>{"OPTIMUM FOUND"}) << r.out;
            ASSERT_EQ(m.v.size(), 1u);
            Checked k = check_v_line(fixture(c.file), m.v[0]);
            EXPECT_TRUE(k.feasible);
            EXPECT_EQ(k.objective, c.optimum);
            EXPECT_EQ(m.o.back(), c.optimum);
            EXPECT_EQ(lines_starting(r.out, "c lower bound           : " + std::to_string(c.optimum) + ", proven optimal").size(),
                      1u)
                << r.out;
        }
    }
}

// In a portfolio the first job takes turns with the bound; its proof ends every job, without a
// time limit.
TEST(Maxsat, APortfolioEndsWithTheProof) {
    const struct {
        const char *file;
        int status;
        const char *s_line;
    } cases[] = {
        {"proof/steiner9_at_most_5.txt", 30, "OPTIMUM FOUND"},
        {"proof/pigeons_5_in_4.opb", 20, "UNSATISFIABLE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Temp_dir dir;
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--jobs", "3", fixture(c.file)}, dir.path);
        EXPECT_EQ(r.status, c.status) << r.out;
        Maxsat_output m = parse_output(r.out);
        EXPECT_EQ(m.s, std::vector<std::string>{c.s_line});
        if (c.status == 30) {
            ASSERT_EQ(m.v.size(), 1u);
            EXPECT_EQ(check_v_line(fixture(c.file), m.v[0]).objective, 5);
        }
    }
}

TEST(Maxsat, OutputFileAndQuietRun) {
    Temp_dir dir;
    const std::string p = maxsat_fixture("objective_offset.opb");
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"-q", "--output", "best.res", "--flips", "500", p}, dir.path);
    Maxsat_output m = parse_output(r.out);
    EXPECT_TRUE(m.c.empty()) << r.out;
    ASSERT_EQ(m.v.size(), 1u);
    EXPECT_EQ(read_text(dir.file("best.res")), "3 0 1 0 \n");
    EXPECT_EQ(m.v[0], "-x1 x2 -x3");
    Run_result check = run_program(kestrum_bin("kestrum-check"), {p, "best.res"}, dir.path);
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("cost: 3\n"), std::string::npos) << check.out;
    // Only the file itself is left: it was written under a temporary name and renamed.
    EXPECT_EQ(run_program("/bin/ls", {"-A"}, dir.path).out, "best.res\n");
}

// Jobs that tie on the least cost: the lowest job's assignment, the same on every run.
TEST(Maxsat, PortfolioTiesGoToTheLowestJob) {
    const std::string p = maxsat_fixture("maxcut_10.cnf");
    Temp_dir dir;
    std::string first;
    for (int run = 0; run < 4; ++run) {
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--jobs", "3", "--flips", "1000", p}, dir.path);
        expect_sound_result(p, r, 10);
        for (const char *job : {"c job 1 (seed 1): cost 7", "c job 2 (seed 2): cost 7", "c job 3 (seed 3): cost 7"})
            ASSERT_NE(r.out.find(job), std::string::npos) << r.out;
        Run_result alone =
            run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--seed", "1", "--flips", "1000", p}, dir.path);
        ASSERT_EQ(parse_output(r.out).v.size(), 1u);
        EXPECT_EQ(parse_output(r.out).v, parse_output(alone.out).v);
    }
}

// Random 3-SAT of n variables and m clauses from a fixed generator (xorshift): problems large
// enough that the flips a seed needs to reach cost 0 differ by tens of thousands.
std::string random_3sat(int n, int m, unsigned long long seed) {
    unsigned long long x = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto next = [&x](unsigned long long bound) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return x % bound;
    };
    std::string text = "p cnf " + std::to_string(n) + " " + std::to_string(m) + "\n";
    for (int c = 0; c < m; ++c) {
        int v[3];
        for (int i = 0; i < 3; ++i) {
            bool again;
            do {
                v[i] = (int)next((unsigned long long)n) + 1;
                again = false;
                for (int k = 0; k < i; ++k) again = again || v[k] == v[i];
            } while (again);
            text += (next(2) ? "-" : "") + std::to_string(v[i]) + " ";
        }
        text += "0\n";
    }
    return text;
}

// Several jobs can reach cost 0 within the flip budget: the answer is the lowest one's, the
// assignment its own run gives, whichever got there first; the jobs before it end their own
// courses; every run prints the same c job lines and v line. (The local search alone: the bound
// would take turns on these large problems for nothing.)
TEST(Maxsat, PortfolioOfSeveralOptimalJobsRepeatsItself) {
    const struct {
        unsigned long long problem;
        const char *flips;
        int zero_job;  // the lowest job that reaches cost 0 alone, from 1
    } cases[] = {
        {4, "40000", 1},  // job 1 needs some 37,000 flips, jobs 2 and 3 some 2,000 and 3,000
        {9, "10000", 2},  // job 1 never gets there; job 2 does after some 2,000
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("problem " + std::to_string(c.problem));
        Temp_dir dir;
        const std::string p = dir.file("random.cnf");
        write_text(p, random_3sat(300, 1230, c.problem));
        std::vector<std::string> want;  // the c job lines of the jobs up to the lowest at cost 0
        std::string want_v;
        for (int j = 1; j <= c.zero_job; ++j) {
            Run_result alone =
                run_program(kestrum_bin("kestrum-maxsat"),
                            {"--proof", "off", "--seed", std::to_string(j), "--flips", c.flips, p}, dir.path);
            Maxsat_output m = parse_output(alone.out);
            ASSERT_EQ(m.v.size(), 1u) << alone.out;
            ASSERT_EQ(alone.status, j == c.zero_job ? 30 : 10) << "the problem no longer shows the case";
            want.push_back("c job " + std::to_string(j) + " (seed " + std::to_string(j) + "): cost " +
                           std::to_string(m.o.back()));
            want_v = m.v[0];
        }
        for (int j = c.zero_job + 1; j <= 3; ++j)
            want.push_back("c job " + std::to_string(j) + " (seed " + std::to_string(j) + "): passed over: job " +
                           std::to_string(c.zero_job) + " reached cost 0");
        for (int run = 0; run < 3; ++run) {
            Run_result r =
                run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--jobs", "3", "--flips", c.flips, p}, dir.path);
            EXPECT_EQ(r.status, 30);
            if (run == 0) expect_sound_result(p, r, 300);
            EXPECT_EQ(lines_starting(r.out, "c job "), want);
            Maxsat_output m = parse_output(r.out);
            ASSERT_EQ(m.v.size(), 1u);
            EXPECT_EQ(m.v[0], want_v);
        }
    }
    // The same rule for an optimum the bound proves (cost 3 here): the jobs after its job are
    // passed over, and every run prints the same lines.
    Temp_dir dir;
    const std::string p = dir.file("proven.cnf");
    write_text(p, random_3sat(30, 200, 1));
    std::string first;
    for (int run = 0; run < 3; ++run) {
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--jobs", "3", "--flips", "20000", p}, dir.path);
        EXPECT_EQ(r.status, 30);
        std::string lines;
        for (const std::string &line : lines_starting(r.out, "c job ")) lines += line + "\n";
        for (const std::string &line : parse_output(r.out).v) lines += "v " + line + "\n";
        EXPECT_NE(lines.find("c job 2 (seed 2): passed over: job 1 reached the proven optimum\n"), std::string::npos)
            << lines;
        if (run == 0) first = lines;
        EXPECT_EQ(lines, first);
    }
}

// The value of the closing statistics line "c NAME ...: VALUE".
std::string statistic(const std::string &out, const std::string &name) {
    std::vector<std::string> line = lines_starting(out, "c " + name + " ");
    if (line.size() != 1) return "";
    return line[0].substr(line[0].find(": ") + 2);
}

// The closing statistics say what they measure: the first try's decimation and init count as
// set-up, not as search; the peak memory is the process's own, not a launcher's it inherited
// through exec; a portfolio's is the sum of its jobs' peaks.
TEST(Maxsat, StatisticsMeasureWhatTheirLabelsSay) {
    Temp_dir dir;
    const std::string big = dir.file("big.cnf");
    write_text(big, random_3sat(100000, 400000, 1));  // its set-up takes tens of milliseconds
    // The local search alone: the bound's memory and turns are counted on lines of their own.
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--flips", "0", big}, dir.path);
    EXPECT_EQ(statistic(r.out, "search"), "0.000 s CPU") << r.out;
    r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--flips", "1000", big}, dir.path);
    const double alone = std::stod(statistic(r.out, "peak memory"));
    r = run_program(kestrum_bin("kestrum-maxsat"), {"--proof", "off", "--jobs", "3", "--flips", "1000", big}, dir.path);
    const std::string portfolio = statistic(r.out, "peak memory");
    EXPECT_NE(portfolio.find(", the sum of 3 jobs' peaks"), std::string::npos) << portfolio;
    EXPECT_GE(std::stod(portfolio), 2 * alone) << portfolio << " against " << alone << " MB alone";
    // Started by a process that holds 200 MB: the run's own peak is a few MB.
    const std::string out = dir.file("small.txt");
    pid_t pid = fork();
    if (pid == 0) {
        const size_t held = 200u << 20;
        char *block = (char *)malloc(held);
        if (!block) _exit(99);
        memset(block, 1, held);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        std::string bin = kestrum_bin("kestrum-maxsat"), proof = "--proof", off = "off", flips = "--flips",
                    budget = "100", file = maxsat_fixture("maxcut_10.cnf");
        char *argv[] = {&bin[0], &proof[0], &off[0], &flips[0], &budget[0], &file[0], nullptr};
        execv(bin.c_str(), argv);
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 10) << raw;
    const std::string small = statistic(read_text(out), "peak memory");
    EXPECT_LT(std::stod(small), 100) << small;
}

TEST(Maxsat, PortfolioReportsTheBestOfItsJobs) {
    const std::string p = maxsat_fixture("maxcut_10.cnf");
    Temp_dir dir;
    // Without a flip the jobs keep their decimated starts, which differ by seed; each job alone.
    std::vector<long long> cost;
    std::vector<std::string> values;
    for (const char *seed : {"7", "8", "9"}) {
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--seed", seed, "--flips", "0", p}, dir.path);
        Maxsat_output m = parse_output(r.out);
        ASSERT_EQ(m.v.size(), 1u) << r.out;
        cost.push_back(m.o.back());
        values.push_back(m.v[0]);
    }
    ASSERT_EQ(cost, (std::vector<long long>{9, 8, 13}));
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--jobs", "3", "--seed", "7", "--flips", "0", p}, dir.path);
    expect_sound_result(p, r, 10);
    Maxsat_output m = parse_output(r.out);
    EXPECT_EQ(m.o.back(), 8);
    ASSERT_EQ(m.v.size(), 1u);
    EXPECT_EQ(m.v[0], values[1]);
    for (const char *job : {"c job 1 (seed 7): cost 9", "c job 2 (seed 8): cost 8", "c job 3 (seed 9): cost 13"})
        EXPECT_NE(r.out.find(job), std::string::npos) << r.out;
    // The last improvement is job 2's, and its comment says so.
    size_t last_o = r.out.rfind("\no 8\n");
    ASSERT_NE(last_o, std::string::npos) << r.out;
    const std::string after = r.out.substr(last_o + 5, r.out.find('\n', last_o + 5) - last_o - 5);
    EXPECT_EQ(after.compare(0, 9, "c o 8 at "), 0) << after;
    EXPECT_NE(after.find(", job 2 (seed 8)"), std::string::npos) << after;
    std::vector<std::string> best_line = lines_starting(r.out, "c best found at ");
    ASSERT_EQ(best_line.size(), 1u) << r.out;
    EXPECT_NE(best_line[0].find(", try 1, job 2 (seed 8)"), std::string::npos) << best_line[0];
    // --jobs 0: one job per core the process may run on.
    r = run_program("/usr/bin/taskset", {"-c", "0,1", kestrum_bin("kestrum-maxsat"), "--jobs", "0", "--flips", "0", p},
                    dir.path);
    if (r.status == 127 || r.err.find("failed") != std::string::npos) GTEST_SKIP() << "taskset: " << r.err;
    expect_sound_result(p, r, 10);
    EXPECT_NE(r.out.find("c portfolio: 2 jobs, seeds 1..2\n"), std::string::npos) << r.out;
    // Without a limit the portfolio ends when a job reaches cost 0.
    const std::string satisfiable = fixture("tools/cnf_clauses_across_lines.cnf");
    r = run_program(kestrum_bin("kestrum-maxsat"), {"--jobs", "3", satisfiable}, dir.path);
    EXPECT_EQ(r.status, 30);
    expect_sound_result(satisfiable, r, 3);
}

// A run in the background: its standard input a pipe the test holds, its output in a file.
struct Background {
    pid_t pid = -1;
    int input = -1;
    std::string out_path;

    Background(const Temp_dir &dir, const std::vector<std::string> &args) {
        out_path = dir.file("out.txt");
        int p[2];
        if (pipe(p) != 0) return;
        pid = fork();
        if (pid == 0) {
            // A group of its own: the run and its jobs are then orphaned only when the run itself
            // ends, so that no other process's exit sends a stopped job SIGHUP and SIGCONT.
            setpgid(0, 0);
            dup2(p[0], 0);
            int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            close(p[0]), close(p[1]), close(fd);
            std::string bin = kestrum_bin("kestrum-maxsat");
            std::vector<char *> argv = {&bin[0]};
            std::vector<std::string> copy = args;
            for (std::string &a : copy) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
        close(p[0]);
        input = p[1];
    }
    ~Background() {
        if (input >= 0) close(input);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
    // Waits until the output holds text; false after a generous guard against hangs.
    bool wait_for(const std::string &text) const {
        for (int i = 0; i < 6000; ++i) {
            if (read_text(out_path).find(text) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }
    // The portfolio's jobs: the children of the process, in the order they were started.
    std::vector<pid_t> children() const {
        std::vector<pid_t> pids;
        std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
        for (pid_t c; in >> c;) pids.push_back(c);
        return pids;
    }
    // Exit status, or 128 + signal; -1 when the process is still there after the guard.
    int wait_end() {
        for (int i = 0; i < 6000; ++i) {
            int raw;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            usleep(10000);
        }
        return -1;
    }
};

// kestrum-maxsat with SIGPIPE ignored, as nohup and many harnesses start it, writing into a pipe
// whose reader leaves: before the first line, or after it (a quiet run may write nothing more).
// With no limit, no bound and cost 0 out of reach, only the lost output can end the run: it ends
// with status 1 and names the fault.
TEST(Maxsat, LostOutputEndsTheRunWhenSigpipeIsIgnored) {
    const std::string p = fixture("regr_unsat3_soft.txt");
    const struct {
        std::vector<std::string> args;
        bool read_one_line;  // the reader takes the first line, then leaves
    } cases[] = {
        {{}, false}, {{"-q"}, false}, {{"--jobs", "2"}, false}, {{"-q"}, true}, {{"-q", "--jobs", "2"}, true},
    };
    for (const auto &c : cases) {
        std::string name;
        for (const std::string &a : c.args) name += a + " ";
        SCOPED_TRACE(name + (c.read_one_line ? "(reader leaves after a line)" : "(reader gone)"));
        Temp_dir dir;
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGPIPE, SIG_IGN);
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]), close(out[1]), close(err[0]), close(err[1]);
            std::string bin = kestrum_bin("kestrum-maxsat");
            std::vector<std::string> args = {bin, "--proof", "off", "--format", "native"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(p);
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        if (c.read_one_line) {
            std::string line;
            char ch;
            while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
            EXPECT_EQ(line.compare(0, 2, "o "), 0) << line;
        }
        close(out[0]);
        int raw = 0;
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; ++i) {  // a guard against a hang, not a time measured
            ended = waitpid(pid, &raw, WNOHANG) == pid;
            if (!ended) usleep(10000);
        }
        if (!ended) kill(pid, SIGKILL), waitpid(pid, &raw, 0);
        std::string message;
        char buf[4096];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) message.append(buf, (size_t)n);
        close(err[0]);
        ASSERT_TRUE(ended) << "still searching for an output that is gone";
        ASSERT_TRUE(WIFEXITED(raw)) << "signal " << WTERMSIG(raw);
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        EXPECT_EQ(message, "kestrum-maxsat: cannot write the standard output: Broken pipe\n");
    }
}

TEST(Maxsat, SignalDuringSearchPrintsTheResult) {
    const std::string problem = read_text(maxsat_fixture("pigeons_holes_hard.wcnf"));
    for (const std::vector<std::string> &extra : {std::vector<std::string>{}, {"--jobs", "2"}}) {
        // SIGXCPU is how a soft CPU limit (ulimit -S -t) ends a run.
        for (int sig : {SIGINT, SIGTERM, SIGXCPU}) {
            SCOPED_TRACE(std::to_string(sig) + (extra.empty() ? "" : " --jobs 2"));
            Temp_dir dir;
            std::vector<std::string> args = {"--proof", "off", "-"};
            args.insert(args.end(), extra.begin(), extra.end());
            Background run(dir, args);  // no limit and no proof: only the signal ends it
            ASSERT_EQ(write(run.input, problem.data(), problem.size()), (ssize_t)problem.size());
            close(run.input);
            run.input = -1;
            ASSERT_TRUE(run.wait_for("\no "));
            kill(run.pid, sig);
            EXPECT_EQ(run.wait_end(), 10);
            Maxsat_output m = parse_output(read_text(run.out_path));
            EXPECT_EQ(m.s, std::vector<std::string>{"SATISFIABLE"});
            ASSERT_EQ(m.v.size(), 1u);
            EXPECT_TRUE(check_v_line(maxsat_fixture("pigeons_holes_hard.wcnf"), m.v[0]).feasible);
        }
    }
}

// Stopped, the process holds both signals pending and takes them one after the other when it
// goes on: the second ends it, and the jobs of a portfolio with it, at once, but the s and v
// lines of the last o come first.
TEST(Maxsat, SecondSignalEndsAtOnceAfterTheLastAnswer) {
    const std::string problem = read_text(maxsat_fixture("pigeons_holes_hard.wcnf"));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--proof", "off", "-"}, {"--proof", "off", "--jobs", "2", "-"}}) {
        SCOPED_TRACE(args.size());
        Temp_dir dir;
        Background run(dir, args);
        ASSERT_EQ(write(run.input, problem.data(), problem.size()), (ssize_t)problem.size());
        close(run.input);
        run.input = -1;
        ASSERT_TRUE(run.wait_for("\no "));
        kill(run.pid, SIGSTOP);
        kill(run.pid, SIGINT);
        kill(run.pid, SIGTERM);
        kill(run.pid, SIGCONT);
        EXPECT_GT(run.wait_end(), 128);
        expect_sound_answer(maxsat_fixture("pigeons_holes_hard.wcnf"), read_text(run.out_path), 12);
    }
}

// A constraint of ten million literals makes a flip cost tens of milliseconds: the limit and a
// signal must act after that one flip, not after a thousand. Bounds with a wide margin: the
// faults they catch took over 40 s. A debug build recomputes the whole search state after every
// flip, so there a tenth of the literals already makes each flip that slow, and the full size
// would not reach its first flip within the limit.
#ifdef NDEBUG
const char *const slow_flips = "min: +1 x1 ;\n+10000000 x1 >= 10000000 ;\n";
#else
const char *const slow_flips = "min: +1 x1 ;\n+1000000 x1 >= 1000000 ;\n";
#endif

double seconds_since(const struct timespec &start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start.tv_sec) + 1e-9 * (double)(now.tv_nsec - start.tv_nsec);
}

TEST(Maxsat, LimitAndSignalActWithinAFlipWhateverItCosts) {
    Temp_dir dir;
    write_text(dir.file("slow.opb"), slow_flips);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // A thousand flips take 47 s. Whether the first answer comes before the limit depends on the
    // build (a sanitizer build sets up for seconds); the time taken does not. The bound is off: it
    // would prove the optimum of this small problem before the limit it is here to test.
    Run_result r = run_program("/bin/sh", {"-c", "ulimit -t 60; exec \"$0\" --proof off --model bits --time 2 slow.opb",
                                           kestrum_bin("kestrum-maxsat")},
                               dir.path);
    EXPECT_LT(seconds_since(start), 10.0);
    if (r.status == 10) expect_sound_answer(dir.file("slow.opb"), r.out, 1);
    else EXPECT_EQ(parse_output(r.out).s, std::vector<std::string>{"UNKNOWN"}) << r.status << r.out << r.err;

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--proof", "off", "--model", "bits", "-"},
          {"--proof", "off", "--model", "bits", "--jobs", "2", "-"}}) {
        SCOPED_TRACE(args.size());
        Temp_dir run_dir;
        Background run(run_dir, args);
        ASSERT_EQ(write(run.input, slow_flips, strlen(slow_flips)), (ssize_t)strlen(slow_flips));
        close(run.input);
        run.input = -1;
        ASSERT_TRUE(run.wait_for("\no "));
        usleep(300000);
        clock_gettime(CLOCK_MONOTONIC, &start);
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.wait_end(), 10);
        EXPECT_LT(seconds_since(start), 5.0);
        expect_sound_answer(dir.file("slow.opb"), read_text(run.out_path), 1);
    }
}

// The seconds of a closing statistic ("c search                : 1.012 s CPU"); -1 without it.
double statistic_seconds(const std::string &out, const std::string &name) {
    const std::string value = statistic(out, name);
    return value.empty() ? -1 : std::stod(value);
}

// One clause of three million variables, half of them needed true: fixing them in random order
// misses the cache at every step, a second of CPU time after a fifth of one reading it. The limit
// acts inside that set-up: a run under a limit between the two ends there, without an assignment
// (the try's is half built), and well before the set-up's full cost, as the run's own statistics
// count it.
TEST(Maxsat, LimitActsDuringATrysSetUp) {
    Temp_dir dir;
    // Builds without optimisation or with sanitizers are several times slower, and a sanitizer's
    // memory larger: a third of the variables take as long there.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    const int n = 3000000;
#else
    const int n = 1000000;
#endif
    std::string text = "p kestrum " + std::to_string(n) + " 2 10\n10 " + std::to_string(n / 2);
    text.reserve((size_t)n * 9);
    char number[16];
    for (int v = 1; v <= n; ++v) text.append(number, (size_t)snprintf(number, sizeof number, " %d", v));
    write_text(dir.file("slow_setup.txt"), text + " 0\n1 1 1 0\n");
    // The set-up's full cost, in this build on this machine: a flip budget of 0 ends the run at
    // its first step, after the set-up, which the statistics count with the reading.
    Run_result full = run_program(kestrum_bin("kestrum-maxsat"), {"--flips", "0", "slow_setup.txt"}, dir.path);
    ASSERT_EQ(full.status, 30) << full.out;
    // "c read in 0.151 s CPU", and the end of the set-up: all the run's time but the first step.
    const std::vector<std::string> read_line = lines_starting(full.out, "c read in ");
    ASSERT_EQ(read_line.size(), 1u) << full.out;
    const double read = std::stod(read_line[0].substr(10));
    const double setup = statistic_seconds(full.out, "reading and set-up") + statistic_seconds(full.out, "search");
    ASSERT_GT(setup - read, 0.6) << "the set-up must take long enough to show the limit in it\n" << full.out;
    char limit[32];
    snprintf(limit, sizeof limit, "%.2f", read + (setup - read) / 4);
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        Run_result r = run_program("/bin/sh", {"-c", "ulimit -t 60; exec \"$0\" --jobs $1 --time $2 slow_setup.txt",
                                               kestrum_bin("kestrum-maxsat"), jobs, limit},
                                   dir.path);
        EXPECT_EQ(r.status, 0) << r.out;
        Maxsat_output m = parse_output(r.out);
        EXPECT_EQ(m.s, std::vector<std::string>{"UNKNOWN"});
        EXPECT_TRUE(m.o.empty() && m.v.empty()) << r.out;
        const double used = statistic_seconds(r.out, "reading and set-up") + statistic_seconds(r.out, "search");
        EXPECT_LT(used, read + (setup - read) / 2) << r.out;
    }
}

// The limit counts from the start: an input that never ends, or never stops coming, is stopped
// while it is read. /dev/zero is no text: its first NUL byte is refused at once.
TEST(Maxsat, LimitStopsReadingAnEndlessInput) {
    {
        Temp_dir dir;
        Background run(dir, {"--time", "1", "--wall", "-"});
        const std::string head = "p wcnf 2 2 10\n10 1 2 0\n";  // the rest never comes
        ASSERT_EQ(write(run.input, head.data(), head.size()), (ssize_t)head.size());
        EXPECT_EQ(run.wait_end(), 0);
        Maxsat_output m = parse_output(read_text(run.out_path));
        EXPECT_EQ(m.s, std::vector<std::string>{"UNKNOWN"});
        EXPECT_TRUE(m.v.empty() && m.o.empty() && m.other.empty());
    }
    for (const char *clock : {"--wall", ""}) {
        SCOPED_TRACE(clock);
        Temp_dir dir;
        // Comment lines for ever; --time without --wall is CPU time, which reading them spends.
        Run_result r = run_program("/bin/sh", {"-c", "ulimit -t 60; yes 'c a comment' | \"$0\" --time 0.5 $1 -",
                                               kestrum_bin("kestrum-maxsat"), clock},
                                   dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        Maxsat_output m = parse_output(r.out);
        EXPECT_EQ(m.s, std::vector<std::string>{"UNKNOWN"});
        EXPECT_TRUE(m.v.empty() && m.o.empty() && m.other.empty());
    }
    Temp_dir dir;
    Run_result r = run_program(kestrum_bin("kestrum-maxsat"), {"--time", "0.5", "/dev/zero"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "/dev/zero:1: NUL byte where text is expected\n");
}

// The soft CPU limit of a harness (ulimit -S -t) arrives as SIGXCPU: the answer found is printed.
TEST(Maxsat, SoftCpuLimitEndsWithTheAnswer) {
    const std::string p = maxsat_fixture("pigeons_holes_hard.wcnf");
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        Temp_dir dir;
        Run_result r = run_program("/bin/sh", {"-c", "ulimit -S -t 1; exec \"$0\" --jobs $1 \"$2\"",
                                               kestrum_bin("kestrum-maxsat"), jobs, p},
                                   dir.path);
        expect_sound_result(p, r, 12);
    }
}

// A job killed or stopped from outside: its published best still counts, the parent ends in
// time, and its v line is the assignment of its last o line. With the other job stopped too,
// the parent ends that one past its time and finds the killed one dead already: each line says
// what happened to it.
TEST(Maxsat, PortfolioSurvivesAJobKilledOrStopped) {
    const std::string problem = read_text(maxsat_fixture("pigeons_holes_hard.wcnf"));
    for (int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(sig);
        Temp_dir dir;
        Background run(dir, {"--proof", "off", "--jobs", "2", "--time", "2", "-"});
        ASSERT_EQ(write(run.input, problem.data(), problem.size()), (ssize_t)problem.size());
        close(run.input);
        run.input = -1;
        ASSERT_TRUE(run.wait_for("\no "));
        std::vector<pid_t> jobs = run.children();
        ASSERT_EQ(jobs.size(), 2u);
        kill(jobs[0], sig);
        if (sig == SIGKILL) kill(jobs[1], SIGSTOP);
        EXPECT_EQ(run.wait_end(), 10);
        const std::string out = read_text(run.out_path);
        expect_sound_answer(maxsat_fixture("pigeons_holes_hard.wcnf"), out, 12);
        const char *fate = sig == SIGKILL ? "c job 1 (seed 1): killed by signal 9 from outside"
                                          : "c job 1 (seed 1): ended by the parent past its time";
        EXPECT_NE(out.find(fate), std::string::npos) << out;
        if (sig == SIGKILL) {
            EXPECT_NE(out.find("c job 2 (seed 2): ended by the parent past its time"), std::string::npos) << out;
        }
    }
}

TEST(Maxsat, SignalDuringReadingPrintsUnknown) {
    Temp_dir dir;
    Background run(dir, {"-"});
    // The header and one clause arrive; the rest never does, so the reader waits.
    const std::string head = "p wcnf 2 2 10\n10 1 2 0\n";
    ASSERT_EQ(write(run.input, head.data(), head.size()), (ssize_t)head.size());
    ASSERT_TRUE(run.wait_for("c kestrum-maxsat"));
    usleep(100000);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait_end(), 0);
    Maxsat_output m = parse_output(read_text(run.out_path));
    EXPECT_EQ(m.s, std::vector<std::string>{"UNKNOWN"});
    EXPECT_TRUE(m.v.empty() && m.o.empty() && m.other.empty());
}

TEST(Maxsat, UsageErrorsAreRefused) {
    const std::string p = maxsat_fixture("pigeons_4_in_3.cnf");
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "no input file"},
        {{p, p}, "more than one input file"},
        {{"--colour", p}, "unknown option --colour"},
        {{"-x", p}, "unknown option -x"},
        {{p, "--time"}, "option --time needs a value"},
        {{"--time", "", p}, "--time \"\" is not a number of seconds"},
        {{"--time", "-1", p}, "--time \"-1\" is not a number of seconds"},
        {{"--time", "1e3", p}, "--time \"1e3\" is not a number"},
        {{"--time", "10s", p}, "--time \"10s\" is not a number"},
        {{"--time", "inf", p}, "--time \"inf\" is not a number"},
        {{"--time=0x10", p}, "--time \"0x10\" is not a number"},
        {{"--flips", "ten", p}, "--flips \"ten\" is not a count"},
        {{"--flips", "-5", p}, "--flips \"-5\" is not a count"},
        {{"--flips", "18446744073709551616", p}, "--flips \"18446744073709551616\" is not a count"},
        {{"--seed", "4294967296", p}, "--seed \"4294967296\" is not a seed in 0..4294967295"},
        {{"--seed", "+3", p}, "--seed \"+3\" is not a seed"},
        {{"--jobs", "-1", p}, "--jobs \"-1\" is not a count in 0..1024"},
        {{"--jobs", "1025", p}, "--jobs \"1025\" is not a count"},
        {{"--seed", "4294967295", "--jobs", "2", p}, "runs past seed 4294967295"},
        {{"--format", "xml", p}, "--format \"xml\" is not one of auto, wcnf, cnf, opb, native"},
        {{"--model", "binary", p}, "--model \"binary\" is not one of bits, literals, pb, none"},
        {{"--weighting", "Aware", p}, "--weighting \"Aware\" is not one of fixed, aware, auto"},
        {{"--proof", "no", p}, "--proof \"no\" is not one of on, off"},
        {{"--output", "", p}, "--output needs a file name"},
        {{"--output", "-", p}, "--output - is refused: the answer is on standard output already"},
        {{"--output", "/nonexistent-dir/out.res", p}, "/nonexistent-dir/out.res: cannot write: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Temp_dir dir;
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), c.args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        Maxsat_output m = parse_output(r.out);
        EXPECT_TRUE(m.o.empty() && m.s.empty() && m.v.empty() && m.other.empty()) << r.out;
    }
}

// Every program's standard output is checked at its end: what does not arrive is a failure.
TEST(Maxsat, EveryProgramChecksItsStandardOutput) {
    const std::string p = maxsat_fixture("pigeons_4_in_3.cnf");
    const struct {
        const char *program;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"kestrum-maxsat", {"--flips", "100", p}, 1},
        {"kestrum-maxsat", {"--help"}, 1},
        {"kestrum-maxsat", {"--version"}, 1},
        {"kestrum-convert", {p}, 1},
        {"kestrum-convert", {"--help"}, 1},
        {"kestrum-check", {p, "answer.txt"}, 2},
        {"kestrum-check", {"--help"}, 2},
    };
    Temp_dir dir;
    write_text(dir.file("answer.txt"), "v 000000000000\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
        std::string command = shell_quote(kestrum_bin(c.program));
        for (const std::string &a : c.args) command += " " + shell_quote(a);
        Run_result r = run_program("/bin/sh", {"-c", command + " > /dev/full"}, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, std::string(c.program) + ": cannot write the standard output: No space left on device\n");
    }
}

// Where --output (and kestrum-convert -o) may put a file: a regular file is replaced through a
// temporary file; a FIFO or a device is written in place and stays what it is; a directory, the
// input itself (also through a link) and a full device are refused, the first two before reading.
TEST(Maxsat, OutputTargetsAreWrittenInPlaceOrRefused) {
    const std::string solve = shell_quote(kestrum_bin("kestrum-maxsat")) + " --proof off --flips 100";
    const std::string convert = shell_quote(kestrum_bin("kestrum-convert"));
    const struct {
        const char *name;
        std::string setup;    // shell commands before the run; status 77 skips the row
        std::string run;      // the program, writing OUT
        int status;
        const char *err;      // standard error
        std::string after;    // shell test that must hold afterwards
    } cases[] = {
        {"fifo", "mkfifo OUT && (timeout 10 cat OUT > got &)", solve + " --output OUT in.wcnf", 10, "",
         "sleep 0.2; test -p OUT && cat got | grep -q '^3 '"},
        {"device of its own", "mknod OUT c 1 3 2>/dev/null || exit 77", solve + " --output OUT in.wcnf", 10, "",
         "test -c OUT"},
        {"full device", "", solve + " --output /dev/full in.wcnf", 1,
         "/dev/full: cannot write: No space left on device\n", "test -c /dev/full"},
        {"directory", "mkdir OUT", solve + " --output OUT in.wcnf", 1, "OUT: cannot write: Is a directory\n",
         "test -d OUT"},
        {"the input", "", solve + " --output in.wcnf in.wcnf", 1, "in.wcnf: cannot write: is the input file\n",
         "cmp in.wcnf original"},
        {"the input by a hard link", "ln in.wcnf OUT", solve + " --output OUT in.wcnf", 1,
         "OUT: cannot write: is the input file\n", "cmp in.wcnf original"},
        {"the input by a symbolic link", "ln -s in.wcnf OUT", solve + " --output OUT in.wcnf", 1,
         "OUT: cannot write: is the input file\n", "cmp in.wcnf original && test -L OUT"},
        {"a link to a result", "echo old > res && ln -s res OUT", solve + " --output OUT in.wcnf", 10, "",
         "test -L OUT && grep -q '^3 ' res"},
        {"converter: fifo", "mkfifo OUT && (timeout 10 cat OUT > got &)", convert + " -o OUT in.wcnf", 0, "",
         "sleep 0.2; test -p OUT && grep -q '^p kestrum' got"},
        {"converter: full device", "", convert + " -o /dev/full in.wcnf", 1,
         "/dev/full: cannot write: No space left on device\n", ""},
        {"converter: the input", "", convert + " -o in.wcnf in.wcnf", 1, "in.wcnf: is the input file\n",
         "cmp in.wcnf original"},
        {"converter: directory", "mkdir OUT", convert + " -o OUT in.wcnf", 1, "OUT: Is a directory\n", "test -d OUT"},
        {"converter: standard output", "", convert + " -o - in.wcnf", 0, "", "grep -q '^p kestrum' stdout.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        write_text(dir.file("in.wcnf"), "p wcnf 3 3 10\n10 1 2 0\n1 -1 0\n1 -2 0\n");  // least cost 1
        write_text(dir.file("original"), read_text(dir.file("in.wcnf")));
        std::string script = c.setup.empty() ? "" : c.setup + " || exit 77; ";
        script += c.run + " > stdout.txt; status=$?; " + (c.after.empty() ? "true" : c.after) +
                  " || exit 99; exit $status";
        Run_result r = run_program("/bin/sh", {"-c", script}, dir.path);
        if (r.status == 77) continue;  // a device node needs the right to make one
        EXPECT_EQ(r.status, c.status) << read_text(dir.file("stdout.txt"));
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Maxsat, HelpAndVersion) {
    Temp_dir dir;
    Run_result help = run_program(kestrum_bin("kestrum-maxsat"), {"--help"}, dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.compare(0, 36, "usage: kestrum-maxsat [OPTIONS] FILE"), 0) << help.out;
    EXPECT_EQ(help.err, "");
#ifdef KESTRUM_HAVE_ZSTD
    EXPECT_NE(help.out.find("gzip, xz, bzip2 and zstd input"), std::string::npos) << help.out;
#else
    EXPECT_NE(help.out.find("gzip, xz and bzip2 input"), std::string::npos) << help.out;
#endif
    // Each program's help is filled to one width: no line past 79 columns.
    for (const char *program : {"kestrum-maxsat", "kestrum-convert", "kestrum-check"}) {
        Run_result r = run_program(kestrum_bin(program), {"--help"}, dir.path);
        EXPECT_EQ(r.status, 0) << program;
        size_t start = 0;
        for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 79u) << program << ": " << r.out.substr(start, end - start);
    }
    Run_result version = run_program(kestrum_bin("kestrum-maxsat"), {"--version"}, dir.path);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.compare(0, 15, "kestrum-maxsat "), 0) << version.out;
}

// A malformed or unreadable input: FILE:LINE: message on standard error, status 1, and nothing
// on standard output but c lines.
TEST(Maxsat, MalformedInputIsRefused) {
    const struct {
        const char *name;
        const char *text;
        std::vector<std::string> extra;
        const char *message;
    } cases[] = {
        {"literal.wcnf", "p wcnf 2 1 10\n10 1 3 0\n", {}, "literal.wcnf:2: "},
        {"weight.wcnf", "p wcnf 2 1 10\nx 1 2 0\n", {}, "weight.wcnf:2: "},
        {"count.cnf", "p cnf 2 2\n1 2 0\n", {}, "count.cnf:"},
        {"max.opb", "max: +1 x1 ;\n+1 x1 >= 1 ;\n", {}, "max.opb:1: "},
        {"product.opb", "min: +1 x1 x2 ;\n", {}, "product.opb:1: "},
        {"wcnf_as_native.txt", "p wcnf 2 1 10\n10 -1 2 0\n", {"--format", "native"}, "wcnf_as_native.txt:2: "},
        {"missing.wcnf", nullptr, {}, "missing.wcnf: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        if (c.text) write_text(dir.file(c.name), c.text);
        std::vector<std::string> args = c.extra;
        args.push_back(c.name);
        Run_result r = run_program(kestrum_bin("kestrum-maxsat"), args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.compare(0, strlen(c.message), c.message), 0) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        Maxsat_output m = parse_output(r.out);
        EXPECT_TRUE(m.o.empty() && m.s.empty() && m.v.empty() && m.other.empty()) << r.out;
    }
}

}  // namespace
