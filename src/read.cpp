// The instance: memory of the solver record, the byte source's slow path, the instance builder,
// the instance file reader and the neighbour lists.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "basis_pms.h"
#include "read.h"

// The cut-off argument by formatted stream input: leading blanks skipped, digits read up to the
// first character that cannot continue the number. Text that is no number (also an empty text)
// gives 0; numbers beyond the 32-bit range give the nearest limit.
int convert_cutoff(const char *text) {
    std::stringstream ss;
    int cutofftime = 0;
    ss << text;
    ss >> cutofftime;
    return cutofftime;
}

// ---------------------------------------------------------------- memory

// Physical memory, or the address-space limit (ulimit -v) when that is lower.
static long long kestrum_memory_limit() {
    long long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    long long limit = pages > 0 && page > 0 ? pages * page : LLONG_MAX;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && (long long)rl.rlim_cur < limit)
        limit = (long long)rl.rlim_cur;
    return limit;
}

// A lower bound on the bytes a run needs for nv variables and nc clauses, whatever the clauses
// hold: the arrays sized by the counts, here and in Decimation, and the list entries that every
// variable (a terminator) and every clause (a literal, its terminator and its occurrence) has.
static long long kestrum_bytes_needed(long long nv, long long nc) {
    const long long per_var = 3 * (long long)sizeof(lit *) + 2 * sizeof(long long) + 15 * sizeof(int) +
                              2 * sizeof(char) + 3 * sizeof(lit) + 5 * sizeof(int);
    const long long per_clause = sizeof(lit) + sizeof(lit *) + 4 * sizeof(long long) + 11 * sizeof(int) +
                                 2 * sizeof(char) + 3 * sizeof(int) + 3 * sizeof(lit);
    return nv * per_var + nc * per_clause;
}

Kestrum::Kestrum()
    : stop_request(0), out(&std::cout), num_vars(0), num_clauses(0), var_lit(nullptr), var_lit_count(nullptr), clause_lit(nullptr),
      clause_lit_count(nullptr), clause_true_lit_thres(nullptr), var_repeated(nullptr), score(nullptr),
      time_stamp(nullptr), var_neighbor(nullptr), var_neighbor_count(nullptr), neighbor_flag(nullptr),
      temp_neighbor(nullptr), org_clause_weight(nullptr), clause_hard(nullptr), clause_weight(nullptr), unit_weight(nullptr),
      org_unit_weight(nullptr), sat_count(nullptr), sat_var_xor(nullptr), hardunsat_stack(nullptr),
      index_in_hardunsat_stack(nullptr), softunsat_stack(nullptr), index_in_softunsat_stack(nullptr), soft_capped(nullptr),
      goodvar_stack(nullptr), already_in_goodvar_stack(nullptr), score_drop_stack(nullptr),
      already_in_score_drop_stack(nullptr), score_drops_noted(false), sweep_scan_stack(SWEEP_SCAN_STACK), cur_soln(nullptr), best_soln(nullptr),
      local_opt_soln(nullptr), flip_journal(nullptr), flip_journal_count(0),
      local_journal_start(0), best_journal_start(0), local_copy_all(true), best_copy_all(true), large_weight_clauses(nullptr), soft_large_weight_clauses(nullptr),
      already_in_soft_large_weight_stack(nullptr), unit_clause(nullptr), clause_lit_pool(nullptr),
      var_lit_pool(nullptr), var_neighbor_pool(nullptr), var_neighbor_pool_size(0), org_clause_var(nullptr), neighbors_on_the_fly(false), var_lit_position(nullptr),
      raised_vars(nullptr), raised_vars_count(0), already_in_raised_vars(nullptr), pending_vars(nullptr),
      pending_vars_count(0), already_in_pending_vars(nullptr), temp_neighbor_push(nullptr), neighbor_budget(-1), error_status(0), memory_limit(kestrum_memory_limit()),
      read_block_size(Byte_source::DEFAULT_BLOCK), print_weight_warning(true) {
    rand_state.seed(1);
    start_timing();
}

Kestrum::~Kestrum() { free_memory(); }

template <class T> static bool kestrum_alloc(T *&p, size_t n) {
    p = (T *)malloc(n * sizeof(T));
    return p != nullptr;
}

// Grows a block to hold at least need entries, by half again of its capacity at a time, never
// beyond limit bytes.
template <class T> static bool grow_pool(T *&p, size_t &capacity, size_t need, long long limit) {
    size_t next = capacity + capacity / 2 + 1024;
    if (next < need) next = need;
    if ((long long)(next * sizeof(T)) > limit) next = (size_t)limit / sizeof(T);
    if (next < need) return false;
    T *q = (T *)realloc(p, next * sizeof(T));
    if (!q) return false;
    p = q;
    capacity = next;
    return true;
}

