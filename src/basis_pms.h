// Kestrum: the solver record, the literal record, the random-draw constants and the CPU clock.
#ifndef KESTRUM_BASIS_PMS_H
#define KESTRUM_BASIS_PMS_H

#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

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
// var_neighbor_count of a variable whose stored list is not built yet.
const int NEIGHBOR_LIST_UNBUILT = -2;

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

// The weightings of a portfolio's jobs on a problem the weight-aware rule is for, job j taking
// row j modulo their number; a single search takes the first. They differ where the problems
// measured in bench/RESULTS.md pull apart: the fixed rule reaches feasibility sooner on the
// scheduling problem, a smaller hard raise helps the set-partitioning problems, hard clauses
// starting at a fifth of a mean cost the large set-cover one.
struct Weighting_variant {
    int rule;
    long long soft_patience;  // Kestrum::aware_soft_patience
    long long hard_inc;       // Kestrum::aware_hard_inc, per AWARE_RESOLUTION
    long long hard_start;     // Kestrum::aware_hard_start, per AWARE_RESOLUTION
};
inline constexpr Weighting_variant WEIGHTING_VARIANTS[] = {
    {WEIGHTING_AWARE, 1000, 7, AWARE_RESOLUTION},
    {WEIGHTING_FIXED, 0, 0, 0},
    {WEIGHTING_AWARE, 1000, 5, AWARE_RESOLUTION},
    {WEIGHTING_AWARE, 1000, 7, AWARE_RESOLUTION / 5},
};
const size_t WEIGHTING_VARIANT_COUNT = sizeof WEIGHTING_VARIANTS / sizeof WEIGHTING_VARIANTS[0];

// Who keeps the good-variable stack through a score change: see raise_score in pms.h.
enum : int { SCORE_NOTE_DROPS = 1, SCORE_NOTE_RAISES = 2, SCORE_KEEP_STACK = 4 };

class Kestrum {
public:
    // Run parameters and counters, assigned by settings() before every search: by the program's
    // entry, not by the driver, so a front-end may change parameters between the two.
    int tries;
    int max_tries;
    unsigned int max_flips;
    unsigned int max_non_improve_flip;
    unsigned int step;
    int cutoff_time;  // CPU seconds allowed, stored by main after reading
    double opt_time;  // get_runtime() when best_soln was recorded

    // What a solver owns besides its instance, so that solvers in several threads of one process
    // never meet: its generator, its clocks' start, its stop request and its message sink.
    Kestrum_rand rand_state;    // the inline generator's state; unused where kestrum_rand_inline is false
    struct tms start_time;      // CPU times at start_timing(): the construction, unless called again
    struct timespec wall_start; // CLOCK_MONOTONIC at start_timing()
    // Set from outside (a signal handler, another thread, a callback) to end the search at its next
    // time test as the time limit does. Lock-free, so a signal handler may set it.
    std::atomic<int> stop_request;
    // Solution lines, verification failures, init's weight warning and the diagnostics: standard
    // output in the programs, a discarding stream where the solver is embedded.
    std::ostream *out;

    float rwprob;
    float rdprob;
    float smooth_probability;
    int hd_count_threshold;
    int h_inc;
    int softclause_weight_threshold;
    int weighting;                // WEIGHTING_FIXED, or WEIGHTING_AWARE through set_weighting
    long long aware_hard_start;   // weight-aware: a hard clause's unit weight at a try's start
    long long aware_hard_inc;     // weight-aware: its raise at a local optimum
    long long aware_soft_cap;     // weight-aware: a soft clause rises while below this many steps
    long double aware_step_mean = 1;  // weight-aware: the mean soft unit cost the steps count in
    // Weight-aware: at a local optimum with an unsatisfied hard clause, soft clauses rise only once
    // this many such optima have followed the last without one (0: always; LLONG_MAX: never).
    long long aware_soft_patience;
    long long infeasible_optima;  // local optima with an unsatisfied hard clause since the last without, this try

    // Instance.
    int num_vars;
    int num_clauses;
    Occurrence **var_lit;       // [1, num_vars]: occurrences of v, by clause then position; terminator clause_num -1
    int *var_lit_count;         // [1, num_vars]: occurrences of v, repeats counted
    Lit_entry **clause_lit;     // [0, num_clauses): literals of c, reordered by decimation; terminator var_num 0
    int *clause_lit_count;      // [0, num_clauses): literals of c, repeats counted
    int *clause_true_lit_thres; // [0, num_clauses): true literals c needs
    char *var_repeated;         // [1, num_vars]: 1 when v occurs more than once in some clause

