// What the solver's map (basis_pms.h) is made of: the literal and clause records of the search and
// the decimation, the generator, the wrapping arithmetic and the constants.
#ifndef KESTRUM_TYPES_H
#define KESTRUM_TYPES_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// One occurrence of a variable in a clause, with both numbers: a unit clause, a forced literal.
struct lit {
    int clause_num;  // clause holding the occurrence
    int var_num;     // variable 1..num_vars
    bool sense;      // true: positive literal, true when the variable is 1
};

// An entry of a clause's list (clause_lit): the clause is the list's, so 4 bytes hold the
// variable and the sense, variable << 1 | sense; code 0 ends the list (var_num 0). The
// decimation's short-clause copies use the same code.
struct Lit_entry {
    uint32_t code;
    int var_num() const { return (int)(code >> 1); }
    bool sense() const { return (code & 1) != 0; }
    static Lit_entry of(int var_num, bool sense) { return Lit_entry{(uint32_t)var_num << 1 | (sense ? 1u : 0u)}; }
};

// Whether the two literals of one variable hold under the current assignment, one byte each,
// so that an array of these read as bytes answers for a literal by its code (var << 1 | sense):
// the walks over clause lists test a literal with one load, without taking its code apart.
struct Lit_truth {
    unsigned char of_sense[2];  // of_sense[s] == (cur_soln[v] == s)
};
static_assert(sizeof(Lit_truth) == 2, "a variable's literal truths are two consecutive bytes");

// An entry of a variable's occurrence list (var_lit): the variable is the list's, so 4 bytes hold
// the clause and the sense, clause << 1 | sense; code -1 ends the list (clause_num -1). The
// clause number must stay below MAX_LISTED_CLAUSES for the code to keep its sign.
const int MAX_LISTED_CLAUSES = (1 << 30) - 10;
struct Occurrence {
    int32_t code;
    int clause_num() const { return code >> 1; }
    bool sense() const { return (code & 1) != 0; }
    static Occurrence of(int clause_num, bool sense) {
        return Occurrence{(int32_t)((uint32_t)clause_num << 1 | (sense ? 1u : 0u))};
    }
    static Occurrence end() { return Occurrence{-1}; }
};

// One field of an array of records, indexed like an array of its own: field[c] is the field in
// record c. The search's and the decimation's per-clause and per-variable state live in records,
// and these keep the array syntax; a view tests as its first field's address, null while unsized.
template <class T, class Record> struct Record_field {
    char *first = nullptr;  // the field in record 0; null while unsized
    T &operator[](size_t c) const { return *(T *)(first + c * sizeof(Record)); }
    operator const void *() const { return first; }
    // Points the view at the field at offset in each of the records (null: none yet).
    void bind(Record *records, size_t offset) { first = records ? (char *)records + offset : nullptr; }
};

// What the search reads and writes of one clause when a flip crosses one of its boundaries or
// the weighting raises or lowers it, in one record: aligned to its size, a record is one cache
// line, so a clause visited costs one miss rather than one per array. A short clause, of at most
// SEARCH_SHORT_CLAUSE literals, also holds its literals here in the order of its list
// (clause_lit), with a terminator; Kestrum::init copies them at every try, after the decimation
// has left its order in the list.
const int SEARCH_SHORT_CLAUSE = 4;
struct alignas(64) Search_clause {
    long long unit_weight;      // Kestrum::unit_weight[c]
    // Each rule reads only its own: the fixed one the clause's whole weight, the weight-aware one
    // its step, which init writes at every try from the mean set_weight_aware_steps found (the
    // decimation uses the records' block in between, so nothing here outlives a try's start).
    union {
        long long clause_weight;  // Kestrum::clause_weight[c]
        long long weight_step;    // Kestrum::weight_step[c]
    };
    long long org_unit_weight;  // Kestrum::org_unit_weight[c]
    int sat_count;              // Kestrum::sat_count[c]
    int sat_var_xor;            // Kestrum::sat_var_xor[c]
    int threshold;              // clause_true_lit_thres[c], copied by init
    // A clause is on one of the two unsatisfied-clause stacks at most, the one of its kind, so
    // one position serves both: index_in_hardunsat_stack and index_in_softunsat_stack.
    int index_in_unsat_stack;
    // A short clause: its literals, then code 0. Any other: the first 8 bytes hold clause_lit[c]
    // (list() and set_list(); the offset keeps them aligned).
    Lit_entry lits[SEARCH_SHORT_CLAUSE + 1];
    char hard;                                // clause_hard[c], copied by init
    char soft_capped;                         // Kestrum::soft_capped[c]
    char already_in_soft_large_weight_stack;  // Kestrum::already_in_soft_large_weight_stack[c]
    char short_count;                         // literals of a short clause (repeats counted), 0 for any other

