// The instance's memory and how it is built: the byte estimate that refuses counts before any
// array is sized, and the builder that takes a reader's clauses into the instance arrays, the
// occurrence lists and the neighbour relation. The arrays themselves are listed once, in
// KESTRUM_ARRAYS (basis_pms.h).
#ifndef KESTRUM_INSTANCE_H
#define KESTRUM_INSTANCE_H

#include <stddef.h>

#include <string>

#include "basis_pms.h"

// A lower bound on the bytes a run needs for nv variables and nc clauses, whatever they hold.
long long kestrum_bytes_needed(long long nv, long long nc);

// Where a reader puts its clauses: the instance builder, or kestrum-convert's writer.
struct Clause_sink {
    virtual ~Clause_sink() {}
    // The counts a header declares, before its clauses: false with text set when they cannot be
    // held; refused tells counts beyond the memory (a fault of the header) from memory that ran out.
    virtual bool declare(long long vars, long long clauses, std::string &text, bool &refused) {
        (void)vars, (void)clauses, (void)text, (void)refused;
        return true;
    }
    // A clause of threshold k over lits[0..n) (v or -v), n >= 1: hard, or soft of weight w >= 1.
    // False with text set when it cannot be taken.
    virtual bool clause(bool hard, long long w, int k, const int *lits, size_t n, std::string &text) = 0;
};

// Where a caller may end a build part way (the C API, whose limits count the whole solve): the
// builder counts its work between its steps and at each pass of the longest, the search for the
// neighbour lists' cut-off, and asks after every SETUP_CHECK_WORK units, so a small build never
// asks at all.
struct Build_check {
    bool said_stop = false;
    Setup_work work;
    virtual ~Build_check() {}
    // Counts n units; true once stopped(), when asked, has said stop.
    bool ask(long long n) {
        if (!said_stop) said_stop = work.stop_after(n, [this] { return stopped(); });
        return said_stop;
    }

protected:
    virtual bool stopped() = 0;
};

// Collects the clauses a reader produces, in order, straight into the instance's literal block,
// then builds the instance arrays, the occurrence lists and the neighbour relation. The hard
// clauses get the top weight at the end, when it is known.
struct Instance_builder : Clause_sink {
    Kestrum &s;
    // The clauses' lengths, thresholds, weights and hardness go straight to the instance's
    // READ_ARRAY arrays, grown here; a hard clause's weight is replaced at the end.
    size_t clause_capacity = 0;     // entries of each READ_ARRAY array
    long long clause_count = 0;
    size_t pool_size = 0, pool_capacity = 0;  // entries of s.clause_lit_pool, terminators included
    long long room_limit = 0;       // clause_count below it: the READ_ARRAY arrays have room, no count limit is reached
    int max_threshold = 0;
    Build_check *check = nullptr;   // may end finish part way; null for none

    explicit Instance_builder(Kestrum &solver) : s(solver) {}
    Instance_builder(const Instance_builder &) = delete;
    Instance_builder &operator=(const Instance_builder &) = delete;

    // Room for clauses declared by a header; false when out of memory.
    bool reserve(long long clauses);
    // Refuses counts whose arrays alone would outgrow the memory, then reserves the clauses.
    bool declare(long long vars, long long clauses, std::string &text, bool &refused) override;
    // Appends the clause over lits[0..n) (v or -v); false with text set when it cannot be held.
    bool clause(bool is_hard, long long w, int k, const int *lits, size_t n, std::string &text) override;
    // Room for one more clause of n literals, growing the arrays; false with text set at a limit
    // or when memory runs out.
    bool make_room(size_t n, std::string &text);
    __attribute__((noinline)) bool clause_after_room(bool is_hard, long long w, int k, const int *lits, size_t n,
                                                     std::string &text);
    void append(bool is_hard, long long w, int k, const int *lits, size_t n);
    // The instance of num_vars variables with hard clauses of weight top; false with text set
    // (and nothing left in s) when memory runs out, or when check says stop (check->said_stop).
    bool finish(int num_vars, long long top, std::string &text);
};

#endif
