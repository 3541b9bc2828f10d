// The lower-bound side over CaDiCaL. The encoding turns every clause into CNF over the instance's
// variables and fresh ones: a hard clause of threshold 1 is itself, a hard clause of threshold k
// asserts the k-th output of a totalizer over its literals (a literal of multiplicity m is a leaf
// counting m); a soft clause becomes cost terms, literals whose truth costs their weight: the
// negation of its one literal, or a blocking variable added to it (threshold 1), or the negated
// outputs "at least j true" of a totalizer, j = 1..k, each of weight ceil(w / k). Every
// assignment of the instance extends to the fresh variables with a term cost equal to its cost by
// the search's rule, and no extension costs less; so a lower bound on the terms' cost is one on
// the instance's.
//
// The search is OLL: the terms of weight at least the stratum level are assumed false; a core (a
// set of them that cannot all be false) raises the bound by its least weight w, takes w off each
// of its terms, and adds a totalizer over them whose outputs "at least j + 1 of them" are new
// terms of weight w. The outputs are made one at a time, when the one below is used up.
#include "bound.h"

#include <assert.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cadical.hpp>

#include "report.h"

long long assignment_cost(const Kestrum &s, const int *soln) {
    long long cost = 0;
    for (int c = 0; c < s.num_clauses; ++c) {
        int t = true_literals(s, soln, c);
        int k = s.clause_true_lit_thres[c];
        if (t >= k) continue;
        if (s.clause_hard[c]) return -1;
        cost += (long long)(k - t) * unit_cost(s.org_clause_weight[c], k);
    }
    return cost;
}

// Work (conflicts and calls, as solve_under counts them) of one probe of the minimisation and of
// the exhaustion, and of a core's minimisation in all; cores beyond this size are only trimmed.
const long long MINIMISE_PROBE = 200, MINIMISE_CONFLICTS = 2000, EXHAUST_PROBE = 1000;
const size_t MINIMISE_CORE_SIZE = 200;
// Clauses the encoding adds between two looks at the caller's stop rule (about a millisecond).
const long long ENCODING_LOOK = 8192;

