// The C API (include/kestrum/ipamir.h): a problem kept as its clauses, built into a fresh solver
// at every solve and searched by the one driver under a stop rule of the caller's limits.
#include "kestrum/ipamir.h"

#include <limits.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <exception>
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
    long long weight;  // soft: >= 1, or 0 for a soft literal whose weight was taken away or a
                       // clause of weight 0 in a file of the solver's own format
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
    // The top weight of the file read, 0 for none. While it is kept the problem is built as
    // kestrum-maxsat builds the file: its clauses of weight 0 stay, and the hard clauses weigh
    // the file's top, which in the solver's own format may lie below a soft clause's weight and
    // then also bounds the costs recorded. Hard clauses and assumptions keep it; a soft literal
    // or soft clause added (whose weight could equal it) makes the problem one built by calls.
    long long file_top = 0;
    std::string error;                      // the last error
    bool input_error = false;               // a call was refused: every solve returns 40

    // Limits of the next solves.
    double cpu_limit = -1, wall_limit = -1;
    unsigned long long flip_budget = KESTRUM_NO_LIMIT;
    unsigned seed = 1;
    Weighting_choice weighting = Weighting_choice::automatic;
    bool proof = true;                      // the lower bound takes turns with the search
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
    long long lower = -1;                   // the last solve's proven lower bound, -1 for none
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
    // Adds the clause over p[0..n), or nothing: false for a literal 0, and when memory runs out
    // the exception leaves the problem as it was.
    bool add_clause(bool hard, long long weight, int k, const int32_t *p, size_t n) {
        int top_var = max_var;
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == 0 || p[i] == INT_MIN) return false;
            int v = p[i] < 0 ? -p[i] : p[i];
            if (v > top_var) top_var = v;
        }
        clauses.push_back(Api_clause{hard, weight, k, lits.size(), n});
        try {
            lits.insert(lits.end(), p, p + n);
        } catch (...) {
            clauses.pop_back();
            throw;
        }
        max_var = top_var;
        if (hard && n == 0) hard_empty = true;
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
        file_top = 0;
        input_error = false;
        error.clear();
        state = 0;
        model.clear();
    }
    // In the handler of an exception caught at an entry point: names it as the last error. When
    // memory ran out even for the message, a text that fits the string's own storage is written,
    // which allocates nothing.
    void note_exception(const char *call) noexcept {
        const char *what = "an exception";
        try {
            throw;
        } catch (const std::bad_alloc &) {
            what = "out of memory";
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        try {
            error = std::string(what) + " in " + call;
        } catch (...) {
            error = "out of memory";
        }
    }
    int solve();
};

namespace {

Kestrum_api *api(void *solver) { return static_cast<Kestrum_api *>(solver); }

// No exception crosses the C boundary. An entry point that can allocate, or that runs the
// caller's callbacks, runs its body here: an exception becomes the error return failed, with
// kestrum_error naming it. A call that returns nothing refuses the problem instead, since a
// clause or an assumption may be lost: every solve returns 40 until kestrum_read replaces the
// problem. Either way the handle stays whole, and ipamir_release frees it.
template <class R, class Body> R guarded(void *solver, const char *call, R failed, Body body) {
    Kestrum_api &a = *api(solver);
    try {
        return body(a);
    } catch (...) {
        a.note_exception(call);
        return failed;
    }
}

template <class Body> void guarded_refusal(void *solver, const char *call, Body body) {
    Kestrum_api &a = *api(solver);
    try {
        body(a);
    } catch (...) {
        a.note_exception(call);
        a.input_error = true;
    }
}

// The caller's limits, the terminate callback and kestrum_interrupt, tested as kestrum-maxsat
// tests its own: the flip budget before every flip, the rest every 1000 steps of a try and every
// few thousand units of a try's set-up.
struct Api_stop {
    Kestrum_api &a;
    unsigned long long budget;  // KESTRUM_NO_LIMIT: none
    struct timespec cpu_start, wall_start;

