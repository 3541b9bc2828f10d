// The C API (include/kestrum/ipamir.h): a problem kept as its clauses, built into a fresh solver
// at every solve and searched by the one driver under a stop rule of the caller's limits.
#include "kestrum/ipamir.h"

#include <limits.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <new>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats.h"
#include "instance.h"
#include "kestrum_version.h"
#include "pms.h"
#include "solve.h"

namespace {

// A clause of the problem, its literals at lits[first, first + n). A soft literal is the soft
// unit clause of its negation, held at the place of its first declaration.
struct Api_clause {
    bool hard;
    long long weight;  // soft: >= 1, or 0 for a soft literal whose weight was taken away
    int k;
    size_t first, n;
};

double seconds_since(clockid_t clock, const struct timespec &start) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)(now.tv_sec - start.tv_sec) + 1e-9 * (double)(now.tv_nsec - start.tv_nsec);
}

}  // namespace

struct Kestrum_api {
    std::vector<Api_clause> clauses;
    std::vector<int> lits;                  // every clause's literals, in clause order
    std::unordered_map<int, size_t> soft_literal;  // literal -> its clause in clauses
    std::vector<int> open_clause;           // literals of the hard clause being added
    std::vector<int> assumptions;           // for the next solve only
    int max_var = 0;
    bool hard_empty = false;                // an empty hard clause was added or read
    long long offset = 0;
    std::string error;                      // the last error
    bool input_error = false;               // a call was refused: every solve returns 40

    // Limits of the next solves.
    double cpu_limit = -1, wall_limit = -1;
    unsigned long long flip_budget = KESTRUM_NO_LIMIT;
    unsigned seed = 1;
    Weighting_choice weighting = Weighting_choice::automatic;
    void *terminate_state = nullptr;
    int (*terminate)(void *) = nullptr;
    void *improve_state = nullptr;
    int (*on_improve)(void *, uint64_t) = nullptr;

    // The solve under way and its outcome.
    std::atomic<int> interrupt_request{0};
    Kestrum *running = nullptr;             // the solve's solver, for reads during on_improve
    bool stop_now = false;                  // on_improve asked to stop
    int state = 0;                          // the last solve's return value
    unsigned long long cost = 0;
    unsigned long long flips = 0;
    std::vector<char> model;                // [1, model.size()): values of the last assignment
    std::ostream discard{nullptr};          // the solver's messages go nowhere

    void refuse(const std::string &text) {
        error = text;
        input_error = true;
    }
    bool note_literal(int lit) {
        if (lit == 0 || lit == INT_MIN) return false;
        int v = lit < 0 ? -lit : lit;
        if (v > max_var) max_var = v;
        return true;
    }
    bool add_clause(bool hard, long long weight, int k, const int32_t *p, size_t n) {
        size_t first = lits.size();
        for (size_t i = 0; i < n; ++i) {
            if (!note_literal(p[i])) {
                lits.resize(first);
                return false;
            }
            lits.push_back(p[i]);
        }
        if (hard && n == 0) hard_empty = true;
        clauses.push_back(Api_clause{hard, weight, k, first, n});
        return true;
    }
    void clear_problem() {
        clauses.clear();
        lits.clear();
        soft_literal.clear();
        open_clause.clear();
        assumptions.clear();
        max_var = 0;
        hard_empty = false;
        offset = 0;
        input_error = false;
        error.clear();
        state = 0;
        model.clear();
    }
    int solve();
};

namespace {

Kestrum_api *api(void *solver) { return static_cast<Kestrum_api *>(solver); }

// The caller's limits, the terminate callback and kestrum_interrupt, tested as kestrum-maxsat
// tests its own: the flip budget before every flip, the rest every 1000 steps of a try.
struct Api_stop {
    Kestrum_api &a;
    unsigned long long budget;  // KESTRUM_NO_LIMIT: none
    struct timespec cpu_start, wall_start;