// All per-variable and per-clause arrays, once, but the clauses' lengths, thresholds, weights and
// hardness, which the reader's Instance_builder collects and hands over; best_soln is cleared so
// that a run without a feasible assignment still writes defined values.
bool Kestrum::allocate_memory() {
    size_t nv = (size_t)num_vars + 10, nc = (size_t)num_clauses + 10;
    bool ok = kestrum_alloc(unit_clause, nc) && kestrum_alloc(var_lit, nv) && kestrum_alloc(var_lit_count, nv) &&
              kestrum_alloc(clause_lit, nc) &&
              kestrum_alloc(var_repeated, nv) && kestrum_alloc(score, nv) && kestrum_alloc(time_stamp, nv) &&
              kestrum_alloc(var_neighbor, nv) && kestrum_alloc(var_neighbor_count, nv) &&
              kestrum_alloc(neighbor_flag, nv) && kestrum_alloc(temp_neighbor, nv) &&
              kestrum_alloc(goodvar_stack, nv) && kestrum_alloc(already_in_goodvar_stack, nv) &&
              kestrum_alloc(score_drop_stack, nv) && kestrum_alloc(already_in_score_drop_stack, nv) &&
              kestrum_alloc(cur_soln, nv) && kestrum_alloc(local_opt_soln, nv) && kestrum_alloc(flip_journal, nv) &&
              kestrum_alloc(clause_weight, nc) && kestrum_alloc(unit_weight, nc) &&
              kestrum_alloc(org_unit_weight, nc) && kestrum_alloc(sat_count, nc) && kestrum_alloc(sat_var_xor, nc) &&
              kestrum_alloc(soft_capped, nc) &&
              kestrum_alloc(hardunsat_stack, nc) && kestrum_alloc(index_in_hardunsat_stack, nc) &&
              kestrum_alloc(softunsat_stack, nc) && kestrum_alloc(index_in_softunsat_stack, nc) &&
              kestrum_alloc(large_weight_clauses, nc) && kestrum_alloc(soft_large_weight_clauses, nc) &&
              kestrum_alloc(already_in_soft_large_weight_stack, nc);
    if (ok) {
        best_soln = (int *)calloc(nv, sizeof(int));
        ok = best_soln != nullptr;
    }
    if (!ok) return false;
    return true;
}

void Kestrum::free_memory() {
    free(clause_lit_pool);
    free(var_lit_pool);
    free(var_neighbor_pool);
    free(org_clause_var);
    org_clause_var = nullptr;
    var_neighbor_pool_size = 0;
    void *on_the_fly[] = {var_lit_position, raised_vars, already_in_raised_vars, pending_vars, already_in_pending_vars,
                          temp_neighbor_push};
    for (void *p : on_the_fly) free(p);
    clause_lit_pool = var_lit_pool = nullptr;
    var_neighbor_pool = var_lit_position = raised_vars = pending_vars = nullptr;
    already_in_raised_vars = already_in_pending_vars = nullptr;
    temp_neighbor_push = nullptr;
    neighbors_on_the_fly = false;
    raised_vars_count = pending_vars_count = 0;
    void *arrays[] = {unit_clause, var_lit, var_lit_count, clause_lit, clause_lit_count, clause_true_lit_thres,
                      org_clause_weight, clause_hard, var_repeated, score, time_stamp, var_neighbor, var_neighbor_count,
                      neighbor_flag, temp_neighbor, goodvar_stack, already_in_goodvar_stack, score_drop_stack,
                      already_in_score_drop_stack, cur_soln,
                      best_soln, local_opt_soln, flip_journal, clause_weight, unit_weight, org_unit_weight, sat_count, sat_var_xor,
                      soft_capped,
                      hardunsat_stack, index_in_hardunsat_stack, softunsat_stack, index_in_softunsat_stack,
                      large_weight_clauses, soft_large_weight_clauses, already_in_soft_large_weight_stack};
    for (void *p : arrays) free(p);
    unit_clause = nullptr;
    var_lit = nullptr;
    var_lit_count = nullptr;
    clause_lit = nullptr;
    clause_lit_count = clause_true_lit_thres = nullptr;
    org_clause_weight = nullptr;
    clause_hard = nullptr;
    var_repeated = nullptr;
    score = time_stamp = nullptr;
    var_neighbor = nullptr;
    var_neighbor_count = neighbor_flag = temp_neighbor = goodvar_stack = already_in_goodvar_stack = nullptr;
    score_drop_stack = nullptr;
    already_in_score_drop_stack = nullptr;
    cur_soln = best_soln = local_opt_soln = flip_journal = nullptr;
    clause_weight = unit_weight = org_unit_weight = nullptr;
    soft_capped = nullptr;
    sat_count = sat_var_xor = hardunsat_stack = index_in_hardunsat_stack = softunsat_stack = index_in_softunsat_stack = nullptr;
    large_weight_clauses = soft_large_weight_clauses = already_in_soft_large_weight_stack = nullptr;
}

