// Kestrum: the map of the solver's state (the class, its fields grouped with their index ranges,
// its operations by the file that defines them), the search parameters' table, and the table of
// its arrays. What the map is made of is in types.h.
#ifndef KESTRUM_BASIS_PMS_H
#define KESTRUM_BASIS_PMS_H

#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "types.h"

struct Build_check;  // instance.h: where a caller may end a build part way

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
                                // NEIGHBOR_LIST_UNFLIPPED, then NEIGHBOR_LIST_UNBUILT until it is built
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
    bool neighbors_on_the_fly;         // some flip to come may push without a stored list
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
    // On instances of at least this many variables, stored lists wait for their variable's second
    // flip, its first making the pushes without the list: there most variables are flipped once
    // or never, and a list costs misses that the pushes without it mostly avoid; on smaller ones,
    // or where the arrays of those pushes do not fit, the first flip builds it, which is cheaper
    // where the instance stays in cache. Read when the instance is built; tests vary it.
    int neighbor_second_flip_vars;
    // While every variable is listed: the listed variables not flipped yet, after which no flip
    // pushes without a list and the bookkeeping for it stops; -1 otherwise.
    int unflipped_listed_count;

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
    // init() prints "something si wrong " at every try, once for each clause whose unit weight
    // org_unit_weight is not 1 (a soft clause heavier than its threshold); a program that reports
    // those clauses its own way turns it off. Printing draws nothing, so the course is the same
    // either way.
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
    void stop_neighbors_on_the_fly();
    bool build_neighbor_relation(Build_check *check = nullptr);
    void build_neighbor_list(int v);
    void note_listed_flip(int v);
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
    template <class Check> bool init(std::vector<int> &init_solution, const Check &stopped);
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
    template <bool whole> bool better_pick(int v, int best_var) const;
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

// The same for Decimation (deci.h), which the search sizes at the instance's counts; the byte
// estimate counts it before the instance is built.
#define DECIMATION_ARRAYS(X)                                    \
    X(var_record, Decimation_var, VAR_ARRAY)                    \
    X(hunit_clause_queue, Forced_lit, VAR_ARRAY)                \
    X(sunit_clause_queue, Forced_lit, VAR_ARRAY)                \
    X(unassigned_var, int, VAR_ARRAY)                           \
    X(occurrence_base, long long, LIST_BLOCK)                   \
    X(position_of_occurrence, int, LIST_BLOCK)                  \
    X(occurrence_at_position, long long, LIST_BLOCK)            \
    X(run_position, int, LIST_BLOCK)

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
