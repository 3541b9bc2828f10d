// Decimation: each try's starting assignment, by propagating forced literals (hard before soft)
// and fixing the rest at random.
#ifndef KESTRUM_DECI_H
#define KESTRUM_DECI_H

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "basis_pms.h"

// The set-up check of a caller that never stops a set-up.
struct Never_stop_setup {
    bool operator()() const { return false; }
};

template <class T> using Clause_field = Record_field<T, Decimation_clause>;
template <class T> using Var_field = Record_field<T, Decimation_var>;

class Decimation {
public:
    Decimation_var *var_record;        // [1, num_vars]: the fields below, one record per variable
    Var_field<signed char> fix;        // [1, num_vars]: -1 unfixed, else the value fixed in this try
    int num_vars;
    int num_clauses;

    Lit_entry **clause_lit;            // the instance's lists; the open part of c is its first clause_lit_count[c] entries
    Occurrence **var_lit;              // the instance's occurrence lists, read only
    int *var_lit_count;
    int *local_opt;                    // handed over at every reset, not read here
    int *global_opt;
    long long *org_clause_weight;
    long long top_clause_weight;

    Forced_lit *hunit_clause_queue;    // [hunit_beg_pointer, hunit_end_pointer): hard-forced literals to take
    Var_field<signed char> sense_in_hunit_clause_queue;  // [1, num_vars]: -1 none, 0/1 queued sense, -2 both senses demanded
    int hunit_beg_pointer;
    int hunit_end_pointer;
    Forced_lit *sunit_clause_queue;    // [sunit_beg_pointer, sunit_end_pointer): soft-forced literals to take
    Var_field<signed char> sense_in_sunit_clause_queue;  // [1, num_vars]: -1 none, 0/1 queued sense, -3 both senses demanded
    int sunit_beg_pointer;
    int sunit_end_pointer;

    int *unassigned_var;               // [0, unassigned_var_count): unfixed variables
    Var_field<int> index_in_unassigned_var;  // [1, num_vars]: position in unassigned_var while unfixed
    int unassigned_var_count;

    // [0, num_clauses): the fields below, one record per clause, in the solver's search_clause
    // block (the search rewrites it after each try's decimation, so every reset writes the
    // records whole); not owned here.
    Decimation_clause *clause_record;
    Clause_field<int> clause_delete;          // [0, num_clauses): 1 once c has reached its threshold in this try
    Clause_field<int> clause_lit_count;       // [0, num_clauses): open literals of c
    Clause_field<int> clause_cardinality;     // [0, num_clauses): further true literals c needs
    // Once a clause has offered all its open literals, offering them again cannot change a queue
    // or a mark: the open part only shrinks, every offered variable keeps its mark or turns it to
    // a conflict mark, and no mark returns to -1 within a try.
    Clause_field<char> clause_forced;         // [0, num_clauses): 1 once c has offered its open literals this try

    // Positions of the literals of long clauses, so that fixing a variable finds its first open
    // copy without scanning the clause. Built at the first reset, kept in step with every swap.
    static const int LONG_CLAUSE = DECIMATION_LONG_CLAUSE;
    bool position_index_built;
    long long *occurrence_base;        // [1, num_vars + 1]: id of var_lit[v][0]; ids run over all occurrences; with the index only
    Clause_field<long long> clause_base;      // [0, num_clauses): id of position 0 of a long clause, -1 for a shorter one;
                                              // not for a short clause, whose record holds its literals there
    int *position_of_occurrence;       // [0, occurrences): position in its clause's list, long clauses only
    long long *occurrence_at_position; // [0, long-clause positions): occurrence id standing there
    // The open copies of the variable being fixed in a long clause, when they are few for the
    // clause's length: their positions ascending, so that each removal takes the least at once
    // where a scan for it would pass over the clause. With the index; null where it does not fit.
    int *run_position;                 // [run_head, run_count): positions of the open copies
    int run_head;
    int run_count;
    bool run_sorted;                   // the run of copies being removed uses run_position
    Kestrum *solver;                   // whose generator the random fixes draw from
    Setup_work work;                   // set-up work since the stop rule was last asked