    bool operator()(const Kestrum &s, unsigned long long flips) {
        if (flips == budget) return true;
        if (a.stop_now) return true;
        if (s.step % 1000 != 0) return false;
        if (a.interrupt_request.load(std::memory_order_relaxed)) return true;
        if (a.terminate && a.terminate(a.terminate_state)) return true;
        if (a.cpu_limit >= 0 && seconds_since(CLOCK_THREAD_CPUTIME_ID, cpu_start) >= a.cpu_limit) return true;
        if (a.wall_limit >= 0 && seconds_since(CLOCK_MONOTONIC, wall_start) >= a.wall_limit) return true;
        return false;
    }
};

struct Api_observer {
    Kestrum_api &a;
    void on_best(Kestrum &s) {
        if (a.on_improve && a.on_improve(a.improve_state, (uint64_t)s.opt_unsat_weight)) a.stop_now = true;
    }
    void after_flip(Kestrum &, int) {}
    void after_search(Kestrum &, long long) { a.running = nullptr; }
};

// The evident contradictions: a literal and its negation both forced by unit hard clauses or
// assumptions.
bool units_conflict(const Kestrum_api &a) {
    std::unordered_map<int, bool> forced;
    auto force = [&forced](int lit) {
        int v = lit < 0 ? -lit : lit;
        auto it = forced.find(v);
        if (it == forced.end()) {
            forced.emplace(v, lit > 0);
            return true;
        }
        return it->second == (lit > 0);
    };
    for (const Api_clause &c : a.clauses)
        if (c.hard && c.n == 1 && c.k == 1 && !force(a.lits[c.first])) return true;
    for (int lit : a.assumptions)
        if (!force(lit)) return true;
    return false;
}

// Replaces a's problem by the instance read into s, clause for clause as read.
int take_problem(Kestrum_api &a, const Kestrum &s, const Problem_info &info) {
    if (info.offset > LLONG_MAX || info.offset < LLONG_MIN) {
        a.error = "the objective offset leaves 64 bits";
        return -1;
    }
    a.clear_problem();
    a.offset = (long long)info.offset;
    a.max_var = info.original_vars > s.num_vars ? info.original_vars : s.num_vars;
    if (info.hard_empty) {
        a.hard_empty = true;
        return 0;
    }
    std::vector<int32_t> clause;
    for (int c = 0; c < s.num_clauses; ++c) {
        clause.clear();
        for (const Lit_entry *p = s.clause_lit[c]; p->var_num(); ++p) clause.push_back(p->sense() ? p->var_num() : -p->var_num());
        bool hard = s.clause_hard[c] != 0;
        a.add_clause(hard, hard ? 0 : s.org_clause_weight[c], s.clause_true_lit_thres[c], clause.data(), clause.size());
    }
    return 0;
}

}  // namespace