static double thread_cpu_seconds() {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

// Counts the SAT solver's conflicts (one learned clause each) and asks the caller's stop rule
// at every 16th of the solver's looks, which come at every conflict and decision.
// An exception from the stop rule (a caller's callback) ends the call and is thrown again once
// the solver has returned, never through it.
struct Bound::Counter : CaDiCaL::Learner, CaDiCaL::Terminator {
    long long learned = 0;
    unsigned looks = 0;
    bool (*stop)(void *) = nullptr;
    void *stop_state = nullptr;
    std::exception_ptr failure;
    bool learning(int) override {
        ++learned;
        return false;
    }
    void learn(int) override {}
    bool terminate() override {
        if (failure) return true;
        if (!stop || ++looks % 16 != 0) return false;
        return ask();
    }
    bool ask() {
        try {
            return stop && stop(stop_state);
        } catch (...) {
            failure = std::current_exception();
            return true;
        }
    }
};

// Adds the measured CPU time of a scope to the bound's statistics.
struct Cpu_scope {
    double &total;
    double start = thread_cpu_seconds();
    explicit Cpu_scope(double &t) : total(t) {}
    ~Cpu_scope() { total += thread_cpu_seconds() - start; }
};

Bound::Bound(const Kestrum &s, long long cap, bool (*stop)(void *), void *stop_state)
    : inst(s), num_vars(s.num_vars), max_var(s.num_vars), memory_cap(cap) {
    Cpu_scope timing(cpu_seconds);
    long long estimate = encoding_estimate();
    peak_bytes = estimate;
    if (estimate > memory_cap) {
        give_up("the encoding would take about " + std::to_string(estimate >> 20) + " MB, over the cap of " +
                std::to_string(memory_cap >> 20) + " MB");
        return;
    }
    base_rss = resident_bytes();
    sat = new CaDiCaL::Solver;
    sat->set("quiet", 1);  // its messages would go to standard output, among the answer lines
    counter.reset(new Counter);
    counter->stop = stop;
    counter->stop_state = stop_state;
    sat->connect_learner(counter.get());
    sat->connect_terminator(counter.get());
    if (num_vars > 0) sat->reserve(num_vars);
    term_of_var.assign((size_t)num_vars + 1, -1);
    temp_soln.assign((size_t)num_vars + 1, 0);
    encoding = true;
    encode();
    encoding = false;
    if (encoding_stop) {
        std::exception_ptr e = counter->failure;
        counter->failure = nullptr;
        give_up("the solve stopped during the encoding");
        if (e) std::rethrow_exception(e);
        return;
    }
    level = 0;
    for (const Term &t : terms) level = std::max(level, t.weight);
    if (over_memory()) return;
}

Bound::~Bound() { delete sat; }

void Bound::set_stop(bool (*stop)(void *), void *state) {
    if (!counter) return;
    counter->stop = stop;
    counter->stop_state = state;
}

long long Bound::resident_bytes() const {
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long long size = 0, resident = 0;
    int got = fscanf(f, "%lld %lld", &size, &resident);
    fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

void Bound::give_up(const std::string &reason) {
    state = GAVE_UP;
    why = reason;
    delete sat;
    sat = nullptr;
}

// The process's growth since the encoding began counts against the cap: the SAT solver's clauses,
// learned ones included, and anything else the process took meanwhile, which errs on the safe side.
bool Bound::over_memory() {
    long long used = resident_bytes() - base_rss;
    peak_bytes = std::max(peak_bytes, used);
    if (used <= memory_cap) return false;
    give_up("it took " + std::to_string(used >> 20) + " MB, over the cap of " + std::to_string(memory_cap >> 20) +
            " MB");
    return true;
}

// A totalizer of n inputs capped at k has at most ceil(log2 n) levels of nodes whose clauses
// number at most size * (k + 1) each, of at most 3 literals; CaDiCaL keeps a literal in about 4
// bytes and a clause in about 40 with its watches.
long long Bound::encoding_estimate() const {
    long long bytes = 64LL * num_vars;
    for (int c = 0; c < inst.num_clauses; ++c) {
        long long n = inst.clause_lit_count[c], k = inst.clause_true_lit_thres[c];
        bool hard = inst.clause_hard[c];
        if (k == 1) {
            bytes += 4 * n + 48;
            continue;
        }
        if (k > n) continue;
        long long levels = 1;
        while ((1LL << levels) < n) ++levels;
        long long cap = hard ? std::min(k, n - k + 1) : k;
        long long cl = n * (cap + 1) * levels;
        bytes += cl * 52 + (hard ? 0 : 64 * k);
    }
    return bytes;
}

int Bound::new_var() {
    ++max_var;
    term_of_var.push_back(-1);
    return max_var;
}

void Bound::add_clause(std::initializer_list<int> c) {
    for (int l : c) sat->add(l);
    sat->add(0);
    ++clauses_added;
}

void Bound::add_clause(const std::vector<int> &c) {
    for (int l : c) sat->add(l);
    sat->add(0);
    ++clauses_added;
}

// A term on a variable that already has one merges with it: the same literal adds the weights;
// the opposite one costs the lighter weight whatever the value, which goes to the bound.
int Bound::add_term(int lit, long long weight, int totalizer, int output) {
    int v = abs(lit);
    int t = term_of_var[(size_t)v];
    if (t >= 0 && totalizer < 0 && terms[(size_t)t].totalizer < 0) {
        Term &old = terms[(size_t)t];
        if (old.lit == lit) {
            old.weight += weight;
        } else if (weight <= old.weight) {
            old.weight -= weight;
            lower += weight;
        } else {
            lower += old.weight;
            old.lit = lit;
            old.weight = weight - old.weight;
        }
        return t;
    }
    terms.push_back(Term{lit, weight, totalizer, output});
    term_of_var[(size_t)v] = (int)terms.size() - 1;
    sat->freeze(lit);
    return (int)terms.size() - 1;
}

int Bound::build_tree(std::vector<std::pair<int, int>> &leaves, size_t from, size_t to) {
    Node n;
    if (to - from == 1) {
        // A leaf's outputs are its literal, as many times as it counts (made by extend); it keeps
        // the literal in right.
        n.size = leaves[from].second;
        n.right = leaves[from].first;
    } else {
        size_t mid = from + (to - from) / 2;
        n.left = build_tree(leaves, from, mid);
        n.right = build_tree(leaves, mid, to);
        n.size = nodes[(size_t)n.left].size + nodes[(size_t)n.right].size;
    }
    nodes.push_back(n);
    return (int)nodes.size() - 1;
}

// Upward clauses: a_i and b_j imply out[i + j - 1] (a_0, b_0 true). Downward: out[m] implies
// a_{i+1} or b_{j+1} for each i + j = m (an output beyond a child's size is false).
void Bound::extend(int node, int cap, bool upward, bool grows) {
    if (encoding_stopped()) return;
    Node &n0 = nodes[(size_t)node];
    int want = std::min(cap, n0.size);
    if ((int)n0.out.size() >= want) return;
    if (n0.left < 0) {
        int l = n0.right;
        while ((int)n0.out.size() < want) n0.out.push_back(l);
        return;
    }
    int left = n0.left, right = n0.right;
    extend(left, want, upward, grows);
    extend(right, want, upward, grows);
    if (encoding_stop) return;  // the children may be short of want outputs
    int old = (int)nodes[(size_t)node].out.size();
    for (int m = old; m < want; ++m) {
        int v = new_var();
        nodes[(size_t)node].out.push_back(v);
        // A totalizer that grows later gets clauses over these: kept from elimination.
        if (grows) sat->freeze(v);
    }
    const Node &n = nodes[(size_t)node], &a = nodes[(size_t)left], &b = nodes[(size_t)right];
    int sa = a.size, sb = b.size;
    for (int m = old; m < want && !encoding_stopped(); ++m) {
        int r = n.out[(size_t)m];
        if (upward) {
            // i + j = m + 1 true inputs among the two children.
            for (int i = std::max(0, m + 1 - sb); i <= std::min(m + 1, sa); ++i) {
                int j = m + 1 - i;
                std::vector<int> c;
                if (i > 0) c.push_back(-a.out[(size_t)i - 1]);
                if (j > 0) c.push_back(-b.out[(size_t)j - 1]);
                c.push_back(r);
                add_clause(c);
            }
        } else {
            for (int i = std::max(0, m - sb); i <= std::min(m, sa); ++i) {
                int j = m - i;
                std::vector<int> c{-r};
                if (i < sa) c.push_back(a.out[(size_t)i]);
                if (j < sb) c.push_back(b.out[(size_t)j]);
                add_clause(c);
            }
        }
    }
}

// The caller's stop rule, while the constructor encodes (never later: a totalizer of a core
// left half made would cut off assignments), every ENCODING_LOOK clauses.
bool Bound::encoding_stopped() {
    if (encoding && !encoding_stop && clauses_added >= next_encoding_look) {
        next_encoding_look = clauses_added + ENCODING_LOOK;
        encoding_stop = counter->ask();
    }
    return encoding_stop;
}

void Bound::encode() {
    std::vector<int> c;
    std::vector<std::pair<int, int>> leaves;
    for (int ci = 0; ci < inst.num_clauses && !encoding_stopped(); ++ci) {
        c.clear();
        for (const Lit_entry *p = inst.clause_lit[ci]; p->var_num(); ++p)
            c.push_back(p->sense() ? p->var_num() : -p->var_num());
        std::sort(c.begin(), c.end());
        leaves.clear();
        for (int l : c) {
            if (!leaves.empty() && leaves.back().first == l) ++leaves.back().second;
            else leaves.push_back({l, 1});
        }
        const int n = (int)c.size(), k = inst.clause_true_lit_thres[ci];
        if (inst.clause_hard[ci]) {
            if (k > n) {
                add_clause({});  // never satisfied: the hard clauses are infeasible
            } else if (k == 1) {
                c.clear();
                for (const auto &l : leaves) c.push_back(l.first);
                add_clause(c);
            } else if (k == n) {
                for (const auto &l : leaves) add_clause({l.first});
            } else if (k - 1 <= n - k) {
                // At least k true: the k-th output of a downward totalizer, capped at k.
                int root = build_tree(leaves, 0, leaves.size());
                extend(root, k, false);
                if (encoding_stop) return;
                add_clause({nodes[(size_t)root].out[(size_t)k - 1]});
            } else {
                // At most n - k false, cheaper when k is near n (a partition's "at most one"):
                // an upward totalizer over the negations, capped at n - k + 1, denies its top.
                for (auto &l : leaves) l.first = -l.first;
                std::sort(leaves.begin(), leaves.end());
                int root = build_tree(leaves, 0, leaves.size());
                extend(root, n - k + 1, true);
                if (encoding_stop) return;
                add_clause({-nodes[(size_t)root].out[(size_t)(n - k)]});
            }
            continue;
        }
        const long long unit = unit_cost(inst.org_clause_weight[ci], k);
        if (unit == 0) continue;
        const int kk = std::min(k, n);
        lower += (long long)(k - kk) * unit;  // literals the clause can never have
        if (leaves.size() == 1) {
            add_term(-leaves[0].first, (long long)kk * unit, -1, 0);
        } else if (k == 1) {
            int b = new_var();
            c.clear();
            for (const auto &l : leaves) c.push_back(l.first);
            c.push_back(b);
            add_clause(c);
            add_term(b, unit, -1, 0);
        } else {
            int root = build_tree(leaves, 0, leaves.size());
            extend(root, kk, false);
            if (encoding_stop) return;
            for (int j = 0; j < kk; ++j) add_term(-nodes[(size_t)root].out[(size_t)j], unit, -1, 0);
        }
    }
}

void Bound::take_upper(long long cost, const int *soln) {
    if (cost >= 0 && (upper < 0 || cost < upper)) upper = cost;
    if (sat && soln)
        for (int v = 1; v <= num_vars; ++v) sat->phase(soln[v] ? v : -v);
    if (state == RUNNING && upper >= 0 && upper <= lower) {
        lower = upper;  // never above a cost reached
        state = OPTIMUM;
    }
}

// A term heavier than upper - lower is false in every assignment of cost at most upper, the best
// known: making it hard keeps them all, the optimum among them.
void Bound::harden() {
    long long best = known_best();
    if (best < 0) return;
    upper = best;
    for (Term &t : terms) {
        if (t.weight > 0 && t.weight > upper - lower) {
            add_clause({-t.lit});
            t.weight = 0;
            t.totalizer = -1;  // used up by the clause, not by a core: its next output stays unmade
            hardened_some = true;
        }
    }
}

void Bound::note_model() {
    for (int v = 1; v <= num_vars; ++v) temp_soln[(size_t)v] = sat->val(v) > 0;
    long long cost = assignment_cost(inst, temp_soln.data());
    if (cost < 0) {
        give_up("a model of the encoding fails a hard clause");
        return;
    }
    long long known = known_best();
    if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best_model = temp_soln;
    }
    if (known < 0 || cost < known) fresh_model = true;
}

// A call costs its conflicts and, in conflicts' worth, its decisions: every assumption is one to
// propagate, and a model assigns every variable; about 256 of them take as long as a conflict.
// On a problem of 60,000 soft clauses a call without a conflict takes over a millisecond.
int Bound::solve_under(const std::vector<int> &assumptions, long long budget) {
    const long long start = 1 + ((long long)assumptions.size() + max_var) / 256;
    for (int l : assumptions) sat->assume(l);
    long long before = counter->learned;
    sat->limit("conflicts", (int)std::min<long long>(std::max<long long>(budget - start, 1), INT_MAX));
    int r = sat->solve();
    conflicts += counter->learned - before;
    work += counter->learned - before + start;
    if (counter->failure) {
        std::exception_ptr e = counter->failure;
        counter->failure = nullptr;
        std::rethrow_exception(e);
    }
    return r;
}

// Solving under the core alone often shows a smaller one; a few rounds while it shrinks.
void Bound::trim_core(std::vector<int> &core, long long &budget) {
    for (int round = 0; round < 3 && core.size() > 1 && budget > 0; ++round) {
        std::vector<int> assumptions;
        for (int t : core) assumptions.push_back(-terms[(size_t)t].lit);
        long long before = work;
        int r = solve_under(assumptions, std::min<long long>(budget, 1000));
        budget -= work - before;
        if (r != 20) return;
        std::vector<int> smaller;
        for (int t : core)
            if (sat->failed(-terms[(size_t)t].lit)) smaller.push_back(t);
        if (smaller.size() >= core.size()) return;
        core.swap(smaller);
    }
}

// Destructive minimisation: a term whose removal leaves the rest unsatisfiable is dropped, with
// whatever else the smaller core left out; a term that cannot be shown redundant within a few
// conflicts stays. The lightest terms go first, as a core without them raises the bound more.
void Bound::minimise_core(std::vector<int> &core, long long &budget) {
    if (core.size() < 3 || core.size() > MINIMISE_CORE_SIZE) return;
    std::sort(core.begin(), core.end(), [this](int a, int b) {
        return terms[(size_t)a].weight != terms[(size_t)b].weight ? terms[(size_t)a].weight < terms[(size_t)b].weight
                                                                  : a < b;
    });
    long long left = std::min<long long>(budget, MINIMISE_CONFLICTS);
    for (size_t i = 0; i < core.size() && core.size() > 2 && left > 0;) {
        std::vector<int> assumptions;
        for (size_t j = 0; j < core.size(); ++j)
            if (j != i) assumptions.push_back(-terms[(size_t)core[j]].lit);
        long long before = work;
        int r = solve_under(assumptions, std::min<long long>(left, MINIMISE_PROBE));
        left -= work - before;
        budget -= work - before;
        if (r != 20) {
            ++i;
            continue;
        }
        std::vector<int> smaller;
        for (size_t j = 0; j < core.size(); ++j)
            if (j != i && sat->failed(-terms[(size_t)core[j]].lit)) smaller.push_back(core[j]);
        if (smaller.empty()) return;  // the hard clauses alone fail: the caller's next call sees it
        core.swap(smaller);
        // Positions before i were kept for a reason that still holds; the rest are new.
        i = std::min(i, core.size());
    }
}

// After a core of weight w, the totalizer over it may be forced higher at once: while "at most j
// of them" fails, the bound rises by w again and the output becomes a clause.
int Bound::exhaust(int root, int j, long long w, long long &budget) {
    while (j < nodes[(size_t)root].size && budget > 0) {
        int lit = nodes[(size_t)root].out[(size_t)j];
        long long before = work;
        int r = solve_under({-lit}, std::min<long long>(budget, EXHAUST_PROBE));
        budget -= work - before;
        if (r != 20) break;
        add_clause({lit});
        lower += w;
        ++j;
        extend(root, j + 1, true, true);
    }
    return j;
}

void Bound::relax_core(std::vector<int> &core, long long &budget) {
    long long w = LLONG_MAX;
    for (int t : core) w = std::min(w, terms[(size_t)t].weight);
    lower += w;
    ++cores;
    std::vector<std::pair<int, int>> leaves;
    for (int t : core) {
        Term &term = terms[(size_t)t];
        term.weight -= w;
        leaves.push_back({term.lit, 1});
        if (term.weight == 0 && term.totalizer >= 0) {
            // Its output is used up: the next, "one more true input", takes its place.
            const Totalizer tot = totalizers[(size_t)term.totalizer];
            int next = term.output + 1;
            if (next < nodes[(size_t)tot.root].size) {
                extend(tot.root, next + 1, true, true);
                int lit = nodes[(size_t)tot.root].out[(size_t)next];
                int nt = add_term(lit, tot.weight, terms[(size_t)t].totalizer, next);
                pending.push_back(nt);
            }
        }
    }
    if (core.size() < 2) return;
    int root = build_tree(leaves, 0, leaves.size());
    totalizers.push_back(Totalizer{root, w});
    extend(root, 2, true, true);
    int j = exhaust(root, 1, w, budget);
    if (j >= nodes[(size_t)root].size) return;
    int lit = nodes[(size_t)root].out[(size_t)j];
    pending.push_back(add_term(lit, w, (int)totalizers.size() - 1, j));
}

long long Bound::known_best() const {
    if (best_cost >= 0 && (upper < 0 || best_cost < upper)) return best_cost;
    return upper;
}

// The next stratum: the heaviest weight below the level. False when every term is assumed.
bool Bound::lower_level() {
    long long next = 0;
    for (const Term &t : terms)
        if (t.weight > 0 && t.weight < level) next = std::max(next, t.weight);
    if (next == 0) return false;
    level = next;
    return true;
}

Bound::Status Bound::run(long long work_budget) {
    if (state != RUNNING) return state;
    Cpu_scope timing(cpu_seconds);
    long long budget = work_budget;
    std::vector<char> is_pending;
    fresh_model = false;
    while (state == RUNNING && budget > 0 && !fresh_model) {
        if (over_memory()) break;
        harden();
        is_pending.assign(terms.size(), 0);
        for (int t : pending) is_pending[(size_t)t] = 1;
        std::vector<int> assumptions;
        std::vector<int> assumed;
        for (size_t t = 0; t < terms.size(); ++t)
            if (terms[t].weight > 0 && terms[t].weight >= level && !is_pending[t]) {
                assumptions.push_back(-terms[t].lit);
                assumed.push_back((int)t);
            }
        long long before = work;
        int r = solve_under(assumptions, budget);
        budget -= work - before;
        if (r == 0) break;
        if (r == 10) {
            note_model();
            if (state != RUNNING) break;
            if (!pending.empty()) {
                pending.clear();
                continue;
            }
            if (known_best() == lower) {
                state = OPTIMUM;
                break;
            }
            if (!lower_level()) {
                // Every term assumed false: the model costs the bound, which is then the optimum.
                if (best_cost != lower) give_up("a model with every term false costs more than the bound");
                else state = OPTIMUM;
            }
            continue;
        }
        std::vector<int> core;
        for (int t : assumed)
            if (sat->failed(-terms[(size_t)t].lit)) core.push_back(t);
        if (core.empty()) {
            // Nothing assumed is to blame: no assignment satisfies the hard clauses, or, with
            // terms made hard, none costs at most the best known, which is then optimal.
            if (hardened_some) {
                lower = upper;
                state = OPTIMUM;
            } else {
                state = INFEASIBLE;
            }
            break;
        }
        trim_core(core, budget);
        minimise_core(core, budget);
        relax_core(core, budget);
        long long best = known_best();
        if (best >= 0 && best <= lower) {
            lower = best;
            state = OPTIMUM;
        }
    }
    return state;
}
