// The C API against kestrum-maxsat on the same problems, its incremental use (assumptions,
// repeated solves, weights declared again), solvers in threads, and its callbacks and limits.
#include <gtest/gtest.h>
#include <time.h>
#include <kestrum/ipamir.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "../e2e/run_util.h"
#include "basis_pms.h"

namespace {

std::string fixture(const std::string &name) { return std::string(KESTRUM_FIXTURES) + "/" + name; }

struct Outcome {
    int status = -1;
    long long cost = -1;         // in the problem's own objective
    std::string bits;            // values of 1..n as 0 and 1
    unsigned long long flips = 0;
};

// The search alone unless proof, whose course the tests compare with the front end's under the
// same --proof.
Outcome solve_with(void *s, unsigned seed, unsigned long long flips, bool proof = false) {
    kestrum_set_proof(s, proof ? 1 : 0);
    kestrum_set_seed(s, seed);
    kestrum_set_flip_budget(s, flips);
    Outcome o;
    o.status = ipamir_solve(s);
    o.flips = kestrum_flips(s);
    if (o.status == 10 || o.status == 30) {
        o.cost = (long long)ipamir_val_obj(s) + kestrum_objective_offset(s);
        for (int v = 1; v <= kestrum_num_vars(s); ++v) o.bits += ipamir_val_lit(s, v) > 0 ? '1' : '0';
    }
    return o;
}

Outcome read_and_solve(const std::string &file, unsigned seed, unsigned long long flips) {
    void *s = ipamir_init();
    EXPECT_EQ(kestrum_read(s, file.c_str()), 0) << kestrum_error(s);
    Outcome o = solve_with(s, seed, flips);
    ipamir_release(s);
    return o;
}

// The same problem built by calls from WCNF text with a header ("p wcnf N M TOP", weight TOP for
// hard): hard clauses through ipamir_add_hard, soft units as soft literals of their negation,
// longer soft clauses through kestrum_add_soft_atleast.
void *build_from_wcnf(const std::string &text) {
    void *s = ipamir_init();
    std::istringstream in(text);
    std::string line;
    long long top = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'c') continue;
        std::istringstream f(line);
        if (line[0] == 'p') {
            std::string p, w;
            long long nv, nc;
            f >> p >> w >> nv >> nc >> top;
            continue;
        }
        long long weight;
        f >> weight;
        std::vector<int32_t> lits;
        for (int x; f >> x && x != 0;) lits.push_back(x);
        if (weight == top) {
            for (int32_t l : lits) ipamir_add_hard(s, l);
            ipamir_add_hard(s, 0);
        } else if (lits.size() == 1) {
            ipamir_add_soft_lit(s, -lits[0], (uint64_t)weight);
        } else {
            EXPECT_EQ(kestrum_add_soft_atleast(s, lits.data(), lits.size(), 1, (uint64_t)weight), 0);
        }
    }
    return s;
}

Outcome front_end(const std::string &file, const std::vector<std::string> &extra, unsigned seed,
                  unsigned long long flips, bool proof = false) {
    Temp_dir dir;
    std::vector<std::string> args = {"--seed", std::to_string(seed), "--flips", std::to_string(flips), "--model", "bits",
                                     "--proof", proof ? "on" : "off"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    Run_result r = run_program(std::string(KESTRUM_BIN_DIR) + "/kestrum-maxsat", args, dir.path);
    Outcome o;
    o.status = r.status;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("o ", 0) == 0) o.cost = std::stoll(line.substr(2));
        if (line.rfind("v ", 0) == 0) o.bits = line.substr(2);
        size_t colon = line.find(':');
        if (colon != std::string::npos && line.substr(0, line.find_last_not_of(' ', colon - 1) + 1) == "c flips")
            o.flips = std::stoull(line.substr(colon + 1));
    }
    return o;
}