// ---------------------------------------------------------------- reader

int read_integer_slowly(Byte_source &in, long long &value, std::string &text, const Token_ends &ends) {
    text.clear();
    bool negative = false, bad = false, too_large = false, any_digit = false, first = true;
    unsigned long long mag = 0;
    for (;; first = false) {
        if (in.p == in.end && !in.refill()) break;
        unsigned char ch = (unsigned char)*in.p;
        if (ends.at[ch]) break;
        if (text.size() < 24) text.push_back(ch < 32 || ch >= 127 ? '?' : (char)ch);
        ++in.p;
        unsigned d = ch - '0';
        if (first && (ch == '+' || ch == '-')) {
            negative = ch == '-';
        } else if (d < 10) {
            any_digit = true;
            // Leading zeros keep mag at 0, so a zero-padded number of any length reads as its value.
            if (mag > (ULLONG_MAX - 9) / 10) too_large = true;
            else mag = mag * 10 + d;
        } else {
            bad = true;
        }
    }
    if (bad || !any_digit) return TOKEN_NOT_INTEGER;
    if (too_large || mag > (unsigned long long)LLONG_MAX + (negative ? 1 : 0)) return TOKEN_TOO_LARGE;
    value = negative ? (long long)(0 - mag) : (long long)mag;
    return TOKEN_OK;
}

std::string solver_error_text(const std::string &file, long long line, const std::string &text) {
    return "c error: " + located_message(file, line, text);
}

bool Kestrum::fail(const char *filename, long long line, const std::string &message) {
    error_message = solver_error_text(filename, line, message);
    error_status = 1;
    return false;
}

// ---------------------------------------------------------------- instance builder

Instance_builder::~Instance_builder() {
    free(weight);
    free(threshold);
    free(literal_count);
    free(hard);
}

bool Instance_builder::reserve(long long clauses) {
    if ((size_t)clauses <= clause_capacity) return true;
    size_t n = (size_t)clauses;
    long long *w = (long long *)realloc(weight, n * sizeof(long long));
    if (w) weight = w;
    int *k = (int *)realloc(threshold, n * sizeof(int));
    if (k) threshold = k;
    int *m = (int *)realloc(literal_count, n * sizeof(int));
    if (m) literal_count = m;
    char *h = (char *)realloc(hard, n);
    if (h) hard = h;
    if (!w || !k || !m || !h) return false;
    clause_capacity = n;
    return true;
}

bool Instance_builder::clause(bool is_hard, long long w, int k, const int *lits, size_t n, std::string &text) {
    if (clause_count >= (long long)INT_MAX - 10) {
        text = "more than " + std::to_string(INT_MAX - 10) + " clauses, beyond the solver's limit";
        return false;
    }
    if (n > (size_t)INT_MAX - 1) {
        text = "clause has too many literals";
        return false;
    }
    if ((size_t)clause_count == clause_capacity &&
        !reserve((long long)(clause_capacity + clause_capacity / 2 + 1024))) {
        text = "out of memory";
        return false;
    }
    if (pool_size + n + 1 > pool_capacity &&
        !grow_pool(s.clause_lit_pool, pool_capacity, pool_size + n + 1, s.memory_limit)) {
        text = "out of memory";
        return false;
    }
    int c = (int)clause_count++;
    lit *p = s.clause_lit_pool + pool_size;
    for (size_t i = 0; i < n; ++i, ++p) {
        int l = lits[i];
        p->clause_num = c;
        p->var_num = l < 0 ? -l : l;
        p->sense = l > 0;
    }
    p->clause_num = -1;
    p->var_num = 0;
    p->sense = false;
    pool_size += n + 1;
    weight[c] = w;
    threshold[c] = k;
    literal_count[c] = (int)n;
    hard[c] = is_hard;
    if (!is_hard && w > k) ++soft_over_threshold;
    if (k > max_threshold) max_threshold = k;
    return true;
}

// Occurrences of a bucket, which is ordered in a private buffer of a few hundred KB, so that the
// ordering stays within the core's own cache.
const size_t OCCURRENCE_BUCKET = 32768;