    Lit_entry *list() const {
        Lit_entry *p;
        memcpy(&p, lits, sizeof p);
        return p;
    }
    void set_list(Lit_entry *p) { memcpy(lits, &p, sizeof p); }
    // The literals to walk, in their current order, up to a terminator.
    const Lit_entry *literals() const { return short_count ? lits : list(); }
};
static_assert(sizeof(Search_clause) == 64 && offsetof(Search_clause, lits) % alignof(Lit_entry *) == 0,
              "a search clause record is one cache line, its list pointer aligned");

const int MY_RAND_MAX_INT = 10000000;
// Good-variable stacks up to this size are swept in full after a flip (Kestrum::sweep_scan_stack).
const int SWEEP_SCAN_STACK = 64;
const float BASIC_SCALE = 0.0000001f;
// var_neighbor_count of a variable whose stored list is not built yet, and of one not flipped
// yet in the run: where the pushes can be made without a list, the first flip makes them so and
// the second builds the list, since most variables of a large instance are flipped once or never.
const int NEIGHBOR_LIST_UNBUILT = -2;
const int NEIGHBOR_LIST_UNFLIPPED = -3;
// Kestrum::neighbor_second_flip_vars by default: the variables' arrays then outgrow a core's cache.
const int NEIGHBOR_SECOND_FLIP_VARS = 1 << 17;

// Every draw of a solver comes from its Kestrum::kestrum_rand(), which gives the C library's
// rand() sequence. Where the library's generator is the additive feedback generator of degree 31
// (glibc), the solver computes it inline from a state of its own, a fraction of the cost of the
// call; a start-up check decides whether the two agree on this machine, and where they do not,
// kestrum_rand() calls rand(). A solver starts at the unseeded state (seed 1), as rand() does.
struct Kestrum_rand {
    int32_t r[31];  // the generator's state words
    int front;      // position of the word the next draw adds to, 3 ahead of back (mod 31)
    int back;

    void seed(unsigned int seed) {
        if (seed == 0) seed = 1;
        r[0] = (int32_t)seed;
        int32_t word = (int32_t)seed;
        for (int i = 1; i < 31; ++i) {
            // 16807 * word mod (2^31 - 1) without overflow (Schrage's method).
            long hi = word / 127773, lo = word % 127773;
            word = (int32_t)(16807 * lo - 2836 * hi);
            if (word < 0) word += 2147483647;
            r[i] = word;
        }
        front = 3;
        back = 0;
        for (int i = 0; i < 310; ++i) next();
    }
    int next() {
        uint32_t val = (uint32_t)r[front] + (uint32_t)r[back];
        r[front] = (int32_t)val;
        if (++front == 31) front = 0;
        if (++back == 31) back = 0;
        return (int)(val >> 1);
    }
};

// Whether a generator given by draw and reseed yields the inline sequence: for a few seeds, the
// first draws of both, compared. Leaves both reseeded with 1, the unseeded state of rand().
inline bool kestrum_rand_matches(int (*draw)(), void (*reseed)(unsigned int)) {
    const unsigned int seeds[] = {1, 0, 2, 12345, 2147483647u, 2147483648u, 4294967295u};
    bool same = true;
    Kestrum_rand mine;
    for (unsigned int seed : seeds) {
        reseed(seed);
        mine.seed(seed);
        for (int i = 0; i < 1000 && same; ++i) same = draw() == mine.next();
    }
    reseed(1);
    return same;
}

inline int kestrum_library_rand() { return rand(); }
inline void kestrum_library_srand(unsigned int seed) { srand(seed); }

// The check at start. glibc's rand() draws from random()'s state, which setstate swaps: there the
// check runs on a state of its own and leaves the process's as it was, so that a program loading
// the library keeps its own rand() sequence. Elsewhere its draws end with srand(1), the unseeded
// state.
inline bool kestrum_check_library_rand() {
#ifdef __GLIBC__
    static char check_state[128];  // degree 31, the size of the default state
    char *saved = initstate(1, check_state, sizeof check_state);
    bool same = kestrum_rand_matches(kestrum_library_rand, kestrum_library_srand);
    setstate(saved);
    return same;
#else
    return kestrum_rand_matches(kestrum_library_rand, kestrum_library_srand);
#endif
}

// Decided once before main, so a program's first draw from the library is still the first of the
// unseeded sequence. This is the one process-wide part of the generator: where the check fails,
// every solver of the process draws from the library's one rand() state, and solvers in several
// threads no longer give their single-thread courses.
inline bool kestrum_rand_inline = kestrum_check_library_rand();

// Score, weight and cost updates wrap instead of overflowing: instances whose sums stay inside
// 64 bits (every sensible one) compute exactly as with plain signed arithmetic, and extreme
// weights give deterministic values instead of undefined behaviour.
inline long long wrap_add(long long a, long long b) {
    return (long long)((unsigned long long)a + (unsigned long long)b);
}
inline long long wrap_sub(long long a, long long b) {
    return (long long)((unsigned long long)a - (unsigned long long)b);
}
// True when after = before + step, step > 0, wrapped past the top, which is the only way a raise
// can leave a positive score at 0 or below.
inline bool raise_wrapped(long long after, long long step) { return after < LLONG_MIN + step; }
inline long long wrap_mul(long long a, long long b) {
    return (long long)((unsigned long long)a * (unsigned long long)b);
}