// Same seed, same flip budget, same weighting, the bound off or on: the same flips, cost,
// assignment and status as the program. Both choose the weighting by one rule (auto unless told),
// which weighted_3sat.wcnf shows: there the fixed and the weight-aware courses part.
TEST(IpamirApi, FollowsTheFrontEndCourse) {
    const struct {
        const char *file;
        const char *format;
        unsigned seed;
        unsigned long long flips;
        const char *weighting;  // nullptr: neither is told
    } cases[] = {
        {"maxsat/pigeons_holes_hard.wcnf", "auto", 1, 20000, nullptr},
        {"maxsat/pigeons_holes_hard.wcnf", "auto", 7, 3333, nullptr},
        {"maxsat/maxcut_10.cnf", "auto", 3, 5000, nullptr},
        {"maxsat/objective_offset.opb", "auto", 2, 5000, nullptr},
        {"regr_threshold_mixed.txt", "native", 5, 50000, nullptr},
        {"regr_unsat3_soft.txt", "native", 1, 300000, nullptr},
        {"maxsat/weighted_3sat.wcnf", "auto", 1, 5000, nullptr},
        {"maxsat/weighted_3sat.wcnf", "auto", 1, 5000, "fixed"},
        {"maxsat/weighted_3sat.wcnf", "auto", 4, 5000, "aware"},
        {"regr_unsat3_soft.txt", "native", 1, 30000, "aware"},
        // The solver's own format is solved as written: soft clauses of weight 0 stay in the
        // instance, and the file's top weight is the hard clauses' weight and the cost bound.
        {"native_zero_weight_soft.txt", "native", 1, 400, nullptr},
        {"native_zero_weight_soft.txt", "native", 6, 2000, "fixed"},
        {"native_soft_above_top.txt", "native", 2, 400, nullptr},
        {"native_soft_above_top.txt", "native", 3, 2000, "fixed"},
    };
    for (const auto &k : cases)
        for (bool proof : {false, true}) {
            SCOPED_TRACE(std::string(k.file) + " seed " + std::to_string(k.seed) + " weighting " +
                         (k.weighting ? k.weighting : "untold") + (proof ? " proof on" : " proof off"));
            std::vector<std::string> extra = {"--format", k.format};
            if (k.weighting) extra.insert(extra.end(), {"--weighting", k.weighting});
            Outcome want = front_end(fixture(k.file), extra, k.seed, k.flips, proof);
            ASSERT_TRUE(want.status == 0 || want.status == 10 || want.status == 30) << want.status;
            void *s = ipamir_init();
            ASSERT_EQ(kestrum_read(s, fixture(k.file).c_str()), 0) << kestrum_error(s);
            if (k.weighting) {
                int rule = std::string(k.weighting) == "fixed" ? KESTRUM_WEIGHTING_FIXED : KESTRUM_WEIGHTING_AWARE;
                ASSERT_EQ(kestrum_set_weighting(s, rule), 0);
            }
            Outcome got = solve_with(s, k.seed, k.flips, proof);
            ipamir_release(s);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.cost, want.cost);
            EXPECT_EQ(got.bits, want.bits);
            EXPECT_EQ(got.flips, want.flips);
        }
    // The weighted fixture tells the rules apart, so its rows above test the choice.
    void *s = ipamir_init();
    ASSERT_EQ(kestrum_read(s, fixture("maxsat/weighted_3sat.wcnf").c_str()), 0);
    Outcome automatic = solve_with(s, 1, 5000);
    ASSERT_EQ(kestrum_set_weighting(s, KESTRUM_WEIGHTING_FIXED), 0);
    Outcome fixed = solve_with(s, 1, 5000);
    ASSERT_EQ(kestrum_set_weighting(s, KESTRUM_WEIGHTING_AWARE), 0);
    Outcome aware = solve_with(s, 1, 5000);
    ipamir_release(s);
    EXPECT_NE(fixed.bits, aware.bits);
    EXPECT_EQ(automatic.bits, aware.bits);
    // Built by calls, the clauses in the file's order: the same instance, so the same course.
    const std::string wcnf = "p wcnf 4 7 100\n100 1 2 0\n100 -1 -2 0\n100 3 4 0\n3 -1 0\n2 -2 0\n4 -3 -4 0\n1 -3 0\n";
    Temp_dir dir;
    write_text(dir.file("calls.wcnf"), wcnf);
    for (unsigned seed : {1u, 9u}) {
        Outcome want = front_end(dir.file("calls.wcnf"), {}, seed, 4000);
        void *s = build_from_wcnf(wcnf);
        Outcome got = solve_with(s, seed, 4000);
        ipamir_release(s);
        EXPECT_EQ(got.status, want.status) << "seed " << seed;
        EXPECT_EQ(got.cost, want.cost) << "seed " << seed;
        EXPECT_EQ(got.bits, want.bits) << "seed " << seed;
    }
    // The fixtures above are proven before the search has flipped much; on this random weighted
    // 3-SAT problem (40 variables, 280 clauses) the two sides take several turns before the bound
    // meets the best cost, read from the file and built by calls alike.
    std::string random = "p wcnf 40 280 100\n";
    unsigned long long x = 4;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    for (int c = 0; c < 280; ++c) {
        random += std::to_string(1 + next() % 9);
        for (int i = 0; i < 3; ++i) {
            long long v = 1 + (long long)(next() % 40);
            random += " " + std::to_string(next() % 2 ? v : -v);
        }
        random += " 0\n";
    }
    write_text(dir.file("random.wcnf"), random);
    for (bool proof : {false, true}) {
        Outcome want = front_end(dir.file("random.wcnf"), {}, 1, 300000, proof);
        EXPECT_EQ(want.status, proof ? 30 : 10);
        if (proof) {
            EXPECT_GT(want.flips, 100000u) << "the turns came before the proof";
        }
        for (bool calls : {false, true}) {
            SCOPED_TRACE(std::string(calls ? "built by calls" : "read") + (proof ? ", proof on" : ", proof off"));
            void *s = calls ? build_from_wcnf(random) : ipamir_init();
            if (!calls) {
                ASSERT_EQ(kestrum_read(s, dir.file("random.wcnf").c_str()), 0) << kestrum_error(s);
            }
            Outcome got = solve_with(s, 1, 300000, proof);
            EXPECT_EQ(kestrum_lower_bound(s), proof ? got.cost : -1);
            ipamir_release(s);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.cost, want.cost);
            EXPECT_EQ(got.bits, want.bits);
            EXPECT_EQ(got.flips, want.flips);
        }
    }
}