    // Search state.
    long long *score;           // [1, num_vars]: weighted deficit removed by flipping v
    long long *time_stamp;      // [1, num_vars]: step of v's last flip in this try, 0 if none

    // A stored list is built the first time its variable is flipped, so set-up does no neighbour
    // work and memory holds the lists of the variables the search has touched; read them through
    // neighbor_list().
    int **var_neighbor;         // [1, num_vars]: variables sharing a clause with v, first-encounter order
    int *var_neighbor_count;    // [1, num_vars]: entries of var_neighbor[v]; -1 when v has no stored list,
                                // NEIGHBOR_LIST_UNBUILT until it is built
    int *neighbor_flag;         // [1, num_vars]: construction marks, all 0 outside build_neighbor_list
    int *temp_neighbor;         // [1, num_vars]: set-up scratch: each variable's occurrence bucket, then
                                // its count in the position pass of the lists on the fly

    long long top_clause_weight;
    long long *org_clause_weight;  // [0, num_clauses): weight as read; hard when equal to top_clause_weight
    char *clause_hard;             // [0, num_clauses): 1 when org_clause_weight equals top_clause_weight
    long long total_soft_weight;   // sum of soft weights
    // The per-clause search state: one record per clause, its fields read as arrays below.
    Search_clause *search_clause;  // [0, num_clauses): the search's record of c
    Record_field<long long, Search_clause> clause_weight;    // [0, num_clauses): dynamic weight of the whole clause
    Record_field<long long, Search_clause> unit_weight;      // [0, num_clauses): dynamic weight of one missing true literal
    Record_field<long long, Search_clause> org_unit_weight;  // [0, num_clauses): 1 for hard, ceil(weight / threshold) for soft
    // Weight-aware rule: a soft clause's start, raise and smoothing step; 0 for hard clauses and
    // soft ones of cost 0. It shares its place with clause_weight, which only the fixed rule reads.
    Record_field<long long, Search_clause> weight_step;  // [0, num_clauses)

    Record_field<int, Search_clause> sat_count;  // [0, num_clauses): true literals of c under cur_soln
    // With one true literal left, or one besides the flipped variable's, a clause of threshold 1
    // names it by this XOR instead of a walk over its literals.
    Record_field<int, Search_clause> sat_var_xor;  // [0, num_clauses): XOR of the variables of c's true literals, repeats counted
    int *hardunsat_stack;              // [0, hardunsat_stack_fill_pointer): unsatisfied hard clauses
    Record_field<int, Search_clause> index_in_hardunsat_stack;  // [0, num_clauses): position on hardunsat_stack while there
    int hardunsat_stack_fill_pointer;
    // Only hard clauses go on hardunsat_stack, only soft ones on softunsat_stack, so the two
    // share one block of num_clauses + 10 entries: the soft stack starts after as many entries
    // as there are hard clauses, plus 5 (bind_clause_fields). The same holds for
    // large_weight_clauses and soft_large_weight_clauses.
    int *softunsat_stack;              // [0, softunsat_stack_fill_pointer): unsatisfied soft clauses
    Record_field<int, Search_clause> index_in_softunsat_stack;  // [0, num_clauses): position on softunsat_stack while there
    int softunsat_stack_fill_pointer;
    Record_field<char, Search_clause> soft_capped;  // [0, num_clauses): 1 when c is soft and its weight has passed the cap
    int uncapped_softunsat_count;      // softunsat_stack entries whose weight the weighting may still raise

    int *goodvar_stack;                // [0, goodvar_stack_fill_pointer): candidate improving variables
    int goodvar_stack_fill_pointer;
    int *already_in_goodvar_stack;     // [1, num_vars]: position on goodvar_stack, -1 when absent
    // Invariant, after every sweep and kept by the weighting and by a flip that notes drops: every
    // goodvar_stack entry whose score is at most 0 is on score_drop_stack, so the sweep after such
    // a flip may visit only those instead of the whole stack.
    int *score_drop_stack;             // [0, score_drop_stack_fill_pointer): stack entries whose score fell to <= 0
    int score_drop_stack_fill_pointer;
    char *already_in_score_drop_stack; // [1, num_vars]: 1 when on score_drop_stack
    bool score_drops_noted;            // the flip being finished keeps the invariant; else its sweep reads the whole stack
    // Up to this many stack entries the sweep reads the whole stack and the flip notes no drops;
    // both ways give the same sweep, which tests show by setting it to 0.
    int sweep_scan_stack;