    bool operator()(const Kestrum &s, unsigned long long flips) {
        if (flips == budget) return true;
        if (a.stop_now) return true;
        if (s.step % 1000 != 0) return false;
        return setup_stop(s);
    }
    bool setup_stop(const Kestrum &) {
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

// Replaces a's problem by the instance read into s, clause for clause as read, with its top
// weight. The clauses are copied first, so that running out of memory leaves a's problem as it
// was.
int take_problem(Kestrum_api &a, const Kestrum &s, const Problem_info &info) {
    if (info.offset > LLONG_MAX || info.offset < LLONG_MIN) {
        a.error = "the objective offset leaves 64 bits";
        return -1;
    }
    std::vector<Api_clause> clauses;
    std::vector<int> lits;
    if (!info.hard_empty) {
        clauses.reserve((size_t)s.num_clauses);
        for (int c = 0; c < s.num_clauses; ++c) {
            size_t first = lits.size();
            for (const Lit_entry *p = s.clause_lit[c]; p->var_num(); ++p)
                lits.push_back(p->sense() ? p->var_num() : -p->var_num());
            bool hard = s.clause_hard[c] != 0;
            clauses.push_back(Api_clause{hard, hard ? 0 : s.org_clause_weight[c], s.clause_true_lit_thres[c], first,
                                         lits.size() - first});
        }
    }
    a.clear_problem();
    a.clauses.swap(clauses);
    a.lits.swap(lits);
    a.offset = (long long)info.offset;
    a.max_var = info.original_vars > s.num_vars ? info.original_vars : s.num_vars;
    a.hard_empty = info.hard_empty;
    a.file_top = info.hard_empty ? 0 : s.top_clause_weight;
    return 0;
}

}  // namespace

int Kestrum_api::solve() {
    // The limits count the whole call, the building of the instance included.
    struct timespec cpu_start, wall_start;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
    clock_gettime(CLOCK_MONOTONIC, &wall_start);
    stop_now = false;
    interrupt_request = 0;
    state = 0;
    cost = 0;
    flips = 0;
    lower = -1;  // a solve that ends before the bound runs proves none, whatever the last one did
    model.clear();
    std::vector<int> assumed;
    assumed.swap(assumptions);
    if (input_error) return state = 40;
    if (!open_clause.empty()) {
        error = "a hard clause is not ended by 0";
        return state = 40;
    }
    // A NaN compares false with every clock reading, so it would lift the default budget and
    // then never stop the search.
    if (std::isnan(cpu_limit) || std::isnan(wall_limit)) {
        error = std::string(std::isnan(cpu_limit) ? "kestrum_set_cpu_limit" : "kestrum_set_wall_limit") +
                " was given NaN, not a number of seconds";
        return state = 40;
    }
    for (int lit : assumed) note_literal(lit);
    if (hard_empty) return state = 20;
    // Built by calls, the top weight lies above every cost: a clause of threshold k costs at most
    // k * ceil(w / k). A file keeps its own, whose costs its reader has bounded.
    __int128 top = 1;
    for (const Api_clause &c : clauses) {
        if (c.hard) {
            if ((size_t)c.k > c.n) return state = 20;
        } else {
            top += (__int128)c.k * unit_cost(c.weight, c.k);
        }
    }
    if (file_top != 0) top = file_top;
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
    unsigned long long budget = flip_budget;
    if (budget == KESTRUM_NO_LIMIT && cpu_limit < 0 && wall_limit < 0 && !terminate) budget = KESTRUM_DEFAULT_FLIPS;
    Api_stop stop{*this, budget, cpu_start, wall_start};
    // The limits, the callback and an interrupt end the building of the instance as well, which
    // takes half a second on a problem of ten million literals; the solve then ends without an
    // assignment.
    struct Api_build_check : Build_check {
        Api_stop &stop;
        const Kestrum &s;
        Api_build_check(Api_stop &k, const Kestrum &solver) : stop(k), s(solver) {}
        bool stopped() override { return stop.setup_stop(s); }
    } build_check(stop, s);
    Instance_builder builder(s);
    builder.check = &build_check;
    std::string text;
    bool ok = builder.reserve((long long)(clauses.size() + assumed.size()));
    long long built = 0;
    for (size_t i = 0; ok && i < clauses.size(); ++i) {
        const Api_clause &c = clauses[i];
        if (!c.hard && c.weight == 0 && file_top == 0) continue;
        ok = builder.clause(c.hard, c.weight, c.k, &lits[c.first], c.n, text);
        ++built;
        if (build_check.ask(1 + (long long)c.n)) return state = 0;
    }
    for (size_t i = 0; ok && i < assumed.size(); ++i, ++built) ok = builder.clause(true, 0, 1, &assumed[i], 1, text);
    if (ok && built == 0) {
        // Nothing to satisfy: every assignment costs 0.
        model.assign((size_t)max_var + 1, 0);
        cost = 0;
        lower = 0;
        return state = 30;
    }
    if (ok) ok = builder.finish(max_var, (long long)top, text);
    if (!ok && build_check.said_stop) return state = 0;
    if (!ok) {
        error = text;
        return state = 40;
    }
    Api_observer observer{*this};
    Solve_setup setup;
    setup.weighting = weighting;
    setup.seeded = true;
    setup.seed = seed;
    setup.proof = proof;
    running = &s;
    Proof_turns turns;
    Solve_outcome outcome = ::solve(s, setup, stop, observer, flips, &turns);
    lower = turns.lower;
    switch (outcome) {
    case Solve_outcome::out_of_memory: error = "out of memory sizing the decimation"; return state = 40;
    case Solve_outcome::unverified: error = "the best assignment fails its verification"; return state = 40;
    case Solve_outcome::none: return state = 0;
    case Solve_outcome::infeasible: lower = -1; return state = 20;  // no cost to bound, as for an evident 20
    case Solve_outcome::found:
    case Solve_outcome::optimum: break;
    }
    model.assign(s.best_soln, s.best_soln + s.num_vars + 1);
    cost = (unsigned long long)s.opt_unsat_weight;
    // Cost 0 proves a bound of 0, also where the search reached it before the bound's first turn.
    if (cost == 0) lower = 0;
    return state = cost == 0 || outcome == Solve_outcome::optimum ? 30 : 10;
}

extern "C" {

// The entry points that allocate nothing, or free only, need no guard: ipamir_val_obj,
// ipamir_val_lit, ipamir_release, the setters of callbacks, limits and seed, kestrum_interrupt,
// kestrum_flips, kestrum_error and the counts.

const char *ipamir_signature(void) { return "kestrum " KESTRUM_VERSION; }

void *ipamir_init(void) {
    try {
        return new Kestrum_api;
    } catch (...) {
        return nullptr;
    }
}

void ipamir_release(void *solver) { delete api(solver); }

void ipamir_add_hard(void *solver, int32_t lit_or_zero) {
    guarded_refusal(solver, "ipamir_add_hard", [&](Kestrum_api &a) {
        if (lit_or_zero != 0) {
            a.open_clause.push_back(lit_or_zero);
            return;
        }
        bool added = a.add_clause(true, 0, 1, a.open_clause.data(), a.open_clause.size());
        a.open_clause.clear();
        if (!added) a.refuse("literal outside the 32-bit range in a hard clause");
    });
}

void ipamir_add_soft_lit(void *solver, int32_t lit, uint64_t weight) {
    guarded_refusal(solver, "ipamir_add_soft_lit", [&](Kestrum_api &a) {
        if (lit == 0 || lit == INT_MIN) return a.refuse("soft literal " + std::to_string(lit) + " is no literal");
        if (weight > (uint64_t)LLONG_MAX - 1) return a.refuse("soft weight " + std::to_string(weight) + " above 2^63 - 2");
        a.file_top = 0;
        auto it = a.soft_literal.find(lit);
        if (it != a.soft_literal.end()) {
            a.clauses[it->second].weight = (long long)weight;
            return;
        }
        // Costs its weight when lit is true: the soft unit clause of -lit. The map's entry comes
        // first, so that running out of memory leaves no clause without it.
        it = a.soft_literal.emplace(lit, a.clauses.size()).first;
        int32_t negated = -lit;
        try {
            a.add_clause(false, (long long)weight, 1, &negated, 1);
        } catch (...) {
            a.soft_literal.erase(it);
            throw;
        }
    });
}

void ipamir_assume(void *solver, int32_t lit) {
    guarded_refusal(solver, "ipamir_assume", [&](Kestrum_api &a) {
        if (lit == 0 || lit == INT_MIN) return a.refuse("assumption " + std::to_string(lit) + " is no literal");
        a.assumptions.push_back(lit);
    });
}

int ipamir_solve(void *solver) {
    Kestrum_api &a = *api(solver);
    int result = guarded(solver, "ipamir_solve", 40, [](Kestrum_api &b) { return b.solve(); });
    // After an exception too: no solver runs any more, and an error keeps no assignment.
    a.running = nullptr;
    if (result == 40) a.model.clear();
    return a.state = result;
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
    return guarded(solver, "kestrum_add_hard_atleast", -1, [&](Kestrum_api &a) {
        if (k < 1) {
            a.error = "threshold " + std::to_string(k) + " below 1";
            return -1;
        }
        if (!a.add_clause(true, 0, k, lits, n)) {
            a.error = "literal 0 in a clause";
            return -1;
        }
        return 0;
    });
}

int kestrum_add_soft_atleast(void *solver, const int32_t *lits, size_t n, int32_t k, uint64_t weight) {
    return guarded(solver, "kestrum_add_soft_atleast", -1, [&](Kestrum_api &a) {
        if (k < 1) a.error = "threshold " + std::to_string(k) + " below 1";
        else if (n == 0) a.error = "soft clause without literals";
        else if (weight == 0 || weight > (uint64_t)LLONG_MAX - 1)
            a.error = "soft weight " + std::to_string(weight) + " outside 1..2^63 - 2";
        else if (!a.add_clause(false, (long long)weight, k, lits, n)) a.error = "literal 0 in a clause";
        else {
            a.file_top = 0;
            return 0;
        }
        return -1;
    });
}

int kestrum_read(void *solver, const char *path) {
    // Out of memory, the problem held stays as it was, as for a fault of the file.
    return guarded(solver, "kestrum_read", -1, [&](Kestrum_api &a) {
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
    });
}

int64_t kestrum_objective_offset(void *solver) { return api(solver)->offset; }

int32_t kestrum_num_vars(void *solver) { return api(solver)->max_var; }

// A negative or infinite limit is none, so that the default budget still applies; NaN is kept
// for ipamir_solve to refuse.
static double limit_seconds(double seconds) { return seconds < 0 || std::isinf(seconds) ? -1 : seconds; }

void kestrum_set_cpu_limit(void *solver, double seconds) { api(solver)->cpu_limit = limit_seconds(seconds); }

void kestrum_set_wall_limit(void *solver, double seconds) { api(solver)->wall_limit = limit_seconds(seconds); }

void kestrum_set_flip_budget(void *solver, uint64_t flips) { api(solver)->flip_budget = flips; }

void kestrum_set_seed(void *solver, uint32_t seed) { api(solver)->seed = seed; }

int kestrum_set_weighting(void *solver, int rule) {
    return guarded(solver, "kestrum_set_weighting", -1, [&](Kestrum_api &a) {
        switch (rule) {
        case KESTRUM_WEIGHTING_AUTO: a.weighting = Weighting_choice::automatic; return 0;
        case KESTRUM_WEIGHTING_FIXED: a.weighting = Weighting_choice::fixed; return 0;
        case KESTRUM_WEIGHTING_AWARE: a.weighting = Weighting_choice::aware; return 0;
        }
        a.error = "weighting " + std::to_string(rule) + " is not one of KESTRUM_WEIGHTING_AUTO, _FIXED, _AWARE";
        return -1;
    });
}

void kestrum_set_improve(void *solver, void *state, int (*on_improve)(void *state, uint64_t cost)) {
    api(solver)->improve_state = state;
    api(solver)->on_improve = on_improve;
}

void kestrum_interrupt(void *solver) { api(solver)->interrupt_request.store(1); }

uint64_t kestrum_flips(void *solver) { return api(solver)->flips; }

void kestrum_set_proof(void *solver, int on) { api(solver)->proof = on != 0; }

int64_t kestrum_lower_bound(void *solver) { return api(solver)->lower; }

const char *kestrum_error(void *solver) { return api(solver)->error.c_str(); }

}  // extern "C"