// x1 or x2, not both, x3 if x1; x1 true costs 3, x2 true 2, x3 false 1: least cost 2 (x2, x3).
void *small_problem() {
    void *s = ipamir_init();
    for (int l : {1, 2, 0, -1, -2, 0, -1, 3, 0}) ipamir_add_hard(s, l);
    ipamir_add_soft_lit(s, 1, 3);
    ipamir_add_soft_lit(s, 2, 2);
    ipamir_add_soft_lit(s, -3, 1);
    kestrum_set_flip_budget(s, 2000);
    return s;
}

// The lower bound proves each optimum and the infeasible assumptions.
TEST(IpamirApi, AssumptionsHoldForOneSolve) {
    void *s = small_problem();
    EXPECT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(kestrum_lower_bound(s), 2);
    EXPECT_EQ(ipamir_val_obj(s), 2u);
    EXPECT_EQ(ipamir_val_lit(s, 2), 2);
    EXPECT_EQ(ipamir_val_lit(s, -1), -1) << "-x1 is true: the literal itself";
    EXPECT_EQ(ipamir_val_lit(s, -2), 2) << "-x2 is false: its negation";
    ipamir_assume(s, 1);
    ipamir_assume(s, -1);
    EXPECT_EQ(ipamir_solve(s), 20) << "evident";
    EXPECT_EQ(kestrum_lower_bound(s), -1) << "no bound ran in this solve: not the last solve's";
    ipamir_assume(s, 1);
    EXPECT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 3u);
    EXPECT_EQ(ipamir_val_lit(s, 1), 1);
    EXPECT_EQ(ipamir_val_lit(s, 3), 3);
    EXPECT_EQ(ipamir_solve(s), 30) << "the assumption is gone";
    EXPECT_EQ(ipamir_val_obj(s), 2u);
    ipamir_assume(s, -1);
    ipamir_assume(s, -2);
    EXPECT_EQ(ipamir_solve(s), 20) << "no assignment satisfies both and the hard clauses: the bound proves it";
    EXPECT_EQ(kestrum_lower_bound(s), -1) << "no cost to bound, as after an evident 20";
    ipamir_assume(s, -1);
    ipamir_assume(s, -2);
    kestrum_set_proof(s, 0);
    EXPECT_EQ(ipamir_solve(s), 0) << "the search alone only fails to find one";
    EXPECT_EQ(kestrum_lower_bound(s), -1);
    kestrum_set_proof(s, 1);
    ipamir_assume(s, 3);
    ipamir_assume(s, -3);
    EXPECT_EQ(ipamir_solve(s), 20);
    // Declaring a soft literal again sets its weight; 0 takes its cost away, and nothing is
    // left to pay once x3 is free.
    ipamir_add_soft_lit(s, 2, 5);
    EXPECT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 3u);
    EXPECT_EQ(ipamir_val_lit(s, 1), 1);
    ipamir_add_soft_lit(s, 1, 0);
    ipamir_add_soft_lit(s, -3, 0);
    EXPECT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 0u);
    EXPECT_EQ(kestrum_lower_bound(s), 0) << "cost 0 proves a bound of 0, before the bound's first turn too";
    EXPECT_EQ(ipamir_val_lit(s, 1), 1);
    EXPECT_EQ(ipamir_val_lit(s, 99), 0) << "a variable the problem does not hold";
    // A hard clause added later holds from then on.
    ipamir_add_hard(s, -1);
    ipamir_add_hard(s, 0);
    EXPECT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 5u);
    ipamir_release(s);
}