    int *cur_soln;                     // [1, num_vars]: current assignment, 0 or 1
    Lit_truth *lit_truth;              // [1, num_vars]: cur_soln by literal, kept with it by init and flip
    int *best_soln;                    // [1, num_vars]: best feasible assignment of the run
    int *local_opt_soln;               // [1, num_vars]: best feasible assignment of the latest try that had one
    // A record copies only the variables flipped since its last copy. The journal holds the flips
    // since the older of the two copies; a record whose flips have left it (a try's start, or
    // more flips than variables) copies every variable instead.
    int *flip_journal;                 // [0, flip_journal_count): flipped variables in flip order, repeats kept
    int flip_journal_count;            // at most num_vars
    int local_journal_start;           // flip_journal[local_journal_start..) are not yet in local_opt_soln
    int best_journal_start;            // flip_journal[best_journal_start..) are not yet in best_soln
    bool local_copy_all;               // local_opt_soln misses flips that left the journal
    bool best_copy_all;                // best_soln misses flips that left the journal
    int best_soln_feasible;
    int local_soln_feasible;
    int hard_unsat_nb;                 // unsatisfied hard clauses, equals hardunsat_stack_fill_pointer
    long long soft_unsat_weight;       // cost of cur_soln
    long long opt_unsat_weight;        // cost of best_soln; total_soft_weight + 1 before any record
    long long local_opt_unsat_weight;  // cost of the try's record; top_clause_weight + 1 (saturated) at try start

    int *large_weight_clauses;               // [0, large_weight_clauses_count): hard clauses with raised weight
    int large_weight_clauses_count;
    int *soft_large_weight_clauses;          // [0, soft_large_weight_clauses_count): soft clauses above their start
    Record_field<char, Search_clause> already_in_soft_large_weight_stack;  // [0, num_clauses): 1 when on soft_large_weight_clauses
    // The records outgrow a core's cache, so the walks over the unsatisfied clauses ask for the
    // records ahead of use (set by init; asking changes no value).
    bool prefetch_records;
    int soft_large_weight_clauses_count;

    lit *unit_clause;          // [0, unit_clause_count): the literal of each one-literal clause, clause order
    int unit_clause_count;

    // Storage behind the lists: clause_lit[c], var_lit[v] and var_neighbor[v] point into these
    // blocks, each list directly followed by the next, so walks stay within contiguous memory.
    Lit_entry *clause_lit_pool;  // clause lists with their terminators, in clause order
    Occurrence *var_lit_pool;    // occurrence lists with their terminators, in variable order
    int *var_neighbor_pool;     // reserved at the sum of the listed variables' bounds: never grows
    size_t var_neighbor_pool_size;  // entries of var_neighbor_pool taken by the lists built so far
    // Decimation reorders the literals within each clause list; the neighbour lists follow the
    // order as read, kept here: for a clause of at most 4 literals as one byte, the rank of each
    // literal as read among its literals in ascending code (2 bits a position), which any order
    // of the same literals decodes; for a longer clause as its variables. Both exist only with
    // stored neighbour lists, org_clause_var only when some clause is longer.
    unsigned char *clause_read_order;  // [0, num_clauses): the order byte of a clause of at most 4 literals
    int *org_clause_var;        // parallel to clause_lit_pool: the variable of each slot of a longer clause
                                // as read, 0 at its terminator; the slots of the other clauses unused
    // Variables whose lists would not fit the budget store none. The pushes a list would make
    // after a flip go to neighbours with a positive score off the stack: the variables the flip
    // raised, and those that were positive off the stack before it, which only a flipped variable
    // can be. They are pushed in the list's order: by the first clause they share with the
    // flipped variable, then by their position in it as read.
    bool neighbors_on_the_fly;         // some variable has no stored list
    int *var_lit_position;             // parallel to var_lit_pool: position of the occurrence in its clause as read
    int *raised_vars;                  // [0, raised_vars_count): variables whose score this flip raised
    int raised_vars_count;
    char *already_in_raised_vars;      // [1, num_vars]: 1 when on raised_vars
    int *pending_vars;                 // [0, pending_vars_count): holds every variable positive and off the stack
    int pending_vars_count;
    char *already_in_pending_vars;     // [1, num_vars]: 1 when on pending_vars
    struct Neighbor_push {
        long long rank;  // first shared clause << 32 | position in it as read
        int var;
    };
    Neighbor_push *temp_neighbor_push; // [0, num_vars): the pushes of one flip, ordered by rank before they are made
    Neighbor_push *temp_neighbor_merge;  // [0, num_vars): the other half of their merges
    long long neighbor_budget;  // stored neighbour entries allowed; -1 for the default by instance size