// Builds the occurrence lists in one exact block, each list in clause order and followed by its
// terminator, and marks the variables repeated within a clause. Writing each occurrence straight
// to its variable's list misses the cache at almost every write once the lists outgrow it, and so
// does counting each variable's occurrences. Instead the occurrences go first, in clause order,
// to buckets of consecutive variables, each bucket written from the start of the span its
// variables' lists take (some hundreds of streams, each written in order); each bucket is then
// counted and ordered by variable within its span. When the occurrences spread evenly, a bucket
// is a power of two of variables, found by a shift and counted as a whole; otherwise buckets are
// cut from the counts of the variables, a list longer than a bucket being a bucket of its own,
// in order as it stands.
static bool fill_occurrence_lists(Kestrum &s, size_t occurrences, std::string &text) {
    const int n = s.num_vars;
    const lit *const pool_end = s.clause_lit_pool + occurrences + (size_t)s.num_clauses;
    text = "out of memory";
    if (!kestrum_alloc(s.var_lit_pool, occurrences + (size_t)n + 1)) return false;
    for (int v = 1; v <= n; ++v) s.var_repeated[v] = 0;
    if (n == 0) return true;
    // Bucket b holds the variables first_var[b] .. first_var[b + 1] - 1; cursor[b] is where its
    // next occurrence goes.
    int *first_var = (int *)malloc(((size_t)n + 2) * sizeof(int));
    lit **cursor = (lit **)malloc(((size_t)n + 1) * sizeof(lit *));
    size_t *bucket_size = (size_t *)calloc((size_t)n + 1, sizeof(size_t));
    lit *sorted = nullptr;
    auto done = [&](bool ok) {
        free(sorted), free(bucket_size), free(first_var), free(cursor);
        return ok;
    };
    if (!first_var || !cursor || !bucket_size) return done(false);
    // Counts one more occurrence of v; false, with the message, past the lists' 32-bit length.
    auto count_one = [&](int v) {
        if (s.var_lit_count[v]++ < INT_MAX - 1) return true;
        text = "variable " + std::to_string(v) + " occurs too often";
        return false;
    };

    int shift = 0;
    while (shift < 30 && ((size_t)2 << shift) * occurrences <= OCCURRENCE_BUCKET * (size_t)n) ++shift;
    int buckets = 0;
    size_t largest = 0;
    if (shift > 0) {
        // Buckets by shift are numbered from variable 0, which belongs to none.
        buckets = (n >> shift) + 1;
        for (const lit *p = s.clause_lit_pool; p < pool_end; ++p)
            if (p->var_num) ++bucket_size[p->var_num >> shift];
        for (int b = 0; b < buckets; ++b)
            if (bucket_size[b] > largest) largest = bucket_size[b];
        if (largest > 4 * OCCURRENCE_BUCKET) shift = 0, largest = 0, buckets = 0;
    }
    if (shift > 0) {
        lit *span = s.var_lit_pool;
        for (int b = 0; b < buckets; ++b) {
            first_var[b] = b == 0 ? 1 : b << shift;
            cursor[b] = span;
            int hi = b + 1 < buckets ? (b + 1) << shift : n + 1;
            span += bucket_size[b] + (size_t)(hi - first_var[b]);
        }
    } else {
        for (int v = 1; v <= n; ++v) s.var_lit_count[v] = 0;
        for (const lit *p = s.clause_lit_pool; p < pool_end; ++p)
            if (p->var_num && !count_one(p->var_num)) return done(false);
        // temp_neighbor, unused until the neighbour lists, holds each variable's bucket.
        int *bucket_of = s.temp_neighbor;
        size_t count = 0;
        lit *span = s.var_lit_pool;
        for (int v = 1; v <= n; ++v) {
            if (v == 1 || count + (size_t)s.var_lit_count[v] > OCCURRENCE_BUCKET) {
                first_var[buckets] = v;
                cursor[buckets++] = span;
                count = 0;
            }
            count += (size_t)s.var_lit_count[v];
            bucket_size[buckets - 1] = count;
            if (v > first_var[buckets - 1] && count > largest) largest = count;
            bucket_of[v] = buckets - 1;
            span += (size_t)s.var_lit_count[v] + 1;
        }
    }
    first_var[buckets] = n + 1;
    sorted = (lit *)malloc((largest ? largest : 1) * sizeof(lit));
    if (!sorted) return done(false);
    if (shift > 0) {
        for (int c = 0; c < s.num_clauses; ++c)
            for (const lit *p = s.clause_lit[c]; p->var_num; ++p) *cursor[p->var_num >> shift]++ = *p;
    } else {
        const int *bucket_of = s.temp_neighbor;
        for (int c = 0; c < s.num_clauses; ++c)
            for (const lit *p = s.clause_lit[c]; p->var_num; ++p) *cursor[bucket_of[p->var_num]]++ = *p;
    }

    for (int b = 0; b < buckets; ++b) {
        int lo = first_var[b], hi = first_var[b + 1];
        size_t count = bucket_size[b];
        lit *span = cursor[b] - count;
        if (shift > 0) {
            for (int v = lo; v < hi; ++v) s.var_lit_count[v] = 0;
            for (size_t i = 0; i < count; ++i)
                if (!count_one(span[i].var_num)) return done(false);
        }
        lit *list = span;
        for (int v = lo; v < hi; ++v) {
            s.var_lit[v] = list;
            list += s.var_lit_count[v] + 1;
        }
        if (hi - lo > 1) {
            memcpy(sorted, span, count * sizeof(lit));
            for (int v = lo; v < hi; ++v) s.var_lit_count[v] = 0;
            for (size_t i = 0; i < count; ++i) {
                int v = sorted[i].var_num;
                s.var_lit[v][s.var_lit_count[v]++] = sorted[i];
            }
        }
        for (int v = lo; v < hi; ++v) {
            lit *l = s.var_lit[v];
            // Each list is in clause order, so a repeat within one clause is adjacent.
            for (int i = 1; i < s.var_lit_count[v] && !s.var_repeated[v]; ++i)
                if (l[i].clause_num == l[i - 1].clause_num) s.var_repeated[v] = 1;
            lit &t = l[s.var_lit_count[v]];
            t.clause_num = -1;
            t.var_num = 0;
            t.sense = false;
        }
    }
    return done(true);
}