// The cost of one missing true literal of a soft clause of weight w >= 0 and threshold t > 0:
// ceil(w / t), exact (a double quotient loses precision above 2^53); most thresholds are 1.
inline long long unit_cost(long long w, long long t) { return t == 1 ? w : w / t + (w % t != 0 ? 1 : 0); }

// The clause weighting rules (pms.h): the fixed one of the program's course, and one that counts
// weights in units of the mean soft clause cost.
enum : int { WEIGHTING_FIXED = 0, WEIGHTING_AWARE = 1 };
// Weight-aware unit weights per mean soft unit cost.
const long long AWARE_RESOLUTION = 100;

// What a front-end asks of the clause weighting: the fixed rule, the weight-aware one, or
// (automatic) the second exactly when some soft clause weighs more than its threshold, so that
// unit-weight problems follow the program's course.
enum class Weighting_choice { automatic, fixed, aware };

// Who keeps the good-variable stack through a score change: see raise_score in pms.h.
enum : int { SCORE_NOTE_DROPS = 1, SCORE_NOTE_RAISES = 2, SCORE_KEEP_STACK = 4 };

// What the decimation (deci.h) reads and writes of one clause when it fixes a variable, in one
// record: aligned to its size, a record never straddles two cache lines, so on instances beyond
// the cache a clause visited costs one miss rather than one per array. A short clause, of at
// most DECIMATION_SHORT_CLAUSE literals, also holds its literals here (variable << 1 | sense),
// where the decimation reorders them; Decimation::publish_order writes that order back to the
// instance's list, and every try ends with it, so the next try's reset takes them from there.
const int DECIMATION_SHORT_CLAUSE = 4;
struct alignas(32) Decimation_clause {
    int lit_count;     // Decimation::clause_lit_count[c]
    int cardinality;   // Decimation::clause_cardinality[c]
    int deleted;       // Decimation::clause_delete[c]
    char forced;       // Decimation::clause_forced[c]
    char hard;         // the clause is hard
    char short_count;  // literals of a short clause (repeats counted), 0 for any other
    char spare;
    union {
        unsigned lits[DECIMATION_SHORT_CLAUSE];  // a short clause: its literals in their current order
        long long base;                          // any other: Decimation::clause_base[c]
    };
};

// What the decimation reads and writes of one variable when it fixes it or offers it as forced,
// in one record of 8 bytes, so that a variable costs one line instead of one per array.
struct Decimation_var {
    int index_in_unassigned_var;       // Decimation::index_in_unassigned_var[v]
    signed char fix;                   // Decimation::fix[v]
    signed char hunit_mark;            // Decimation::sense_in_hunit_clause_queue[v]
    signed char sunit_mark;            // Decimation::sense_in_sunit_clause_queue[v]
    char spare;
};

// The decimation's clause records live in the search's record block, packed from its start: a
// try's decimation ends before its init begins, the decimation's reset writes every field it
// reads, and init every field the search reads, so neither outlives its phase and the two never
// need the memory at once. The block holds two decimation records per search record.
static_assert(sizeof(Search_clause) >= 2 * sizeof(Decimation_clause) && alignof(Search_clause) % alignof(Decimation_clause) == 0,
              "the search's record block holds the decimation's records");

// An entry of the decimation's queues: the literal to make true and the clause that forced it,
// in 8 bytes; clause numbers stay below MAX_LISTED_CLAUSES, so 31 bits hold them.
struct Forced_lit {
    int var_num;
    int clause_num : 31;
    unsigned sense : 1;
    Forced_lit() = default;
    Forced_lit(const lit &l) : var_num(l.var_num), clause_num(l.clause_num), sense(l.sense ? 1u : 0u) {}
};

// A try's set-up (the decimation, then the search's init), and the C API's building of the
// instance before it, ask their stop rule after every SETUP_CHECK_WORK units of work: a variable
// or clause set up, an occurrence visited, a literal passed over in a scan. A unit costs from a
// nanosecond to a cache miss or two, so a stop waits milliseconds at most, however large the
// instance, and no clock is read per unit. Asking draws nothing and changes nothing, so the
// course is the same whether the rule is asked or not.
const long long SETUP_CHECK_WORK = 1 << 14;

struct Setup_work {
    long long units = 0;  // since the stop rule was last asked
    // Counts n units; true when the rule, asked because enough work has passed, says stop.
    template <class Check> bool stop_after(long long n, const Check &stopped) {
        units += n;
        if (units < SETUP_CHECK_WORK) return false;
        units = 0;
        return stopped();
    }
};

// Clauses longer than this get a position index in Decimation, sized by their literals.
const int DECIMATION_LONG_CLAUSE = 64;

#endif