int Kestrum_api::solve() {
    stop_now = false;
    interrupt_request = 0;
    state = 0;
    cost = 0;
    flips = 0;
    model.clear();
    std::vector<int> assumed;
    assumed.swap(assumptions);
    if (input_error) return state = 40;
    if (!open_clause.empty()) {
        error = "a hard clause is not ended by 0";
        return state = 40;
    }
    for (int lit : assumed) note_literal(lit);
    if (hard_empty) return state = 20;
    // The top weight lies above every cost: a clause of threshold k costs at most k * ceil(w / k).
    __int128 top = 1;
    for (const Api_clause &c : clauses) {
        if (c.hard) {
            if ((size_t)c.k > c.n) return state = 20;
        } else {
            top += (__int128)c.k * (c.weight / c.k + (c.weight % c.k != 0));
        }
    }
    if (top > LLONG_MAX) {
        error = "the soft weights sum beyond 2^63 - 1";
        return state = 40;
    }
    assumptions.swap(assumed);
    bool conflict = units_conflict(*this);
    assumptions.swap(assumed);
    if (conflict) return state = 20;

    Kestrum s;
    s.out = &discard;
    s.print_weight_warning = false;
    Instance_builder builder(s);
    std::string text;
    bool ok = builder.reserve((long long)(clauses.size() + assumed.size()));
    long long built = 0;
    for (size_t i = 0; ok && i < clauses.size(); ++i) {
        const Api_clause &c = clauses[i];
        if (!c.hard && c.weight == 0) continue;
        ok = builder.clause(c.hard, c.weight, c.k, &lits[c.first], c.n, text);
        ++built;
    }
    for (size_t i = 0; ok && i < assumed.size(); ++i, ++built) ok = builder.clause(true, 0, 1, &assumed[i], 1, text);
    if (ok && built == 0) {
        // Nothing to satisfy: every assignment costs 0.
        model.assign((size_t)max_var + 1, 0);
        cost = 0;
        return state = 30;
    }
    if (ok) ok = builder.finish(max_var, (long long)top, text);
    if (!ok) {
        error = text;
        return state = 40;
    }
    unsigned long long budget = flip_budget;
    if (budget == KESTRUM_NO_LIMIT && cpu_limit < 0 && wall_limit < 0 && !terminate) budget = KESTRUM_DEFAULT_FLIPS;
    Api_stop stop{*this, budget, {}, {}};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop.cpu_start);
    clock_gettime(CLOCK_MONOTONIC, &stop.wall_start);
    Api_observer observer{*this};
    Solve_setup setup;
    setup.weighting = weighting;
    setup.seeded = true;
    setup.seed = seed;
    running = &s;
    switch (::solve(s, setup, stop, observer, flips)) {
    case Solve_outcome::out_of_memory: error = "out of memory sizing the decimation"; return state = 40;
    case Solve_outcome::unverified: error = "the best assignment fails its verification"; return state = 40;
    case Solve_outcome::none: return state = 0;
    case Solve_outcome::found: break;
    }
    model.assign(s.best_soln, s.best_soln + s.num_vars + 1);
    cost = (unsigned long long)s.opt_unsat_weight;
    return state = cost == 0 ? 30 : 10;
}