bool Instance_builder::finish(int num_vars, long long top, std::string &text) {
    s.num_vars = num_vars;
    s.num_clauses = (int)clause_count;
    s.top_clause_weight = top;
    if (kestrum_bytes_needed(s.num_vars, s.num_clauses) > s.memory_limit) {
        text = "variable count " + std::to_string(s.num_vars) + " and clause count " + std::to_string(s.num_clauses) +
               " need more memory than is available";
        s.free_memory();
        return false;
    }
    // The arrays of the clauses as read become the instance's, with the spare entries every
    // per-clause array has.
    if (!reserve(clause_count + 10)) {
        s.free_memory();
        text = "out of memory";
        return false;
    }
    free(s.clause_lit_count), free(s.clause_true_lit_thres), free(s.org_clause_weight), free(s.clause_hard);
    s.clause_lit_count = literal_count, s.clause_true_lit_thres = threshold, s.org_clause_weight = weight,
    s.clause_hard = hard;
    weight = nullptr, threshold = nullptr, literal_count = nullptr, hard = nullptr;
    clause_capacity = 0;
    if (!s.allocate_memory()) {
        s.free_memory();
        text = "out of memory sizing the arrays for " + std::to_string(s.num_vars) + " variables and " +
               std::to_string(s.num_clauses) + " clauses";
        return false;
    }
    s.total_soft_weight = 0;
    s.unit_clause_count = 0;
    if (pool_size < pool_capacity || !s.clause_lit_pool) {
        lit *exact = (lit *)realloc(s.clause_lit_pool, (pool_size ? pool_size : 1) * sizeof(lit));
        if (exact) s.clause_lit_pool = exact;
        if (!s.clause_lit_pool) {
            s.free_memory();
            text = "out of memory";
            return false;
        }
    }
    size_t offset = 0;
    for (int c = 0; c < s.num_clauses; ++c) {
        s.clause_lit[c] = s.clause_lit_pool + offset;
        offset += (size_t)s.clause_lit_count[c] + 1;
        if (s.clause_hard[c]) s.org_clause_weight[c] = top;
        else s.total_soft_weight += s.org_clause_weight[c];
        if (s.clause_lit_count[c] == 1) s.unit_clause[s.unit_clause_count++] = s.clause_lit[c][0];
    }

    if (!fill_occurrence_lists(s, pool_size - (size_t)s.num_clauses, text)) {
        s.free_memory();
        return false;
    }
    if (!s.build_neighbor_relation()) {
        s.free_memory();
        text = "out of memory";
        return false;
    }
    s.best_soln_feasible = 0;
    s.opt_unsat_weight = s.total_soft_weight + 1;
    return true;
}

// ---------------------------------------------------------------- instance reader

