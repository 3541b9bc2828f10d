// The lower-bound side: the instance encoded for CaDiCaL (hard threshold clauses by cardinality
// networks, soft clauses by the literals whose truth costs), and a core-guided search (OLL) that
// raises a proven lower bound on the cost of every feasible assignment, in slices of conflicts.
// Any model of the hard clauses it meets is a candidate answer, costed by the solver's own rule.
#ifndef KESTRUM_BOUND_H
#define KESTRUM_BOUND_H

#include <memory>
#include <string>
#include <vector>

#include "basis_pms.h"

namespace CaDiCaL {
class Solver;
}

// The cost of an assignment by the search's rule: each soft clause of weight w and threshold k
// with t < k true literals costs (k - t) * ceil(w / k). -1 when a hard clause fails. soln is
// indexed 1..num_vars, values 0 or 1.
long long assignment_cost(const Kestrum &s, const int *soln);

class Bound {
public:
    enum Status { RUNNING, OPTIMUM, INFEASIBLE, GAVE_UP };

    // Encodes the instance of s, which must outlive the bound (its models are costed on it), unless the estimate of the
    // encoding alone exceeds memory_cap bytes; then status() is GAVE_UP with the reason. stop is
    // set_stop's, asked during the encoding too, which near the cap takes a good part of a second:
    // when it says stop there, the bound gives up (an exception from it is thrown again after).
    Bound(const Kestrum &s, long long memory_cap, bool (*stop)(void *) = nullptr, void *stop_state = nullptr);
    ~Bound();
    Bound(const Bound &) = delete;
    Bound &operator=(const Bound &) = delete;

    // Searches for at most about work_budget units of work (a slice: conflicts, and each SAT
    // call's start in conflicts' worth; it returns sooner when the status changes or a model
    // beats the best known cost). Once the status is not RUNNING, further calls return it at once.
    Status run(long long work_budget);
    // stop(state), asked every few steps of a SAT call, ends it early when true (the caller's
    // stop rule); null: nothing ends a call but its budget.
    void set_stop(bool (*stop)(void *), void *state);

    // The local search's best: its cost (an upper bound; soft terms heavier than upper - lower
    // become hard) and its assignment, as the SAT solver's phases (null: keep the phases).
    void take_upper(long long cost, const int *soln);

    Status status() const { return state; }
    long long lower_bound() const { return lower; }
    // The best model of the hard clauses found here: cost (-1: none yet) and values [1, num_vars].
    long long model_cost() const { return best_cost; }
    const std::vector<int> &model() const { return best_model; }
    // Why the search gave up (GAVE_UP only).
    const std::string &reason() const { return why; }

    // Statistics.
    long long cores = 0;        // cores that raised the bound
    long long conflicts = 0;    // conflicts of every SAT call made
    long long work = 0;         // the work run counts: the conflicts and the calls' starts
    double cpu_seconds = 0;     // CPU time of this thread in the constructor and in run
    long long peak_bytes = 0;   // the largest memory estimate met

private:
    // A cost term: cost weight while lit is true. The search assumes -lit for the terms of weight
    // at least the stratum level.
    struct Term {
        int lit;
        long long weight;
        int totalizer;  // the core totalizer whose output lit is, -1 for a term of the instance
        int output;     // its output index (0-based: output j counts at least j + 1 true inputs)
    };
    // A node of a totalizer: out[j] means "at least j + 1 of the inputs below are true" (upward:
    // implied by the inputs; downward: implying them), for j < out.size(), of at most size inputs.
    struct Node {
        int left = -1, right = -1;  // children, -1 for a leaf
        int size = 0;               // inputs below, repeats counted
        std::vector<int> out;       // the outputs made so far
    };
    struct Totalizer {
        int root;
        long long weight;  // the weight of each of its outputs beyond the first
    };

    const Kestrum &inst;              // the instance: its clause lists (in any order) cost the models
    CaDiCaL::Solver *sat = nullptr;
    struct Counter;
    std::unique_ptr<Counter> counter;
    Status state = RUNNING;
    std::string why;
    const int num_vars;
    int max_var;                      // the largest SAT variable made
    std::vector<Node> nodes;
    std::vector<Totalizer> totalizers;
    std::vector<Term> terms;
    std::vector<int> term_of_var;     // [0, max_var]: term whose literal is on variable v, -1 if none
    std::vector<int> pending;         // terms of cores' totalizers not assumed before the next model
    long long lower = 0;              // the proven lower bound
    long long upper = -1;             // the best known cost (-1: none)
    long long level = 0;              // the stratum: terms of at least this weight are assumed
    long long memory_cap;
    long long clauses_added = 0;      // clauses given to the SAT solver
    long long base_rss = 0;           // resident bytes of the process when the encoding began
    long long best_cost = -1;
    std::vector<int> best_model;
    std::vector<int> temp_soln;       // [1, num_vars]: scratch model
    bool hardened_some = false;       // terms were made hard against the upper bound
    bool fresh_model = false;         // this run found a model below the best known cost
    bool encoding = false;            // in the constructor's encode, where the stop rule may cut it short
    bool encoding_stop = false;       // the stop rule said stop there: the encoding is half made
    long long next_encoding_look = 0; // clauses_added at which the encoding next asks the stop rule

    int new_var();
    void add_clause(std::initializer_list<int> c);
    void add_clause(const std::vector<int> &c);
    int add_term(int lit, long long weight, int totalizer, int output);
    // A balanced tree over the leaves (literal, multiplicity), each a unit number.
    int build_tree(std::vector<std::pair<int, int>> &leaves, size_t from, size_t to);
    // Makes outputs of node up to cap (or its size), with the clauses of the direction; grows:
    // more outputs may follow later.
    void extend(int node, int cap, bool upward, bool grows = false);
    // Bytes the encoding of the instance would take in the SAT solver, from above.
    long long encoding_estimate() const;
    void encode();
    bool encoding_stopped();
    void note_model();
    long long model_cost_now();
    bool over_memory();
    void give_up(const std::string &reason);
    void relax_core(std::vector<int> &core, long long &budget);
    void minimise_core(std::vector<int> &core, long long &budget);
    int exhaust(int root, int j, long long w, long long &budget);
    int solve_under(const std::vector<int> &assumptions, long long budget);
    void trim_core(std::vector<int> &core, long long &budget);
    void harden();
    bool lower_level();
    long long known_best() const;  // the better of upper and the own models' best, -1 for none
    long long resident_bytes() const;
};

#endif
