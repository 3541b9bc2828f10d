/* Kestrum inside other programs: the IPAMIR interface of incremental MaxSAT solvers, and the
 * calls of Kestrum's own for what IPAMIR lacks (threshold clauses, limits, seed, improvements).
 *
 * A solver handle holds a problem: permanent hard clauses, soft literals and clauses, and the
 * assumptions of the next solve. Each ipamir_solve builds the instance afresh from them and runs
 * the local search from the start, with the seed given (1 by default) and the clause weighting
 * kestrum-maxsat would choose (see kestrum_set_weighting), so a solve is reproducible: the same
 * problem, seed, weighting and flip budget give the same cost and assignment as kestrum-maxsat on
 * any machine whose C library is glibc.
 *
 * The objective is the sum of the weights of the true soft literals plus the cost of the
 * unsatisfied soft clauses; a soft clause of threshold k with t true literals and weight w costs
 * (k - t) * ceil(w / k), which is w for an ordinary clause (k = 1).
 *
 * Beside the local search a lower bound from a SAT solver takes turns with it (kestrum_set_proof),
 * as in kestrum-maxsat, so ipamir_solve returns at the first of: cost 0, a cost the bound proves
 * least, hard clauses the bound proves unsatisfiable, the terminate callback asking to stop, an
 * improvement callback asking to stop, kestrum_interrupt, a limit set by kestrum_set_cpu_limit,
 * kestrum_set_wall_limit or kestrum_set_flip_budget. The callback, the interrupt and the time
 * limits are asked during the bound's work too. With no limit and no terminate callback it stops
 * after KESTRUM_DEFAULT_FLIPS flips, so that it never runs forever.
 *
 * No C++ exception leaves a call. Where memory runs out (or a C++ callback throws) a call
 * returns its error value with kestrum_error naming the fault; a call that returns nothing
 * (ipamir_add_hard, ipamir_add_soft_lit, ipamir_assume) may have lost what it added, so every
 * later solve returns 40 until kestrum_read replaces the problem. The handle stays whole either
 * way, and ipamir_release frees it.
 *
 * Handles are independent: several may solve at the same time in different threads, each with
 * the result it gives alone. (On a C library other than glibc every solver draws from the one
 * rand() of the process, and threads no longer repeat their single-thread results.) One handle is
 * used by one thread at a time, except for kestrum_interrupt.
 */
#ifndef KESTRUM_IPAMIR_H
#define KESTRUM_IPAMIR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- IPAMIR */

/* Name and version of the solver. */
const char *ipamir_signature(void);

/* A new solver with an empty problem; NULL when out of memory. */
void *ipamir_init(void);

/* Releases the solver and everything it holds. */
void ipamir_release(void *solver);

/* Adds lit_or_zero to the hard clause being built; 0 ends the clause, which then holds for every
 * later solve. A clause ended with no literal makes the problem unsatisfiable. */
void ipamir_add_hard(void *solver, int32_t lit_or_zero);

/* Declares lit soft: an assignment where lit is true costs weight. Declaring it again sets its
 * weight; weight 0 takes the cost away. */
void ipamir_add_soft_lit(void *solver, int32_t lit, uint64_t weight);

/* lit must be true in the next solve only. */
void ipamir_assume(void *solver, int32_t lit);

/* Searches for an assignment of least cost that satisfies the hard clauses and the assumptions.
 * Returns 30 when the best assignment found is proven optimal (it costs 0, or the lower bound
 * meets it); 10 when the search ended with an assignment (the best found is kept); 20 when the
 * hard clauses and the assumptions are unsatisfiable (evident, as an empty hard clause, a hard
 * clause of more literals needed than it has, a literal and its negation both forced by unit
 * clauses or assumptions, or proven by the lower bound); 0 when it ended without an assignment;
 * 40 on an error (a literal 0 as a soft literal or an assumption, a hard clause not ended,
 * weights whose sum leaves 63 bits, a NaN limit, out of memory, an exception from a callback),
 * which kestrum_error names. The assumptions are then cleared. */
int ipamir_solve(void *solver);

/* The cost of the assignment of the last solve that returned 10 or 30. */
uint64_t ipamir_val_obj(void *solver);

/* lit when it is true in that assignment, -lit when it is false, 0 for a variable the problem
 * does not hold. */
int32_t ipamir_val_lit(void *solver, int32_t lit);

/* The search calls terminate(state) every 1000 steps of a try, and every few thousand units of
 * work of the building of its instance at the start of a solve and of a try's set-up (the
 * decimation and the first scores; seconds on a large problem), and stops when it returns
 * non-zero. NULL removes the callback. */
void ipamir_set_terminate(void *solver, void *state, int (*terminate)(void *state));