// Reads the solver's own format from in into s. On a fault it returns false with err set.
bool read_native(Kestrum &s, Byte_source &in, const char *filename, long long file_size, Read_error &err) {
    err.file = filename;
    // A failed read looks like the end of the input to the parser: it outranks its verdict.
    auto fail = [&](long long line, const std::string &text) {
        err.line = in.failed ? 0 : line;
        err.text = in.failed ? "cannot read: " + in.reader->error_text : text;
        s.free_memory();
        return false;
    };

    // Preamble: everything up to the first line that begins with 'p'.
    for (;;) {
        int ch = in.peek();
        if (ch < 0) return fail(0, "no header line (a line beginning with p) before the end of the file");
        if (ch == 'p') break;
        in.skip_line();
    }

    // Header: two words, then the variable count, the clause count and the top weight.
    long long header_line = in.line;
    for (int w = 0; w < 2; ++w) {
        in.skip_blanks();
        int ch = in.peek();
        if (ch < 0 || ch == '\n') return fail(header_line, "header has fewer than five fields");
        while ((ch = in.peek()) >= 0 && ch != '\n' && !Byte_source::blank(ch)) ++in.p;
    }
    long long header_value[3];
    const char *header_name[3] = {"variable count", "clause count", "top weight"};
    std::string text;
    for (int f = 0; f < 3; ++f) {
        int r = read_integer(in, header_value[f], text);
        if (r == TOKEN_NONE) return fail(header_line, "header has fewer than five fields");
        if (r == TOKEN_NOT_INTEGER)
            return fail(header_line, std::string(header_name[f]) + " \"" + text + "\" is not an integer");
        if (r == TOKEN_OK) text = std::to_string(header_value[f]);
        if (r == TOKEN_TOO_LARGE || (f < 2 && header_value[f] > INT_MAX - 10))
            return fail(header_line, std::string(header_name[f]) + " " + text + " is too large");
        if (f < 2 && header_value[f] < 0)
            return fail(header_line, std::string("negative ") + header_name[f] + " " + text);
    }
    if (header_value[2] < 1) return fail(header_line, "top weight " + std::to_string(header_value[2]) + " below 1");
    in.skip_line();
    const int num_vars = (int)header_value[0], num_clauses = (int)header_value[1];
    const long long top = header_value[2];
    // A clause line takes at least 8 bytes ("1 1 1 0" and its newline), so a small file cannot
    // hold a huge declared clause count; refuse before sizing arrays for it.
    if (file_size >= 0 && (long long)num_clauses > (file_size + 1) / 8)
        return fail(header_line, "header declares " + std::to_string(num_clauses) + " clauses, more than the file can hold");

    // Unused variables are legal, so the file cannot bound the variable count; the memory can.
    // Refusing here keeps a few-byte header from making the reader touch gigabytes.
    if (kestrum_bytes_needed(num_vars, num_clauses) > s.memory_limit)
        return fail(header_line, "variable count " + std::to_string(num_vars) + " and clause count " +
                                     std::to_string(num_clauses) + " need more memory than is available");
    Instance_builder builder(s);
    if (!builder.reserve(num_clauses)) return fail(0, "out of memory");

    int c = 0;
    long long value, last_clause_line = header_line, total_soft_weight = 0, max_cost = 0;
    std::vector<int> temp_lit;
    for (;;) {
        int ch = in.peek();
        if (ch < 0) break;
        if (ch == 'c') {
            in.skip_line();
            continue;
        }
        in.skip_blanks();
        ch = in.peek();
        if (ch < 0) break;
        if (ch == '\n') {
            in.skip_line();
            continue;
        }
        long long line = last_clause_line = in.line;
        if (c >= num_clauses)
            return fail(line, "more clause lines than the header declares (" + std::to_string(num_clauses) + ")");

        int r = read_integer(in, value, text);
        if (r == TOKEN_NOT_INTEGER) return fail(line, "weight \"" + text + "\" is not an integer");
        if (r == TOKEN_TOO_LARGE) return fail(line, "weight " + text + " outside the 64-bit range");
        if (value < 0) return fail(line, "negative weight " + std::to_string(value));
        const long long w = value;
        const bool hard = w == top;
        if (!hard) {
            if (w > LLONG_MAX - 1 - total_soft_weight) return fail(line, "soft weights sum beyond the 64-bit range");
            total_soft_weight += w;
        }

        r = read_integer(in, value, text);
        if (r == TOKEN_NONE) return fail(line, "line ends before the threshold");
        if (r == TOKEN_NOT_INTEGER) return fail(line, "threshold \"" + text + "\" is not an integer");
        if (r == TOKEN_TOO_LARGE || value > INT_MAX || value < 1) {
            if (r == TOKEN_OK) text = std::to_string(value);
            if (r == TOKEN_OK && value < 1) return fail(line, "threshold " + text + " below 1");
            return fail(line, "threshold " + text + " outside the 32-bit range");
        }
        const int k = (int)value;
        if (!hard) {
            // Every cost the search computes is at most the sum of k * ceil(w / k) over the soft
            // clauses; keeping that inside 64 bits keeps every cost exact.
            long long unit = w / k + (w % k != 0);
            if (unit > (LLONG_MAX - max_cost) / k) return fail(line, "largest possible cost beyond the 64-bit range");
            max_cost += k * unit;
        }

        temp_lit.clear();
        for (;;) {
            r = read_integer(in, value, text);
            if (r == TOKEN_NONE) return fail(line, "no terminating 0");
            if (r == TOKEN_NOT_INTEGER) return fail(line, "literal \"" + text + "\" is not an integer");
            if (r == TOKEN_OK && value == 0) break;
            if (r == TOKEN_TOO_LARGE || value > num_vars || value < -(long long)num_vars) {
                if (r == TOKEN_OK) text = std::to_string(value);
                return fail(line, "literal " + text + " outside 1.." + std::to_string(num_vars));
            }
            temp_lit.push_back((int)value);
        }
        if (temp_lit.empty()) return fail(line, "clause has no literals and can never be satisfied");
        in.skip_line();
        if (!builder.clause(hard, w, k, temp_lit.data(), temp_lit.size(), text)) return fail(line, text);
        ++c;
    }
    if (in.failed) return fail(0, "");
    if (c < num_clauses)
        return fail(last_clause_line, "file ends after " + std::to_string(c) + " clause lines, the header declares " +
                                          std::to_string(num_clauses));
    std::vector<int>().swap(temp_lit);
    if (!builder.finish(num_vars, top, text)) return fail(0, text);
    return true;
}