    // Debug builds: events between two self-checks, events left until the next, checks made in
    // the try; set by init.
    int self_check_spacing;
    int self_check_countdown;
    int self_checks_made;

    // Reader outcome: when build_instance returns false, the message to print and the exit status.
    std::string error_message;
    int error_status;
    // Bytes a run may take: physical memory, or the address-space limit when that is lower. The
    // reader refuses counts whose arrays alone would need more, and lists that would outgrow it.
    long long memory_limit;
    size_t read_block_size;  // bytes the reader asks of the file at a time; tests make it tiny
    // init() prints "something si wrong " once per soft clause whose weight exceeds its
    // threshold; a program that reports those clauses its own way turns it off. Printing draws
    // nothing, so the course is the same either way.
    bool print_weight_warning;

    int kestrum_rand() { return kestrum_rand_inline ? rand_state.next() : rand(); }
    // Seeds the solver's generator; the library's too where the solver draws from it.
    void kestrum_srand(unsigned int seed) {
        if (!kestrum_rand_inline) srand(seed);
        rand_state.seed(seed);
    }
    // The probability test: one draw, single-precision product, strict comparison.
    bool prob_test(float p) {
        int r = kestrum_rand() % MY_RAND_MAX_INT;
        return p > (float)r * BASIC_SCALE;
    }
    void start_timing() {
        times(&start_time);
        clock_gettime(CLOCK_MONOTONIC, &wall_start);
    }
    // User plus system CPU seconds of this process since start_timing.
    double get_runtime() const {
        struct tms now;
        times(&now);
        long long ticks = (long long)(now.tms_utime - start_time.tms_utime) +
                          (long long)(now.tms_stime - start_time.tms_stime);
        return (double)ticks / (double)sysconf(_SC_CLK_TCK);
    }
    double wall_seconds() const {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (double)(now.tv_sec - wall_start.tv_sec) + 1e-9 * (double)(now.tv_nsec - wall_start.tv_nsec);
    }

    // ---- instance.cpp: memory, the occurrence lists and the neighbour relation; read.cpp: the reader
    Kestrum();
    ~Kestrum();
    Kestrum(const Kestrum &) = delete;
    Kestrum &operator=(const Kestrum &) = delete;
    bool allocate_memory();
    void bind_clause_fields();
    void free_memory();
    bool build_instance(const char *filename);
    bool start_neighbors_on_the_fly(long long occurrences);
    bool build_neighbor_relation();
    void build_neighbor_list(int v);
    const int *neighbor_list(int v);