extern "C" {

const char *ipamir_signature(void) {
    static const std::string signature = std::string("kestrum ") + KESTRUM_VERSION;
    return signature.c_str();
}

void *ipamir_init(void) { return new (std::nothrow) Kestrum_api; }

void ipamir_release(void *solver) { delete api(solver); }

void ipamir_add_hard(void *solver, int32_t lit_or_zero) {
    Kestrum_api &a = *api(solver);
    if (lit_or_zero != 0) {
        a.open_clause.push_back(lit_or_zero);
        return;
    }
    if (!a.add_clause(true, 0, 1, a.open_clause.data(), a.open_clause.size()))
        a.refuse("literal outside the 32-bit range in a hard clause");
    a.open_clause.clear();
}

void ipamir_add_soft_lit(void *solver, int32_t lit, uint64_t weight) {
    Kestrum_api &a = *api(solver);
    if (lit == 0 || lit == INT_MIN) return a.refuse("soft literal " + std::to_string(lit) + " is no literal");
    if (weight > (uint64_t)LLONG_MAX - 1) return a.refuse("soft weight " + std::to_string(weight) + " above 2^63 - 2");
    auto it = a.soft_literal.find(lit);
    if (it != a.soft_literal.end()) {
        a.clauses[it->second].weight = (long long)weight;
        return;
    }
    // Costs its weight when lit is true: the soft unit clause of -lit.
    int32_t negated = -lit;
    a.add_clause(false, (long long)weight, 1, &negated, 1);
    a.soft_literal.emplace(lit, a.clauses.size() - 1);
}

void ipamir_assume(void *solver, int32_t lit) {
    Kestrum_api &a = *api(solver);
    if (lit == 0 || lit == INT_MIN) return a.refuse("assumption " + std::to_string(lit) + " is no literal");
    a.assumptions.push_back(lit);
}

int ipamir_solve(void *solver) {
    try {
        return api(solver)->solve();
    } catch (const std::bad_alloc &) {
        api(solver)->error = "out of memory";
        api(solver)->running = nullptr;
        return api(solver)->state = 40;
    }
}

uint64_t ipamir_val_obj(void *solver) {
    const Kestrum_api &a = *api(solver);
    if (a.running) return (uint64_t)a.running->opt_unsat_weight;
    return a.cost;
}

int32_t ipamir_val_lit(void *solver, int32_t lit) {
    const Kestrum_api &a = *api(solver);
    if (lit == 0 || lit == INT_MIN) return 0;
    int v = lit < 0 ? -lit : lit;
    int value;
    if (a.running) {
        if (v > a.running->num_vars) return 0;
        value = a.running->best_soln[v];
    } else {
        if ((size_t)v >= a.model.size()) return 0;
        value = a.model[(size_t)v];
    }
    // lit when true, -lit when false: the variable with the sign of its value.
    return value ? v : -v;
}

void ipamir_set_terminate(void *solver, void *state, int (*terminate)(void *state)) {
    api(solver)->terminate_state = state;
    api(solver)->terminate = terminate;
}

int kestrum_add_hard_atleast(void *solver, const int32_t *lits, size_t n, int32_t k) {
    Kestrum_api &a = *api(solver);
    if (k < 1) {
        a.error = "threshold " + std::to_string(k) + " below 1";
        return -1;
    }
    if (!a.add_clause(true, 0, k, lits, n)) {
        a.error = "literal 0 in a clause";
        return -1;
    }
    return 0;
}

int kestrum_add_soft_atleast(void *solver, const int32_t *lits, size_t n, int32_t k, uint64_t weight) {
    Kestrum_api &a = *api(solver);
    if (k < 1) a.error = "threshold " + std::to_string(k) + " below 1";
    else if (n == 0) a.error = "soft clause without literals";
    else if (weight == 0 || weight > (uint64_t)LLONG_MAX - 1)
        a.error = "soft weight " + std::to_string(weight) + " outside 1..2^63 - 2";
    else if (!a.add_clause(false, (long long)weight, k, lits, n)) a.error = "literal 0 in a clause";
    else return 0;
    return -1;
}

int kestrum_read(void *solver, const char *path) {
    Kestrum_api &a = *api(solver);
    Kestrum s;
    s.out = &a.discard;
    Problem_info info;
    Read_error err;
    // Detection takes the solver's own format as well, by its header.
    bool ok = read_problem(s, path, Input_format::automatic, info, err);
    if (!ok) {
        a.error = located_message(err.file.empty() ? std::string(path) : err.file, err.line, err.text);
        return -1;
    }
    return take_problem(a, s, info);
}

int64_t kestrum_objective_offset(void *solver) { return api(solver)->offset; }

int32_t kestrum_num_vars(void *solver) { return api(solver)->max_var; }

void kestrum_set_cpu_limit(void *solver, double seconds) { api(solver)->cpu_limit = seconds < 0 ? -1 : seconds; }

void kestrum_set_wall_limit(void *solver, double seconds) { api(solver)->wall_limit = seconds < 0 ? -1 : seconds; }

void kestrum_set_flip_budget(void *solver, uint64_t flips) { api(solver)->flip_budget = flips; }

void kestrum_set_seed(void *solver, uint32_t seed) { api(solver)->seed = seed; }

int kestrum_set_weighting(void *solver, int rule) {
    Kestrum_api &a = *api(solver);
    switch (rule) {
    case KESTRUM_WEIGHTING_AUTO: a.weighting = Weighting_choice::automatic; return 0;
    case KESTRUM_WEIGHTING_FIXED: a.weighting = Weighting_choice::fixed; return 0;
    case KESTRUM_WEIGHTING_AWARE: a.weighting = Weighting_choice::aware; return 0;
    }
    a.error = "weighting " + std::to_string(rule) + " is not one of KESTRUM_WEIGHTING_AUTO, _FIXED, _AWARE";
    return -1;
}

void kestrum_set_improve(void *solver, void *state, int (*on_improve)(void *state, uint64_t cost)) {
    api(solver)->improve_state = state;
    api(solver)->on_improve = on_improve;
}

void kestrum_interrupt(void *solver) { api(solver)->interrupt_request.store(1); }

uint64_t kestrum_flips(void *solver) { return api(solver)->flips; }

const char *kestrum_error(void *solver) { return api(solver)->error.c_str(); }

}  // extern "C"