bool read_native_file(Kestrum &s, const char *filename, Read_error &err, bool &cannot_open) {
    cannot_open = false;
    err = Read_error{filename, 0, ""};
    int fd = open(filename, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0) close(fd);
        cannot_open = true;
        err.text = "cannot open";
        return false;
    }
    Fd_block_reader reader(fd);
    Byte_source in;
    if (!in.open(&reader, s.read_block_size)) {
        err.text = "out of memory reading the instance";
        return false;
    }
    return read_native(s, in, filename, S_ISREG(st.st_mode) ? (long long)st.st_size : -1, err);
}

// Reads the instance. On any fault it returns false with error_message and error_status set
// (255 for a file that cannot be opened, 1 otherwise); the caller prints and exits.
bool Kestrum::build_instance(const char *filename) {
    Read_error err;
    bool cannot_open;
    if (read_native_file(*this, filename, err, cannot_open)) return true;
    if (cannot_open) {
        error_message = std::string("c the input filename ") + filename +
                        " is invalid, please input the correct filename.";
        error_status = 255;
        return false;
    }
    return fail(filename, err.line, err.text);
}

// Neighbour entries that may be stored, a few MB plus a few per literal occurrence, beyond which
// the variables with the longest lists store none: the lists grow with the squared clause
// lengths, the instance only with their sum.
const long long NEIGHBOR_BUDGET_BASE = 1LL << 20;
const long long NEIGHBOR_BUDGET_PER_LITERAL = 4;

// The arrays of the pushes without stored lists, and each occurrence's position as read: the
// clause lists are still in file order here.
bool Kestrum::start_neighbors_on_the_fly(long long occurrences) {
    size_t nv = (size_t)num_vars + 10;
    if (!kestrum_alloc(var_lit_position, (size_t)occurrences + (size_t)num_vars + 1) ||
        !kestrum_alloc(raised_vars, nv) || !kestrum_alloc(already_in_raised_vars, nv) ||
        !kestrum_alloc(pending_vars, nv) || !kestrum_alloc(already_in_pending_vars, nv) ||
        !kestrum_alloc(temp_neighbor_push, nv))
        return false;
    neighbors_on_the_fly = true;
    raised_vars_count = pending_vars_count = 0;
    for (size_t v = 0; v < nv; ++v) already_in_raised_vars[v] = already_in_pending_vars[v] = 0;
    // temp_neighbor counts each variable's occurrences met so far.
    for (int v = 1; v <= num_vars; ++v) temp_neighbor[v] = 0;
    for (int c = 0; c < num_clauses; ++c)
        for (int j = 0; j < clause_lit_count[c]; ++j) {
            int v = clause_lit[c][j].var_num;
            var_lit_position[var_lit[v] - var_lit_pool + temp_neighbor[v]++] = j;
        }
    return true;
}