TEST(IpamirApi, ThresholdClauses) {
    void *s = ipamir_init();
    const int32_t three[] = {1, 2, 3};
    ASSERT_EQ(kestrum_add_hard_atleast(s, three, 3, 2), 0);
    for (int v = 1; v <= 3; ++v) ipamir_add_soft_lit(s, v, (uint64_t)v);
    kestrum_set_flip_budget(s, 2000);
    EXPECT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 3u) << "x1 and x2";
    // Soft: at least 2 of x4..x6, weight 4, costs 2 per missing literal; x4 true costs 1.
    const int32_t others[] = {4, 5, 6};
    ASSERT_EQ(kestrum_add_soft_atleast(s, others, 3, 2, 4), 0);
    ipamir_add_soft_lit(s, 4, 1);
    EXPECT_EQ(ipamir_solve(s), 30);
    EXPECT_EQ(ipamir_val_obj(s), 3u);
    EXPECT_EQ(ipamir_val_lit(s, 5), 5);
    EXPECT_EQ(ipamir_val_lit(s, 6), 6);
    // More literals needed than the clause has.
    ASSERT_EQ(kestrum_add_hard_atleast(s, others, 2, 3), 0);
    EXPECT_EQ(ipamir_solve(s), 20);
    ipamir_release(s);
}