    Decimation(Occurrence **ls_var_lit, int *ls_var_lit_count, Lit_entry **ls_clause_lit,
               long long *ls_org_clause_weight, long long ls_top_clause_weight, Kestrum &ls_solver)
        : num_vars(0), num_clauses(0), clause_lit(ls_clause_lit), var_lit(ls_var_lit),
          var_lit_count(ls_var_lit_count), local_opt(nullptr), global_opt(nullptr),
          org_clause_weight(ls_org_clause_weight), top_clause_weight(ls_top_clause_weight), hunit_beg_pointer(0),
          hunit_end_pointer(0), sunit_beg_pointer(0), sunit_end_pointer(0), unassigned_var_count(0),
          position_index_built(false), run_head(0), run_count(0), run_sorted(false), solver(&ls_solver) {
#define X(name, type, dim)                                                               \
    static_assert(std::is_same<decltype(name), type *>::value, "table type of " #name); \
    name = nullptr;
        DECIMATION_ARRAYS(X)
#undef X
        clause_record = nullptr;
    }
    ~Decimation() { free_memory(); }
    Decimation(const Decimation &) = delete;
    Decimation &operator=(const Decimation &) = delete;

    // Returns false when memory cannot be had; the object then holds nothing.
    bool make_space(int max_c, int max_v) {
        num_vars = max_v;
        num_clauses = max_c;
        const size_t nv = (size_t)max_v + 10, nc = (size_t)max_c + 10;
        bool ok = true;
#define X(name, type, dim)                                                                               \
    if (dim != LIST_BLOCK) {                                                                             \
        const size_t bytes = (dim == VAR_ARRAY ? nv : nc) * sizeof(type);                                \
        name = (type *)(alignof(type) > alignof(max_align_t) ? aligned_alloc(alignof(type), bytes) : malloc(bytes)); \
        ok = ok && name;                                                                                 \
    }
        DECIMATION_ARRAYS(X)
#undef X
        // The clause records take the first half of the search's block, which has room for
        // solver->num_clauses + 10 search records; an instance without clauses needs none.
        clause_record = (Decimation_clause *)solver->search_clause;
        ok = ok && (max_c == 0 || (clause_record && nc * sizeof(Decimation_clause) <=
                                                        ((size_t)solver->num_clauses + 10) * sizeof(Search_clause)));
        if (ok) {
            // Every record is written at the first reset: its pages are mapped in by one call
            // instead of a fault at the first write to each (where the kernel can).
            if (clause_record) prefault_written(clause_record, nc * sizeof(Decimation_clause));
            prefault_written(var_record, nv * sizeof(Decimation_var));
            fix.bind(var_record, offsetof(Decimation_var, fix));
            sense_in_hunit_clause_queue.bind(var_record, offsetof(Decimation_var, hunit_mark));
            sense_in_sunit_clause_queue.bind(var_record, offsetof(Decimation_var, sunit_mark));
            index_in_unassigned_var.bind(var_record, offsetof(Decimation_var, index_in_unassigned_var));
            clause_delete.bind(clause_record, offsetof(Decimation_clause, deleted));
            clause_lit_count.bind(clause_record, offsetof(Decimation_clause, lit_count));
            clause_cardinality.bind(clause_record, offsetof(Decimation_clause, cardinality));
            clause_forced.bind(clause_record, offsetof(Decimation_clause, forced));
            clause_base.bind(clause_record, offsetof(Decimation_clause, base));
            return true;
        }
        free_memory();
        return false;
    }

    // The reset of a try. Returns false when stopped() ends the set-up; the try is then given up,
    // and so is the position index if it was being built.
    template <class Check = Never_stop_setup>
    bool init(int *ls_local_opt, int *ls_global_opt, lit *ls_unit_clause, int ls_unit_clause_count,
              int *ls_clause_lit_count, int *ls_clause_cardinality, const Check &stopped = Check()) {
        hunit_beg_pointer = hunit_end_pointer = 0;
        sunit_beg_pointer = sunit_end_pointer = 0;
        unassigned_var_count = num_vars;
        local_opt = ls_local_opt;
        global_opt = ls_global_opt;
        for (int v = 1; v <= num_vars; ++v) {
            unassigned_var[v - 1] = v;
            index_in_unassigned_var[v] = v - 1;
            fix[v] = -1;
            sense_in_hunit_clause_queue[v] = -1;
            sense_in_sunit_clause_queue[v] = -1;
            if (work.stop_after(1, stopped)) return false;
        }
#ifndef NDEBUG
        // The search's state of the last try is gone from here on: a debug build overwrites the
        // whole block, so that a field either side reads without writing it first shows up.
        if (clause_record) memset(clause_record, 0xa5, ((size_t)solver->num_clauses + 10) * sizeof(Search_clause));
#endif
        if (!position_index_built && !build_position_index(ls_clause_lit_count, stopped)) return false;
        // Every field of every record, from the instance: the search has used the block since
        // the last try. A short clause's literals come from its list, where the last try left
        // its order; a long clause's base follows from the lengths, as the index laid them out.
        const bool indexed = occurrence_at_position != nullptr;
        long long positions = 0;
        for (int c = 0; c < num_clauses; ++c) {
            Decimation_clause &r = clause_record[c];
            const int n = ls_clause_lit_count[c];
            r.lit_count = n;
            r.cardinality = ls_clause_cardinality[c];
            r.deleted = 0;
            r.forced = 0;
            r.hard = org_clause_weight[c] == top_clause_weight;
            if (n > 0 && n <= DECIMATION_SHORT_CLAUSE) {
                r.short_count = (char)n;
                for (int j = 0; j < n; ++j) r.lits[j] = clause_lit[c][j].code;
            } else {
                r.short_count = 0;
                r.base = indexed && n > LONG_CLAUSE ? positions : -1;
                if (n > LONG_CLAUSE) positions += n;
            }
            if (work.stop_after(1, stopped)) return false;
        }
        for (int i = 0; i < ls_unit_clause_count; ++i) push_unit_clause_to_queue(ls_unit_clause[i]);
        return true;
    }

    // A hard demand on a variable shadows every soft demand on it; each variable gets at most one
    // entry per queue per try, so neither queue outgrows num_vars entries.
    void push_unit_clause_to_queue(lit tem_l) {
        int v = tem_l.var_num, s = tem_l.sense ? 1 : 0;
        if (clause_record[tem_l.clause_num].hard) {
            if (sense_in_hunit_clause_queue[v] == -1) {
                sense_in_hunit_clause_queue[v] = s;
                hunit_clause_queue[hunit_end_pointer++] = tem_l;
            } else if (sense_in_hunit_clause_queue[v] != s) {
                sense_in_hunit_clause_queue[v] = -2;
            }
        } else {
            if (sense_in_hunit_clause_queue[v] != -1) return;
            if (sense_in_sunit_clause_queue[v] == -1) {
                sense_in_sunit_clause_queue[v] = s;
                sunit_clause_queue[sunit_end_pointer++] = tem_l;
            } else if (sense_in_sunit_clause_queue[v] != s) {
                sense_in_sunit_clause_queue[v] = -3;
            }
        }
    }

    // The last entry moves into the gap; random steps pick by position, so this order matters.
    void remove_unassigned_var(int v) {
        int index = index_in_unassigned_var[v];
        --unassigned_var_count;
        int last_var = unassigned_var[unassigned_var_count];
        unassigned_var[index] = last_var;
        index_in_unassigned_var[last_var] = index;
    }

    // Frees the index's arrays where its building cannot finish.
    void drop_position_index() {
        free(occurrence_base);
        free(position_of_occurrence);
        free(occurrence_at_position);
        occurrence_base = nullptr;
        position_of_occurrence = nullptr;
        occurrence_at_position = nullptr;
    }

    // Without memory for the index, long clauses are scanned like short ones: same result, but a
    // clause of length n then costs up to n scanned literals per variable fixed, n^2 in all.
    // Returns false when stopped() ends the set-up, with the index left out and not built.
    template <class Check> bool build_position_index(const int *full_count, const Check &stopped) {
        position_index_built = true;
        long long occurrences = 0, positions = 0;
        for (int c = 0; c < num_clauses; ++c) {
            clause_base[c] = full_count[c] > LONG_CLAUSE ? positions : -1;
            if (full_count[c] > LONG_CLAUSE) positions += full_count[c];
        }
        if (positions == 0) return true;
        occurrence_base = (long long *)malloc(((size_t)num_vars + 2) * sizeof(long long));
        if (occurrence_base) {
            for (int v = 1; v <= num_vars; ++v) {
                occurrence_base[v] = occurrences;
                occurrences += var_lit_count[v];
            }
            occurrence_base[num_vars + 1] = occurrences;
        }
        position_of_occurrence = (int *)malloc((size_t)occurrences * sizeof(int));
        occurrence_at_position = (long long *)malloc((size_t)positions * sizeof(long long));
        // The cursors, one per variable and sense, and the clause each was set for: scratch,
        // allocated here so that running out of memory only leaves the index out.
        long long *cursor = (long long *)malloc(2 * ((size_t)num_vars + 1) * sizeof(long long));
        int *cursor_clause = (int *)malloc(((size_t)num_vars + 1) * sizeof(int));
        if (!occurrence_base || !position_of_occurrence || !occurrence_at_position || !cursor || !cursor_clause) {
            free(cursor);
            free(cursor_clause);
            drop_position_index();
            for (int c = 0; c < num_clauses; ++c) clause_base[c] = -1;
            return true;
        }
        for (long long o = 0; o < occurrences; ++o) position_of_occurrence[o] = -1;
        // Each position takes the next unmatched occurrence of its variable in its clause with the
        // same sense (copies alike in both are interchangeable). The cursors, one per variable and
        // sense, only move forward, so a clause costs its length plus its variables' occurrences.
        for (int v = 0; v <= num_vars; ++v) cursor_clause[v] = -1;
        for (int c = 0; c < num_clauses; ++c) {
            if (clause_base[c] < 0) continue;
            for (int j = 0; j < full_count[c]; ++j) {
                const Lit_entry &e = clause_lit[c][j];
                int u = e.var_num();
                const Occurrence *occ = var_lit[u];
                if (cursor_clause[u] != c) {
                    int lo = 0, hi = var_lit_count[u];
                    while (lo < hi) {
                        int mid = (lo + hi) / 2;
                        if (occ[mid].clause_num() < c) lo = mid + 1;
                        else hi = mid;
                    }
                    cursor_clause[u] = c;
                    cursor[2 * u] = cursor[2 * u + 1] = lo;
                }
                long long &k = cursor[2 * u + (e.sense() ? 1 : 0)];
                while (occ[k].sense() != e.sense()) ++k;
                long long id = occurrence_base[u] + k++;
                position_of_occurrence[id] = j;
                occurrence_at_position[clause_base[c] + j] = id;
                if (work.stop_after(1, stopped)) {
                    free(cursor);
                    free(cursor_clause);
                    drop_position_index();
                    position_index_built = false;
                    return false;
                }
            }
        }
        free(cursor);
        free(cursor_clause);
        // Room for the longest run of copies of one variable in one long clause.
        int longest_run = 0;
        for (int v = 1; v <= num_vars; ++v)
            for (int i = 0, run = 0; i < var_lit_count[v]; ++i) {
                int c = var_lit[v][i].clause_num();
                run = i > 0 && var_lit[v][i - 1].clause_num() == c ? run + 1 : 1;
                if (clause_base[c] >= 0 && run > longest_run) longest_run = run;
            }
        run_position = (int *)malloc(((size_t)longest_run + 1) * sizeof(int));
        return true;
    }

    // A run of r copies is sorted when r * RUN_SORT_FACTOR is below the open count: the sort
    // costs about r log r, the scans at most the open count.
    static const long long RUN_SORT_FACTOR = 32;

    // Removal from the open part, for a clause with a position index: move the first open copy of
    // v in c behind the open part and return the new open count. i is the occurrence being
    // handled; for the first of a run of copies the index finds the copy, for later ones the scan
    // resumes at scan_from, before which no open copy lies, and scan_from becomes the position
    // found. A run of few copies in a long clause takes them from run_position instead: the first
    // open copy is the least position below the open count either way.
    int remove_from_open_part(int v, int c, int i, bool first_in_run, int &scan_from) {
        Lit_entry *cl = clause_lit[c];
        int open = clause_lit_count[c];
        int j = open;
        long long found = -1;
        if (first_in_run) {
            // The copies of v in c are adjacent among v's occurrences; the first open one has
            // the smallest position below the open count.
            const Occurrence *occ = var_lit[v];
            long long base = occurrence_base[v];
            int k = i;
            for (; k < var_lit_count[v] && occ[k].clause_num() == c; ++k) {
                int pos = position_of_occurrence[base + k];
                if (pos < j) j = pos, found = base + k;
            }
            work.units += k - i;
            run_sorted = run_position && k - i > 1 && (long long)(k - i) * RUN_SORT_FACTOR < open;
            if (run_sorted) {
                run_head = run_count = 0;
                for (int m = i; m < k; ++m) {
                    int pos = position_of_occurrence[base + m];
                    if (pos < open) run_position[run_count++] = pos;
                }
                std::sort(run_position, run_position + run_count);
                ++run_head;  // j, the least, is taken now
            }
        } else if (run_sorted) {
            if (run_head < run_count) {
                j = run_position[run_head++];
                found = occurrence_at_position[clause_base[c] + j];
            }
        } else {
            int k = scan_from;
            while (k < open && cl[k].var_num() != v) ++k;
            work.units += k - scan_from;
            if (k < open) {
                j = k;
                found = occurrence_at_position[clause_base[c] + k];
            }
        }
        if (j == open) return open;
        scan_from = j;
        --open;
        Lit_entry tmp = cl[j];
        cl[j] = cl[open];
        cl[open] = tmp;
        long long moved = occurrence_at_position[clause_base[c] + open];
        occurrence_at_position[clause_base[c] + j] = moved;
        position_of_occurrence[moved] = j;
        occurrence_at_position[clause_base[c] + open] = found;
        position_of_occurrence[found] = open;
        // The entry moved into j was the last open one: when it is a copy of v, the greatest of
        // the run, it is now the least.
        if (run_sorted && run_head < run_count && run_position[run_count - 1] == open) {
            --run_count;
            run_position[--run_head] = j;
        }
        return clause_lit_count[c] = open;
    }

    // Counts its work in work.units, for the caller's stop rule: every occurrence, and every
    // literal a scan passes over.
    void assign(int v, int sense) {
        fix[v] = sense;
        remove_unassigned_var(v);
        const Occurrence *occ = var_lit[v];
        work.units += var_lit_count[v];
        // Occurrences come clause by clause; within one clause's run, no open copy of v lies
        // before the position where the previous copy was found, so a literal repeated r times
        // costs r scans' worth of the clause, not r times its length.
        int scan_from = 0;
        for (int i = 0; i < var_lit_count[v]; ++i) {
            int c = occ[i].clause_num();
            bool first_in_run = i == 0 || occ[i - 1].clause_num() != c;
            if (first_in_run) scan_from = 0;
            Decimation_clause &r = clause_record[c];
            if (r.deleted == 1) continue;
            if ((occ[i].sense() ? 1 : 0) == sense) {
                if (--r.cardinality == 0) {
                    r.deleted = 1;
                    continue;
                }
            }
            int open = r.lit_count;
            if (r.short_count) {
                // The same search and swap as in the list, on the record's copy.
                for (int j = scan_from; j < open; ++j)
                    if ((int)(r.lits[j] >> 1) == v) {
                        scan_from = j;
                        --open;
                        unsigned tmp = r.lits[j];
                        r.lits[j] = r.lits[open];
                        r.lits[open] = tmp;
                        r.lit_count = open;
                        break;
                    }
                if (open == r.cardinality && open > 0 && !r.forced) {
                    r.forced = 1;
                    for (int j = 0; j < open; ++j) push_unit_clause_to_queue(lit{c, (int)(r.lits[j] >> 1), (r.lits[j] & 1) != 0});
                }
                continue;
            }
            if (clause_base[c] < 0) {
                Lit_entry *cl = clause_lit[c];
                int j = scan_from;
                while (j < open && cl[j].var_num() != v) ++j;
                work.units += j - scan_from;
                if (j < open) {
                    scan_from = j;
                    --open;
                    Lit_entry tmp = cl[j];
                    cl[j] = cl[open];
                    cl[open] = tmp;
                    clause_lit_count[c] = open;
                }
            } else {
                open = remove_from_open_part(v, c, i, first_in_run, scan_from);
            }
            // Forcing: when every open literal is needed, all of them are forced.
            if (open == clause_cardinality[c] && open > 0 && !clause_forced[c]) {
                clause_forced[c] = 1;
                const Lit_entry *cl = clause_lit[c];
                for (int j = 0; j < open; ++j) push_unit_clause_to_queue(lit{c, cl[j].var_num(), cl[j].sense()});
            }
        }
    }

    int kestrum_rand() { return solver->kestrum_rand(); }

    bool choose_sense(int) { return kestrum_rand() % 2 != 0; }

    // A hard entry whose variable is already fixed is used up without effect. That happens only
    // when a variable occurs twice in one clause and its second copy was queued while the first was
    // being fixed; taking it would fix the variable twice and corrupt the unfixed list.
    void hunit_propagation() {
        const Forced_lit &e = hunit_clause_queue[hunit_beg_pointer++];
        int v = e.var_num, sense = e.sense ? 1 : 0;
        if (fix[v] != -1) return;
        if (sense_in_hunit_clause_queue[v] == -2) sense = choose_sense(v) ? 1 : 0;
        assign(v, sense);
    }

    void sunit_propagation() {
        const Forced_lit &e = sunit_clause_queue[sunit_beg_pointer++];
        int v = e.var_num, sense = e.sense ? 1 : 0;
        if (fix[v] != -1) return;
        if (sense_in_sunit_clause_queue[v] == -3) sense = choose_sense(v) ? 1 : 0;
        assign(v, sense);
    }

    void random_propagation() {
        int v = unassigned_var[kestrum_rand() % unassigned_var_count];
        int sense = choose_sense(v) ? 1 : 0;
        assign(v, sense);
    }

    // On instances beyond the cache, fixing a variable waits on three loads in a row: the address
    // of its occurrence list, the list, and the records of its clauses. A queue holds the
    // variables of the steps to come, so each step fetches these for a later entry, one stage per
    // step: the list's address AHEAD_HEAD entries on, the list AHEAD_LIST on, the records
    // AHEAD_RECORDS on, each load finding the one of the stage before in the cache. With both
    // queues empty the steps to come are random ones, as long as none forces a literal: their
    // variables follow from the draws to come, read from a copy of the generator, at positions
    // of the unfixed list as it stands (a few may have moved by then), with one stage more for
    // the list's entry. Prefetches change no value. They are written out here, in a function with
    // effects, since GCC drops calls to a function that does nothing but prefetch.
    static const int AHEAD_RECORDS = 2, AHEAD_LIST = 4, AHEAD_HEAD = 8;
    static const int RANDOM_AHEAD = 4;  // random steps: the list entry 4 steps on, then as above 3, 2, 1
    // Fixes every variable. Returns false when stopped() ends the set-up, the variables fixed so
    // far left as they are.
    template <class Check = Never_stop_setup> bool unit_prosess(const Check &stopped = Check()) {
        while (unassigned_var_count > 0) {
            const Forced_lit *queue = nullptr;
            int beg = 0, end = 0;
            if (hunit_beg_pointer != hunit_end_pointer)
                queue = hunit_clause_queue, beg = hunit_beg_pointer, end = hunit_end_pointer;
            else if (sunit_beg_pointer != sunit_end_pointer)
                queue = sunit_clause_queue, beg = sunit_beg_pointer, end = sunit_end_pointer;
            int head = 0, list = 0, records = 0;  // the variables of the three stages, 0 for none
            if (queue) {
                if (beg + AHEAD_HEAD < end) head = queue[beg + AHEAD_HEAD].var_num;
                if (beg + AHEAD_LIST < end) list = queue[beg + AHEAD_LIST].var_num;
                if (beg + AHEAD_RECORDS < end) records = queue[beg + AHEAD_RECORDS].var_num;
            } else if (kestrum_rand_inline && unassigned_var_count > RANDOM_AHEAD) {
                Kestrum_rand draws = solver->rand_state;
                draws.next(), draws.next();  // this step's position and sense
                int at[RANDOM_AHEAD + 1];
                for (int i = 1; i <= RANDOM_AHEAD; ++i) {
                    at[i] = draws.next() % (unassigned_var_count - i);
                    draws.next();
                }
                __builtin_prefetch(&unassigned_var[at[4]]);
                head = unassigned_var[at[3]];
                list = unassigned_var[at[2]];
                records = unassigned_var[at[1]];
            }
            if (head) {
                __builtin_prefetch(&var_lit[head]);
                __builtin_prefetch(&var_lit_count[head]);
                __builtin_prefetch(&var_record[head]);
            }
            if (list) {
                const char *p = (const char *)var_lit[list], *last = (const char *)(var_lit[list] + var_lit_count[list]);
                for (; p <= last; p += 64) __builtin_prefetch(p);
            }
            if (records) {
                const Occurrence *occ = var_lit[records];
                for (int i = 0, n = var_lit_count[records]; i < n; ++i) __builtin_prefetch(&clause_record[occ[i].clause_num()]);
            }
            if (hunit_beg_pointer != hunit_end_pointer)
                hunit_propagation();
            else if (sunit_beg_pointer != sunit_end_pointer)
                sunit_propagation();
            else
                random_propagation();
            if (work.stop_after(1, stopped)) return false;
        }
        return publish_order(stopped);
    }

    // The instance's lists of the short clauses take the order their records hold; until then
    // they show the order as the previous try left it. One pass in clause order. Stopped part
    // way, the next try's reset takes some lists in the order before: a run stopped goes on with
    // no next try.
    template <class Check = Never_stop_setup> bool publish_order(const Check &stopped = Check()) {
        for (int c = 0; c < num_clauses; ++c) {
            const Decimation_clause &r = clause_record[c];
            if (work.stop_after(1, stopped)) return false;
            if (!r.short_count) continue;
            Lit_entry *cl = clause_lit[c];
            for (int j = 0; j < r.short_count; ++j) cl[j].code = r.lits[j];
        }
        return true;
    }

    void free_memory() {
#define X(name, type, dim) \
    free(name);            \
    name = nullptr;
        DECIMATION_ARRAYS(X)
#undef X
        clause_record = nullptr;
        fix.first = sense_in_hunit_clause_queue.first = sense_in_sunit_clause_queue.first = nullptr;
        index_in_unassigned_var.first = nullptr;
        clause_delete.first = clause_lit_count.first = clause_cardinality.first = clause_forced.first = nullptr;
        clause_base.first = nullptr;
        position_index_built = false;
    }
};

#endif
