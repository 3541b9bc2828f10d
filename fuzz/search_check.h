// Support of the fuzz harnesses: a short search on an accepted instance, checked step by step.
// The search must keep its incremental state equal to a recomputation from scratch, record every
// feasible assignment cheaper than its best as it meets it, and claim for its best exactly the
// cost that assignment has. Any fault aborts, so that libFuzzer keeps the input.
#ifndef KESTRUM_FUZZ_SEARCH_CHECK_H
#define KESTRUM_FUZZ_SEARCH_CHECK_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "pms.h"

namespace fuzz_check {

const unsigned long long SEARCH_FLIPS = 3000;
// One flip walks the flipped variable's occurrences and the clauses it is in; a converted OPB
// constraint repeats a literal as often as its coefficient says, millions of times, so the flips
// of one input are bounded by this much of that work.
const long long SEARCH_WORK = 2000000;
// Recomputing every clause after every flip costs flips * size; above this size the state is
// checked every few flips instead, so one input stays well inside the fuzzer's time-out.
const long long FULL_CHECK_WORK = 5000000;
// The arrays of one input may take at most this much, far below the fuzzer's memory limit: a
// header declaring more than about half a million variables meets the reader's own memory check,
// and every accepted input searches well inside the time-out.
const long long HARNESS_MEMORY_LIMIT = 64LL << 20;

[[noreturn]] inline void fault(const std::string &what) {
    fprintf(stderr, "fuzz: %s\n", what.c_str());
    fflush(stderr);
    abort();
}

// What f prints on std::cout; the diagnostics print only when they find a fault.
template <class F> inline std::string captured(F f) {
    std::ostringstream os;
    std::streambuf *old = std::cout.rdbuf(os.rdbuf());
    f();
    std::cout.rdbuf(old);
    return os.str();
}

// A file in memory with a path the reader can open like any other.
struct Memory_file {
    int fd = -1;
    char path[64] = "";
    void create(const char *name) {
        fd = memfd_create(name, 0);
        if (fd < 0) fault("memfd_create failed");
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    void store(const void *data, size_t size) {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size) fault("cannot store the input");
    }
};

// The weight warnings of init go to stdout; libFuzzer reports on stderr.
inline void silence_stdout() {
    if (!freopen("/dev/null", "w", stdout)) fault("cannot silence stdout");
}

inline int true_lits(const Kestrum &s, const int *soln, int c) {
    int t = 0;
    for (const Lit_entry *p = s.clause_lit[c]; p->var_num(); ++p) t += soln[p->var_num()] == (int)p->sense();
    return t;
}

inline std::string text_of(unsigned __int128 x) {
    std::string d;
    do d.insert(d.begin(), (char)('0' + (int)(x % 10)));
    while (x /= 10);
    return d;
}

// The cost the search has recorded. Costs stay below 2^64, so the 64-bit pattern read as
// unsigned is their exact value even where the signed field has wrapped.
inline unsigned __int128 exact_best(const Kestrum &s) { return (unsigned long long)s.opt_unsat_weight; }

// Cost of soln in exact arithmetic; sets hard_ok to whether every hard clause holds. Without
// recount it takes the search's own sat_count and cost (checked by check_state) for cur_soln.
inline unsigned __int128 exact_cost(const Kestrum &s, const int *soln, bool &hard_ok, bool recount) {
    if (!recount) {
        hard_ok = s.hard_unsat_nb == 0;
        return (unsigned long long)s.soft_unsat_weight;
    }
    unsigned __int128 cost = 0;
    hard_ok = true;
    for (int c = 0; c < s.num_clauses; ++c) {
        int t = true_lits(s, soln, c), k = s.clause_true_lit_thres[c];
        if (t >= k) continue;
        if (s.org_clause_weight[c] == s.top_clause_weight) {
            hard_ok = false;
            continue;
        }
        long long w = s.org_clause_weight[c];
        cost += (unsigned __int128)(k - t) * (unsigned long long)(w / k + (w % k != 0 ? 1 : 0));
    }
    return cost;
}

// The incremental search state against the engine's recomputation from scratch.
inline void check_state(Kestrum &s) {
    std::string what = s.search_state_fault();
    if (!what.empty()) fault("search state: " + what);
}

// Runs up to SEARCH_FLIPS steps of the driver's course on s, checking as it goes.
inline void search_and_check(Kestrum &s) {
    long long lits = 0, heaviest = 1;
    for (int c = 0; c < s.num_clauses; ++c) {
        lits += s.clause_lit_count[c];
        if (s.clause_lit_count[c] > heaviest) heaviest = s.clause_lit_count[c];
    }
    for (int v = 1; v <= s.num_vars; ++v)
        if (s.var_lit_count[v] > heaviest) heaviest = s.var_lit_count[v];
    unsigned long long search_flips = SEARCH_FLIPS;
    if ((long long)search_flips * heaviest > SEARCH_WORK)
        search_flips = (unsigned long long)(SEARCH_WORK / heaviest) + 1;
    long long work = (lits + s.num_vars + s.num_clauses) * (long long)search_flips;
    unsigned long long every = work <= FULL_CHECK_WORK ? 1 : (unsigned long long)(work / FULL_CHECK_WORK) + 1;
    unsigned long long flips = 0;
    // A feasible assignment cheaper than the best (and than the top weight) seen after one flip
    // must be the best once the driver has looked at it, before the next flip.
    bool pending = false;
    unsigned __int128 pending_cost = 0;
    auto expect_recorded = [&](Kestrum &k) {
        if (pending && (!k.best_soln_feasible || exact_best(k) > pending_cost))
            fault("feasible assignment of cost " + text_of(pending_cost) + " not recorded, best stays " +
                  (k.best_soln_feasible ? text_of(exact_best(k)) : std::string("none")));
    };
    // The weighting kestrum-maxsat's default would choose: weight-aware where some soft clause
    // weighs more than its threshold.
    s.settings();
    for (int c = 0; c < s.num_clauses; ++c)
        if (!s.clause_hard[c] && s.org_clause_weight[c] > s.clause_true_lit_thres[c]) {
            s.set_weighting(WEIGHTING_AWARE);
            break;
        }
    drive_steps(s, search_flips, [&](Kestrum &k, int flipvar) {
        if (flipvar < 1 || flipvar > k.num_vars) fault("flipped variable " + std::to_string(flipvar));
        expect_recorded(k);
        if (++flips % every == 0) check_state(k);
        bool hard_ok;
        unsigned __int128 cost = exact_cost(k, k.cur_soln, hard_ok, every == 1);
        pending = hard_ok && cost < (unsigned long long)k.top_clause_weight &&
                  (!k.best_soln_feasible || cost < exact_best(k));
        pending_cost = cost;
    });
    expect_recorded(s);
    check_state(s);

    if (s.best_soln_feasible) {
        bool hard_ok;
        unsigned __int128 cost = exact_cost(s, s.best_soln, hard_ok, true);
        if (!hard_ok) fault("recorded best assignment leaves a hard clause unsatisfied");
        if (cost >= (unsigned long long)s.top_clause_weight)
            fault("recorded best costs " + text_of(cost) + ", not below the top weight");
        if (cost != exact_best(s))
            fault("recorded cost " + text_of(exact_best(s)) + " differs from the exact cost " + text_of(cost));
        bool ok = true;
        std::string out = captured([&] { ok = s.verify_sol(); });
        if (!ok || !out.empty()) fault("verify_sol fails: " + out);
    }
}

}  // namespace fuzz_check

#endif