    // ---- pms.h (inline): search parameters, search state, flip, weighting, choice and the driver
    void settings();
    // Soft clauses of the instance whose weight exceeds their threshold: what the automatic
    // weighting choice reads.
    long long soft_over_threshold() const;
    bool weight_aware(Weighting_choice choice) const;
    // The parameters of a search before it drives, for every front-end alike: settings(), then
    // those of the weighting chosen, variant j of WEIGHTING_VARIANTS when it is the weight-aware
    // one (job j of a portfolio; a single search is variant 0).
    void set_search_parameters(Weighting_choice choice, size_t j);
    void set_weighting(int rule);
    void set_weight_aware_steps();
    long long aware_step(long long unit) const;
    void init(std::vector<int> &init_solution);
    void sat(int clause);
    void unsat(int clause);
    bool soft_weight_capped(int c) const;
    void push_goodvar(int v);
    void remove_goodvar(int v);
    void note_score_drop(int v);
    void note_score_drop_if(int v, bool dropped);
    void note_raise(int v, long long now);
    template <int how> void raise_score(int v, long long w);
    template <int how> void drop_score(int v, long long w);
    void restart_flip_journal();
    void note_flip(int v);
    void copy_record(int *record, int &journal_start, bool &copy_all);
    void flip(int flipvar);
    template <bool note_drops, bool note_raises> void flip_noting_drops(int flipvar);
    bool neighbor_rank(int flipvar, int v, Neighbor_push &push) const;
    const Neighbor_push *order_neighbor_pushes(int k);
    void push_neighbors_on_the_fly(int flipvar);
    void update_goodvarstack1(int flipvar);
    long long recompute_score(int v) const;
    // lit_truth read as bytes: byte code is 1 exactly when the literal of that code holds.
    const unsigned char *truth_by_code() const { return reinterpret_cast<const unsigned char *>(lit_truth); }
    void set_value(int v, int value) {
        cur_soln[v] = value;
        lit_truth[v].of_sense[0] = value == 0;
        lit_truth[v].of_sense[1] = value == 1;
    }
    void update_clause_weights();
    void increase_weights();
    void smooth_weights();
    void raise_unsat_clause(const Search_clause &r, long long d);
    template <int rule> void increase_weights_by();
    template <int rule> void smooth_weights_by();
    template <int rule> long long raise_hard_weight(int c);
    template <int rule> long long raise_soft_weight(int c);
    template <int rule> long long lower_hard_weight(int c, bool &leaves);
    template <int rule> long long lower_soft_weight(int c, bool &leaves);
    int pick_var();
    template <class Stop, class Observer>
    long long drive(std::vector<int> &init_solution, Stop &stop, Observer &observer);
    void local_search_with_decimation(std::vector<int> &init_solution, const char *inputfile);

    // ---- report.cpp: verification, solution.res, printing and diagnostics
    bool verify_sol();
    void print_best_solution();
    bool write_solution_file(const char *path, int vars, std::string &reason) const;
    void simple_print();
    void check_new_score();
    void check_softunsat_weight();
    // Empty when every quantity the search keeps incrementally (counts, stacks, scores, cost,
    // dynamic weights and their lists) equals its recomputation from cur_soln and the weights;
    // otherwise the first difference found. Holds after init, every flip and every weight update.
    std::string search_state_fault() const;
    void self_check();
    void local_search(std::vector<int> &init_solution);

private:
    bool fail(const char *filename, long long line, const std::string &message);
};

// Maps in at once the pages of a block that is about to be written from end to end: one call
// instead of a fault at the first write to every page. Where the kernel cannot, the writes fault
// them in as before; a block the writes leave in part is never given to this.
inline void prefault_written(void *p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    if (bytes < 64 * page) return;
    uintptr_t lo = ((uintptr_t)p + page - 1) & ~(page - 1), hi = ((uintptr_t)p + bytes) & ~(page - 1);
    if (hi > lo) madvise((void *)lo, hi - lo, MADV_POPULATE_WRITE);
#else
    (void)p, (void)bytes;
#endif
}

// How many entries an array sized by the instance's counts has, and who allocates it.
enum Array_dim {
    VAR_ARRAY,     // num_vars + 10 entries, allocated with the instance
    CLAUSE_ARRAY,  // num_clauses + 10 entries, allocated with the instance
    READ_ARRAY,    // num_clauses + 10 entries: the clauses as read, grown by Instance_builder
    FLY_ARRAY,     // num_vars + 10 entries, only when some variable stores no neighbour list
    LIST_BLOCK,    // storage behind the lists and their order as read, sized where it is built
};