TEST(IpamirApi, ErrorsAreReported) {
    const int32_t zero[] = {1, 0};
    const struct {
        const char *name;
        void (*make)(void *);
        int status;
        const char *error;
    } cases[] = {
        {"soft literal 0", [](void *s) { ipamir_add_soft_lit(s, 0, 1); }, 40, "soft literal 0 is no literal"},
        {"assumption 0", [](void *s) { ipamir_assume(s, 0); }, 40, "assumption 0 is no literal"},
        {"clause not ended", [](void *s) { ipamir_add_hard(s, 1); }, 40, "a hard clause is not ended by 0"},
        {"empty hard clause", [](void *s) { ipamir_add_hard(s, 0); }, 20, ""},
        {"weights beyond 63 bits",
         [](void *s) {
             ipamir_add_soft_lit(s, 1, 1ULL << 62);
             ipamir_add_soft_lit(s, 2, 1ULL << 62);
         },
         40, "the soft weights sum beyond 2^63 - 1"},
        // A NaN limit would never fire, and would lift the default flip budget.
        {"CPU limit NaN", [](void *s) { kestrum_set_cpu_limit(s, NAN); }, 40,
         "kestrum_set_cpu_limit was given NaN, not a number of seconds"},
        {"wall limit NaN", [](void *s) { kestrum_set_wall_limit(s, NAN); }, 40,
         "kestrum_set_wall_limit was given NaN, not a number of seconds"},
    };
    for (const auto &k : cases) {
        void *s = ipamir_init();
        k.make(s);
        EXPECT_EQ(ipamir_solve(s), k.status) << k.name;
        EXPECT_STREQ(kestrum_error(s), k.error) << k.name;
        ipamir_release(s);
    }
    void *s = ipamir_init();
    EXPECT_EQ(kestrum_add_hard_atleast(s, zero, 2, 1), -1);
    EXPECT_STREQ(kestrum_error(s), "literal 0 in a clause");
    EXPECT_EQ(kestrum_add_soft_atleast(s, zero, 1, 1, 0), -1);
    EXPECT_STREQ(kestrum_error(s), "soft weight 0 outside 1..2^63 - 2");
    EXPECT_EQ(kestrum_add_hard_atleast(s, zero, 1, 0), -1);
    EXPECT_STREQ(kestrum_error(s), "threshold 0 below 1");
    EXPECT_EQ(kestrum_set_weighting(s, 3), -1);
    EXPECT_STREQ(kestrum_error(s), "weighting 3 is not one of KESTRUM_WEIGHTING_AUTO, _FIXED, _AWARE");
    EXPECT_EQ(kestrum_read(s, fixture("no_such_file.wcnf").c_str()), -1);
    EXPECT_EQ(std::string(kestrum_error(s)).rfind(fixture("no_such_file.wcnf") + ": cannot open", 0), 0u)
        << kestrum_error(s);
    Temp_dir dir;
    write_text(dir.file("bad.wcnf"), "p wcnf 2 1 10\n10 1 3 0\n");
    EXPECT_EQ(kestrum_read(s, dir.file("bad.wcnf").c_str()), -1);
    EXPECT_EQ(std::string(kestrum_error(s)).rfind(dir.file("bad.wcnf") + ":2: ", 0), 0u) << kestrum_error(s);
    // A source of zeros that never ends is refused at its first byte.
    EXPECT_EQ(kestrum_read(s, "/dev/zero"), -1);
    EXPECT_STREQ(kestrum_error(s), "/dev/zero:1: NUL byte where text is expected");
    kestrum_set_flip_budget(s, 100);
    EXPECT_EQ(ipamir_solve(s), 30) << "the refused calls left the problem empty";
    // A limit refused at solve time is the limit's state, not the problem's: a number mends it.
    kestrum_set_cpu_limit(s, NAN);
    EXPECT_EQ(ipamir_solve(s), 40);
    kestrum_set_cpu_limit(s, -1);
    EXPECT_EQ(ipamir_solve(s), 30);
    ipamir_release(s);
}

// The address space this process has mapped now, from /proc/self/status (VmSize, in kB).
size_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return (size_t)std::stoull(line.substr(7)) * 1024;
    return 0;
}

// An exception out of body ends the child by SIGABRT, as it ends a C host, instead of unwinding
// into the test framework's frames that the child inherited.
int run_body(const std::function<int()> &body) noexcept { return body(); }