// All lists share one block, reserved at their bound and filled as the search reaches them.
bool Kestrum::build_neighbor_relation() {
    long long occurrences = 0, bound_sum = 0;
    for (int c = 0; c < num_clauses; ++c) occurrences += clause_lit_count[c];
    long long budget = NEIGHBOR_BUDGET_BASE + NEIGHBOR_BUDGET_PER_LITERAL * occurrences;
    if (neighbor_budget >= 0) budget = neighbor_budget;
    for (int c = 0; c < num_clauses && bound_sum <= budget; ++c) {
        long long length = clause_lit_count[c];
        bound_sum += length * (length - 1);
    }
    // bound_sum, the sum of the bounds without the discount for repeats, is at least their
    // exact sum: when it fits the budget every variable is listed, and the bounds one by one,
    // a read of a clause per occurrence, are not needed.
    const bool all_listed = bound_sum <= budget;
    // score is not in use yet; it holds each variable's bound on its list length meanwhile.
    long long *bound = score, total_bound = bound_sum, max_bound = LLONG_MAX;
    if (!all_listed) {
        total_bound = max_bound = 0;
        for (int v = 1; v <= num_vars; ++v) {
            bound[v] = 0;
            for (int i = 0; i < var_lit_count[v]; ++i)
                if (i == 0 || var_lit[v][i].clause_num != var_lit[v][i - 1].clause_num)
                    bound[v] += clause_lit_count[var_lit[v][i].clause_num] - 1;
            total_bound += bound[v];
            if (bound[v] > max_bound) max_bound = bound[v];
        }
    }
    long long longest_listed = max_bound;
    if (total_bound > budget) {
        // The largest cut-off whose listed variables stay within the budget.
        long long lo = 0, hi = max_bound;
        while (lo < hi) {
            long long mid = lo + (hi - lo + 1) / 2, sum = 0;
            for (int v = 1; v <= num_vars; ++v)
                if (bound[v] <= mid) sum += bound[v];
            if (sum <= budget) lo = mid;
            else hi = mid - 1;
        }
        longest_listed = lo;
        if (!start_neighbors_on_the_fly(occurrences)) return false;
    }

    // The bound of the listed variables, reserved at once: the lists are built one at a time
    // during the search, each within its bound, so the block never grows there, and pages beyond
    // what the built lists use are never touched.
    long long listed_bound = bound_sum;
    if (!all_listed) {
        listed_bound = 0;
        for (int v = 1; v <= num_vars; ++v)
            if (bound[v] <= longest_listed) listed_bound += bound[v];
    }
    size_t pool_capacity = 0;
    var_neighbor_pool_size = 0;
    if (!grow_pool(var_neighbor_pool, pool_capacity, (size_t)(listed_bound > 0 ? listed_bound : 1), memory_limit)) {
        // Without room for the lists no variable stores one; the pushes are the same on the fly.
        if (!var_neighbor_pool && !kestrum_alloc(var_neighbor_pool, 1)) return false;
        longest_listed = -1;
        listed_bound = 0;
        if (!neighbors_on_the_fly && !start_neighbors_on_the_fly(occurrences)) return false;
    }
    if (longest_listed >= 0) {
        size_t slots = (size_t)occurrences + (size_t)num_clauses;
        if (!kestrum_alloc(org_clause_var, slots)) return false;
        for (size_t i = 0; i < slots; ++i) org_clause_var[i] = clause_lit_pool[i].var_num;
    }
    for (int v = 1; v <= num_vars; ++v) {
        neighbor_flag[v] = 0;
        var_neighbor[v] = var_neighbor_pool;
        bool listed = longest_listed >= 0 && (all_listed || bound[v] <= longest_listed);
        var_neighbor_count[v] = listed ? NEIGHBOR_LIST_UNBUILT : -1;
    }
    return true;
}

// The list as the set-up once built it for every variable: v's clauses in file order, each walked
// in its order as read, every variable other than v at its first encounter. The list fits its
// bound, which the pool holds in reserve for each variable listed and not yet built.
void Kestrum::build_neighbor_list(int v) {
    int *list = var_neighbor_pool + var_neighbor_pool_size;
    int count = 0;
    neighbor_flag[v] = 1;
    const lit *occ = var_lit[v];
    for (int i = 0; i < var_lit_count[v]; ++i) {
        // A repeat of v in the clause before adds no neighbour; skipping it keeps a much
        // repeated literal from costing its square.
        int c = occ[i].clause_num;
        if (i > 0 && occ[i - 1].clause_num == c) continue;
        for (const int *p = org_clause_var + (clause_lit[c] - clause_lit_pool); *p; ++p)
            if (neighbor_flag[*p] != 1) {
                neighbor_flag[*p] = 1;
                list[count++] = *p;
            }
    }
    neighbor_flag[v] = 0;
    for (int i = 0; i < count; ++i) neighbor_flag[list[i]] = 0;
    var_neighbor[v] = list;
    var_neighbor_count[v] = count;
    var_neighbor_pool_size += count;
}

const int *Kestrum::neighbor_list(int v) {
    if (var_neighbor_count[v] == NEIGHBOR_LIST_UNBUILT) build_neighbor_list(v);
    return var_neighbor[v];
}