/* ---------------------------------------------------------------- Kestrum's own calls */

/* Flips of a solve with no limit and no terminate callback. */
#define KESTRUM_DEFAULT_FLIPS 10000000ULL

/* Adds the hard clause "at least k of lits[0..n) are true", for every later solve. Returns 0, or
 * -1 (nothing added, kestrum_error says why) for a literal 0 or k < 1. */
int kestrum_add_hard_atleast(void *solver, const int32_t *lits, size_t n, int32_t k);

/* Adds the soft clause "at least k of lits[0..n) are true" of weight >= 1 (see the cost above).
 * Returns 0, or -1 for a literal 0, k < 1, n = 0, a weight of 0 or above 2^63 - 1. */
int kestrum_add_soft_atleast(void *solver, const int32_t *lits, size_t n, int32_t k, uint64_t weight);

/* Replaces the problem by the one in the file at path, in any format and compression
 * kestrum-maxsat reads (WCNF, CNF, OPB, its own; gzip, xz, bzip2, zstd where built), the format
 * told by the content. Returns 0, or -1 with kestrum_error giving "FILE:LINE: message" (no LINE
 * where the fault has none) and the problem held before unchanged.
 *
 * The file is solved as kestrum-maxsat solves it, with the instance and the top weight it reads:
 * in the solver's own format that keeps the soft clauses of weight 0, and a top weight below the
 * soft weights' sum bounds the costs a solve records. Hard clauses and assumptions added later
 * keep this; a soft literal or soft clause added makes the problem one built by calls, whose
 * top lies above every cost and whose soft clauses of weight 0 are left out. */
int kestrum_read(void *solver, const char *path);

/* The problem's own objective minus the solver's cost: the constant part of an OPB objective,
 * the weight of empty soft clauses; 0 for problems built by calls. */
int64_t kestrum_objective_offset(void *solver);

/* The largest variable of the problem. */
int32_t kestrum_num_vars(void *solver);

/* Limits of the next solves: CPU seconds of the thread that calls ipamir_solve, wall-clock
 * seconds, flips. A negative or infinite time, or KESTRUM_NO_LIMIT, removes the limit. A time of
 * NaN is refused: every solve returns 40 (kestrum_error names the call) until another is set. The
 * times count the whole call from its start, and the clocks are read as terminate is called. The
 * flip budget is exact. */
void kestrum_set_cpu_limit(void *solver, double seconds);
void kestrum_set_wall_limit(void *solver, double seconds);
#define KESTRUM_NO_LIMIT UINT64_MAX
void kestrum_set_flip_budget(void *solver, uint64_t flips);

/* The seed of the next solves; 1, rand()'s unseeded state, by default. */
void kestrum_set_seed(void *solver, uint32_t seed);

/* The clause weighting of the next solves, as kestrum-maxsat --weighting: KESTRUM_WEIGHTING_FIXED
 * (built for unit weights), KESTRUM_WEIGHTING_AWARE (raises clauses by their cost) or, by default,
 * KESTRUM_WEIGHTING_AUTO (the weight-aware rule when some soft clause weighs more than its
 * threshold, else the fixed one). Returns 0, or -1 for another value (nothing changed). */
#define KESTRUM_WEIGHTING_AUTO 0
#define KESTRUM_WEIGHTING_FIXED 1
#define KESTRUM_WEIGHTING_AWARE 2
int kestrum_set_weighting(void *solver, int rule);

/* The search calls on_improve(state, cost) after every improvement of its best assignment, which
 * ipamir_val_lit and ipamir_val_obj read meanwhile. A non-zero return stops the search. */
void kestrum_set_improve(void *solver, void *state, int (*on_improve)(void *state, uint64_t cost));

/* Asks a running solve to stop at its next test, as a limit does; safe from another thread or a
 * signal handler. Without a running solve it does nothing. */
void kestrum_interrupt(void *solver);

/* Flips made by the last solve. */
uint64_t kestrum_flips(void *solver);

/* on (the default, non-zero): the lower bound takes turns with the search in the next solves, in
 * slices of work, not time, so the same problem, seed and flip budget still give the same result;
 * 0: the local search alone, the course of kestrum-maxsat --proof off. */
void kestrum_set_proof(void *solver, int on);

/* The lower bound the last solve proved on the cost, in the cost's terms (ipamir_val_obj's): the
 * cost itself after a 30, a cost of 0 included; -1 when it proved none (the bound off, or the
 * search ended first) and after a 20, where no cost applies. */
int64_t kestrum_lower_bound(void *solver);

/* The text of the last error, "" when there was none. */
const char *kestrum_error(void *solver);

#ifdef __cplusplus
}
#endif

#endif