// Runs body in a forked child whose address space may grow by extra bytes only, so that the
// test process keeps its memory. The child exits with body's value, and dies by a signal when an
// exception escapes; returns the wait status.
int run_under_memory_limit(size_t extra, const std::function<int()> &body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = mapped_bytes() + extra;
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(99);
        _exit(run_body(body));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool names_memory(void *s) {
    if (strstr(kestrum_error(s), "memory")) return true;
    fprintf(stderr, "error: %s\n", kestrum_error(s));
    return false;
}

// Out of memory inside the library, or an exception from the caller's own callback, is an error
// return: nothing crosses the C boundary, and the handle stays usable or is released cleanly.
TEST(IpamirApi, NoExceptionCrossesTheBoundary) {
    // A C++ caller's callback that throws: the solve returns 40 naming it, and the next solves.
    void *p = small_problem();
    kestrum_set_flip_budget(p, KESTRUM_NO_LIMIT);
    kestrum_set_proof(p, 0);  // the bound proves this one before the callback's first call
    ipamir_set_terminate(p, nullptr, [](void *) -> int { throw std::runtime_error("terminate failed"); });
    EXPECT_EQ(ipamir_solve(p), 40);
    EXPECT_STREQ(kestrum_error(p), "terminate failed in ipamir_solve");
    ipamir_set_terminate(p, nullptr, nullptr);
    kestrum_set_proof(p, 1);
    kestrum_set_flip_budget(p, 2000);
    EXPECT_EQ(ipamir_solve(p), 30) << kestrum_error(p);
    ipamir_release(p);
    // The same from inside the bound's SAT calls, which ask the callback too: pigeonhole 7 in 6,
    // whose infeasibility takes the SAT solver thousands of conflicts.
    p = ipamir_init();
    const int holes = 6;
    auto x = [](int pigeon, int hole) { return pigeon * holes + hole + 1; };
    for (int i = 0; i <= holes; ++i) {
        for (int h = 0; h < holes; ++h) ipamir_add_hard(p, x(i, h));
        ipamir_add_hard(p, 0);
        for (int j = 0; j < i; ++j)
            for (int h = 0; h < holes; ++h) {
                ipamir_add_hard(p, -x(i, h));
                ipamir_add_hard(p, -x(j, h));
                ipamir_add_hard(p, 0);
            }
    }
    ipamir_set_terminate(p, nullptr, [](void *) -> int { throw std::runtime_error("terminate failed"); });
    EXPECT_EQ(ipamir_solve(p), 40);
    EXPECT_STREQ(kestrum_error(p), "terminate failed in ipamir_solve");
    ipamir_set_terminate(p, nullptr, nullptr);
    EXPECT_EQ(ipamir_solve(p), 20) << kestrum_error(p);
    ipamir_release(p);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stops the process where memory runs out, and its runtime reserves terabytes";
#endif
    // A problem whose reading takes some 250 MB: the limits, rising until it reads, stop it in
    // the reader, in its sizing of the instance and in the copy the handle keeps.
    Temp_dir dir;
    const std::string big = dir.file("big.wcnf");
    {
        std::ofstream f(big);
        f << "p wcnf 200000 1000000 100\n";
        for (int c = 0; c < 1000000; ++c) {
            int a = c % 200000 + 1, b = (c * 7) % 200000 + 1, d = (c * 13 + 5) % 200000 + 1;
            f << (c % 3 == 0 ? 100 : 1 + c % 5) << ' ' << a << ' ' << -b << ' ' << d << " 0\n";
        }
    }
    const std::string small = fixture("maxsat/pigeons_holes_hard.wcnf");
    // The child's verdicts: read and solved, or refused for memory with the handle still whole.
    enum { READ = 0, REFUSED = 1, WRONG = 2 };
    int refused = 0, read = 0;
    for (size_t mb = 25; mb <= 1000 && read == 0; mb += 25) {
        SCOPED_TRACE("kestrum_read under " + std::to_string(mb) + " MB more");
        int status = run_under_memory_limit(mb << 20, [&] {
            void *s = ipamir_init();
            if (!s) return (int)REFUSED;
            int r = kestrum_read(s, big.c_str());
            if (r == 0) {
                kestrum_set_flip_budget(s, 1000);
                int solved = ipamir_solve(s);
                if (solved == 40 && !names_memory(s)) return (int)WRONG;
                ipamir_release(s);
                return (int)READ;
            }
            if (r != -1 || !names_memory(s)) return (int)WRONG;
            // Another problem reads and solves in the handle the failed read left.
            if (kestrum_read(s, small.c_str()) != 0) return names_memory(s) ? (int)REFUSED : (int)WRONG;
            kestrum_set_flip_budget(s, 1000);
            int solved = ipamir_solve(s);
            ipamir_release(s);
            return solved == 10 || solved == 30 ? (int)REFUSED : (int)WRONG;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_TRUE(WEXITSTATUS(status) == READ || WEXITSTATUS(status) == REFUSED) << WEXITSTATUS(status);
        refused += WEXITSTATUS(status) == REFUSED;
        read += WEXITSTATUS(status) == READ;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
    // Hard clauses added until memory runs out: the lost clause refuses the problem, the solve
    // says so, and the handle's memory is released for a new one.
    int status = run_under_memory_limit(200u << 20, [] {
        void *s = ipamir_init();
        for (int c = 0; c < 100000000 && *kestrum_error(s) == 0; ++c) {
            for (int i = 1; i <= 10; ++i) ipamir_add_hard(s, (c + i) % 1000 + 1);
            ipamir_add_hard(s, 0);
        }
        kestrum_set_flip_budget(s, 10);
        if (ipamir_solve(s) != 40 || !names_memory(s)) return 1;
        ipamir_release(s);
        s = ipamir_init();
        ipamir_add_hard(s, 1);
        ipamir_add_hard(s, 0);
        int solved = ipamir_solve(s);
        ipamir_release(s);
        return solved == 30 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each solver owns its generator: two at once in two threads give what each gives alone.
TEST(IpamirApi, TwoThreadsGiveTheirSingleThreadResults) {
    if (!kestrum_rand_inline) GTEST_SKIP() << "draws come from the one rand() of the process";
    const struct {
        const char *file;
        unsigned seed;
    } runs[] = {{"regr_unsat3_soft.txt", 1}, {"maxsat/pigeons_holes_hard.wcnf", 4}};
    const unsigned long long flips = 400000;
    Outcome alone[2], together[2];
    for (int i = 0; i < 2; ++i) alone[i] = read_and_solve(fixture(runs[i].file), runs[i].seed, flips);
    std::thread t0([&] { together[0] = read_and_solve(fixture(runs[0].file), runs[0].seed, flips); });
    std::thread t1([&] { together[1] = read_and_solve(fixture(runs[1].file), runs[1].seed, flips); });
    t0.join();
    t1.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(together[i].cost, alone[i].cost) << runs[i].file;
        EXPECT_EQ(together[i].bits, alone[i].bits) << runs[i].file;
        EXPECT_EQ(together[i].flips, alone[i].flips) << runs[i].file;
    }
}

// A terminate callback of s that counts its calls and says stop at the stop_at-th.
struct Polls {
    int calls = 0, stop_at = 0;
    void install(void *s, int at) {
        stop_at = at;
        ipamir_set_terminate(s, this, [](void *p) {
            Polls &k = *static_cast<Polls *>(p);
            return ++k.calls == k.stop_at ? 1 : 0;
        });
    }
};

TEST(IpamirApi, TerminateCallbackEndsTheSolve) {
    void *s = ipamir_init();
    ASSERT_EQ(kestrum_read(s, fixture("regr_unsat3_soft.txt").c_str()), 0);
    kestrum_set_proof(s, 0);  // the bound's SAT calls ask the callback too
    Polls polls;
    polls.install(s, 3);
    // The callback replaces the default budget: polled at steps 1000, 2000 and 3000 of the try.
    EXPECT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(polls.calls, 3);
    EXPECT_EQ(kestrum_flips(s), 2999u);
    ipamir_set_terminate(s, nullptr, nullptr);
    kestrum_set_flip_budget(s, 1500);
    EXPECT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(kestrum_flips(s), 1500u);
    EXPECT_EQ(polls.calls, 3) << "removed";
    ipamir_release(s);
}

// The building of a solve's instance and a try's set-up (the decimation and the first scores)
// ask the callback and the limits too: on a problem of some ten thousand units of that work, a
// callback that says stop at once, or a time limit of 0, ends the solve before its first flip,
// without an assignment; a flip budget never stops them. One clause of 10,000 literals is asked
// about after the instance's arrays are laid out, and the solver stays usable.
TEST(IpamirApi, TerminateAndLimitsActDuringTheSetUp) {
    // A callback that says stop at its first call ends the solve there, before any flip.
    auto stops_at_first_poll = [](void *s) {
        Polls polls;
        polls.install(s, 1);
        EXPECT_EQ(ipamir_solve(s), 0);
        EXPECT_EQ(polls.calls, 1);
        EXPECT_EQ(kestrum_flips(s), 0u);
        ipamir_set_terminate(s, nullptr, nullptr);
    };
    {
        void *s = ipamir_init();
        std::vector<int32_t> lits;
        for (int v = 1; v <= 10000; ++v) lits.push_back(v);
        ASSERT_EQ(kestrum_add_hard_atleast(s, lits.data(), lits.size(), 5000), 0);
        stops_at_first_poll(s);
        EXPECT_STREQ(kestrum_error(s), "");
        kestrum_set_flip_budget(s, 10);
        EXPECT_EQ(ipamir_solve(s), 30);
        ipamir_release(s);
    }
    void *s = ipamir_init();
    std::vector<int32_t> all;
    for (int v = 1; v <= 20000; ++v) {
        all.push_back(v);
        ipamir_add_soft_lit(s, v, 1);
    }
    ASSERT_EQ(kestrum_add_hard_atleast(s, all.data(), all.size(), 10000), 0);
    stops_at_first_poll(s);
    for (int wall : {0, 1}) {
        SCOPED_TRACE(wall ? "wall" : "cpu");
        kestrum_set_wall_limit(s, wall ? 0 : -1);
        kestrum_set_cpu_limit(s, wall ? -1 : 0);
        EXPECT_EQ(ipamir_solve(s), 0);
        EXPECT_EQ(kestrum_flips(s), 0u);
    }
    kestrum_set_wall_limit(s, -1);
    kestrum_set_flip_budget(s, 0);
    EXPECT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(kestrum_flips(s), 0u);
    ipamir_release(s);
}

// Without a limit or a terminate callback a solve ends after the default budget.
TEST(IpamirApi, DefaultBudgetEndsASolveThatNeverReachesCostZero) {
    void *s = ipamir_init();
    ASSERT_EQ(kestrum_read(s, fixture("regr_unsat3_soft.txt").c_str()), 0);
    kestrum_set_proof(s, 0);  // the bound would prove the optimum long before
    EXPECT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(kestrum_flips(s), KESTRUM_DEFAULT_FLIPS);
    kestrum_set_wall_limit(s, 0);
    EXPECT_EQ(ipamir_solve(s), 10);
    EXPECT_EQ(kestrum_flips(s), 999u) << "the wall limit is read at step 1000";
    ipamir_release(s);
}

// The CPU limit counts the solving thread's time, not the process's: with another thread busy
// all along, the solve still gets its whole limit. Its thread cannot stop before its own clock
// reaches the limit, so the bound holds exactly; a process clock would stop it near half.
TEST(IpamirApi, CpuLimitCountsTheSolvingThreadOnly) {
    void *s = ipamir_init();
    ASSERT_EQ(kestrum_read(s, fixture("regr_unsat3_soft.txt").c_str()), 0);
    const double limit = 0.5;
    kestrum_set_cpu_limit(s, limit);
    kestrum_set_proof(s, 0);  // the bound would prove the optimum before the limit
    std::atomic<bool> solving{true};
    std::thread busy([&] {
        volatile unsigned long long n = 0;
        while (solving.load(std::memory_order_relaxed)) n = n + 1;
    });
    struct timespec start, end;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    EXPECT_EQ(ipamir_solve(s), 10);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    solving = false;
    busy.join();
    double used = (double)(end.tv_sec - start.tv_sec) + 1e-9 * (double)(end.tv_nsec - start.tv_nsec);
    EXPECT_GE(used, limit);
    ipamir_release(s);
}

struct Improvements {
    void *solver;
    std::vector<unsigned long long> costs;
    int mismatches = 0;
    size_t stop_after = 0;
};

TEST(IpamirApi, ImprovementCallbackSeesEachNewBest) {
    void *s = ipamir_init();
    // x1..x6 each costs 1 when true; at least 3 of them hard: least cost 3.
    const int32_t all[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(kestrum_add_hard_atleast(s, all, 6, 3), 0);
    for (int v = 1; v <= 6; ++v) ipamir_add_soft_lit(s, v, 1);
    Improvements seen{s, {}, 0, 0};
    kestrum_set_improve(s, &seen, [](void *p, uint64_t cost) {
        Improvements &k = *static_cast<Improvements *>(p);
        k.costs.push_back(cost);
        // The assignment read meanwhile is the new best.
        unsigned long long trues = 0;
        for (int v = 1; v <= 6; ++v) trues += ipamir_val_lit(k.solver, v) > 0;
        k.mismatches += trues != cost || ipamir_val_obj(k.solver) != cost;
        return k.stop_after && k.costs.size() == k.stop_after ? 1 : 0;
    });
    kestrum_set_flip_budget(s, 5000);
    EXPECT_EQ(ipamir_solve(s), 30);
    ASSERT_FALSE(seen.costs.empty());
    for (size_t i = 1; i < seen.costs.size(); ++i) EXPECT_LT(seen.costs[i], seen.costs[i - 1]);
    EXPECT_EQ(seen.costs.back(), 3u);
    EXPECT_EQ(seen.mismatches, 0);
    // A non-zero return stops the search at that improvement.
    if (seen.costs.size() > 1) {
        seen.costs.clear();
        seen.stop_after = 1;
        EXPECT_EQ(ipamir_solve(s), 10);
        EXPECT_EQ(seen.costs.size(), 1u);
        EXPECT_EQ(ipamir_val_obj(s), seen.costs[0]);
    }
    ipamir_release(s);
}

}  // namespace