// Every array of Kestrum sized by the instance, once: name, element type, dimension. The
// constructor, allocate_memory, free_memory, the builder and the byte estimate all read it.
#define KESTRUM_ARRAYS(X)                                       \
    X(var_lit, Occurrence *, VAR_ARRAY)                         \
    X(var_lit_count, int, VAR_ARRAY)                            \
    X(var_repeated, char, VAR_ARRAY)                            \
    X(score, long long, VAR_ARRAY)                              \
    X(time_stamp, long long, VAR_ARRAY)                         \
    X(var_neighbor, int *, VAR_ARRAY)                           \
    X(var_neighbor_count, int, VAR_ARRAY)                       \
    X(neighbor_flag, int, VAR_ARRAY)                            \
    X(temp_neighbor, int, VAR_ARRAY)                            \
    X(goodvar_stack, int, VAR_ARRAY)                            \
    X(already_in_goodvar_stack, int, VAR_ARRAY)                 \
    X(score_drop_stack, int, VAR_ARRAY)                         \
    X(already_in_score_drop_stack, char, VAR_ARRAY)             \
    X(cur_soln, int, VAR_ARRAY)                                 \
    X(lit_truth, Lit_truth, VAR_ARRAY)                          \
    X(best_soln, int, VAR_ARRAY)                                \
    X(local_opt_soln, int, VAR_ARRAY)                           \
    X(flip_journal, int, VAR_ARRAY)                             \
    X(clause_lit, Lit_entry *, CLAUSE_ARRAY)                    \
    X(search_clause, Search_clause, CLAUSE_ARRAY)               \
    X(hardunsat_stack, int, CLAUSE_ARRAY)                       \
    X(large_weight_clauses, int, CLAUSE_ARRAY)                  \
    X(unit_clause, lit, CLAUSE_ARRAY)                           \
    X(clause_lit_count, int, READ_ARRAY)                        \
    X(clause_true_lit_thres, int, READ_ARRAY)                   \
    X(org_clause_weight, long long, READ_ARRAY)                 \
    X(clause_hard, char, READ_ARRAY)                            \
    X(raised_vars, int, FLY_ARRAY)                              \
    X(already_in_raised_vars, char, FLY_ARRAY)                  \
    X(pending_vars, int, FLY_ARRAY)                             \
    X(already_in_pending_vars, char, FLY_ARRAY)                 \
    X(temp_neighbor_push, Kestrum::Neighbor_push, FLY_ARRAY)    \
    X(temp_neighbor_merge, Kestrum::Neighbor_push, FLY_ARRAY)   \
    X(clause_lit_pool, Lit_entry, LIST_BLOCK)                   \
    X(var_lit_pool, Occurrence, LIST_BLOCK)                     \
    X(var_neighbor_pool, int, LIST_BLOCK)                       \
    X(clause_read_order, unsigned char, LIST_BLOCK)             \
    X(org_clause_var, int, LIST_BLOCK)                          \
    X(var_lit_position, int, LIST_BLOCK)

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

// Clauses longer than this get a position index in Decimation, sized by their literals.
const int DECIMATION_LONG_CLAUSE = 64;

// The same for Decimation (deci.h), which the search sizes at the instance's counts; the byte
// estimate counts it before the instance is built.
#define DECIMATION_ARRAYS(X)                                    \
    X(var_record, Decimation_var, VAR_ARRAY)                    \
    X(hunit_clause_queue, Forced_lit, VAR_ARRAY)                \
    X(sunit_clause_queue, Forced_lit, VAR_ARRAY)                \
    X(unassigned_var, int, VAR_ARRAY)                           \
    X(occurrence_base, long long, LIST_BLOCK)                   \
    X(position_of_occurrence, int, LIST_BLOCK)                  \
    X(occurrence_at_position, long long, LIST_BLOCK)

// Bytes one entry of every array of dimension dim takes, in Decimation, and in Kestrum and
// Decimation together.
#define KESTRUM_ENTRY_BYTES(name, type, d) +(d == dim ? (long long)sizeof(type) : 0)
constexpr long long decimation_entry_bytes(Array_dim dim) { return 0 DECIMATION_ARRAYS(KESTRUM_ENTRY_BYTES); }
constexpr long long entry_bytes(Array_dim dim) {
    return 0 KESTRUM_ARRAYS(KESTRUM_ENTRY_BYTES) + decimation_entry_bytes(dim);
}
#undef KESTRUM_ENTRY_BYTES

// io.h (io.cpp): the byte source, Read_error and the located message. instance.h (instance.cpp):
// the instance's memory, the builder, the occurrence and neighbour lists. read.h (read.cpp): the
// integer tokenizer, the clause-line grammar and the reader of the solver's own format. formats.h
// (formats.cpp, formats_dimacs.cpp, formats_opb.cpp, formats_compressed.cpp): the one format
// detection, the WCNF, CNF and OPB grammars, read_problem and compressed input.

// read.cpp: the cut-off argument as a number of seconds.
int convert_cutoff(const char *text);

// report.cpp: whether a solution file can be written at path, found by creating and removing the
// temporary file its final write uses; reason is the strerror text when not.
bool solution_file_writable(std::string &reason, const char *path = "solution.res");

#endif
