// The instance's memory: the solver record's arrays, allocated and freed from the one table of
// them; the builder that collects a reader's clauses; the occurrence lists and the neighbour lists.
#include "instance.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <type_traits>

#include "io.h"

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
long long kestrum_bytes_needed(long long nv, long long nc) {
    const long long per_var = entry_bytes(VAR_ARRAY) + (long long)sizeof(Occurrence);
    const long long per_clause = entry_bytes(CLAUSE_ARRAY) + entry_bytes(READ_ARRAY) + 2 * (long long)sizeof(Lit_entry) + (long long)sizeof(Occurrence);
    return nv * per_var + nc * per_clause;
}

Kestrum::Kestrum()
    : stop_request(0), out(&std::cout), num_vars(0), num_clauses(0), score_drops_noted(false), sweep_scan_stack(SWEEP_SCAN_STACK), flip_journal_count(0),
      local_journal_start(0), best_journal_start(0), local_copy_all(true), best_copy_all(true), prefetch_records(false),
      var_neighbor_pool_size(0), neighbors_on_the_fly(false), raised_vars_count(0), pending_vars_count(0),
      neighbor_budget(-1), neighbor_second_flip_vars(NEIGHBOR_SECOND_FLIP_VARS), unflipped_listed_count(-1), error_status(0), memory_limit(kestrum_memory_limit()),
      read_block_size(Byte_source::DEFAULT_BLOCK), print_weight_warning(true) {
#define X(name, type, dim)                                                               \
    static_assert(std::is_same<decltype(name), type *>::value, "table type of " #name); \
    name = nullptr;
    KESTRUM_ARRAYS(X)
#undef X
    bind_clause_fields();
    rand_state.seed(1);
    start_timing();
}

Kestrum::~Kestrum() { free_memory(); }

// Types aligned beyond malloc's guarantee (the cache-line records) come from aligned_alloc.
template <class T> static bool kestrum_alloc(T *&p, size_t n) {
    p = (T *)(alignof(T) > alignof(max_align_t) ? aligned_alloc(alignof(T), n * sizeof(T)) : malloc(n * sizeof(T)));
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

// The arrays of the instance's counts but the clauses as read, which Instance_builder grows and
// hands over; best_soln is cleared so that a run without a feasible assignment still writes
// defined values.
bool Kestrum::allocate_memory() {
    const size_t nv = (size_t)num_vars + 10, nc = (size_t)num_clauses + 10;
    bool ok = true;
#define X(name, type, dim) \
    if (dim == VAR_ARRAY || dim == CLAUSE_ARRAY) ok = ok && kestrum_alloc(name, dim == VAR_ARRAY ? nv : nc);
    KESTRUM_ARRAYS(X)
#undef X
    if (!ok) return false;
    memset(best_soln, 0, nv * sizeof(int));
    bind_clause_fields();
    return true;
}

// Points the per-clause field views at their field in the search's records, and the soft
// clauses' stacks into the blocks they share with the hard ones' (null without them).
void Kestrum::bind_clause_fields() {
    int hard = 0;
    if (hardunsat_stack)
        for (int c = 0; c < num_clauses; ++c) hard += clause_hard[c] != 0;
    softunsat_stack = hardunsat_stack ? hardunsat_stack + hard + 5 : nullptr;
    soft_large_weight_clauses = large_weight_clauses ? large_weight_clauses + hard + 5 : nullptr;
    Search_clause *r = search_clause;
    clause_weight.bind(r, offsetof(Search_clause, clause_weight));
    weight_step.bind(r, offsetof(Search_clause, weight_step));
    unit_weight.bind(r, offsetof(Search_clause, unit_weight));
    org_unit_weight.bind(r, offsetof(Search_clause, org_unit_weight));
    sat_count.bind(r, offsetof(Search_clause, sat_count));
    sat_var_xor.bind(r, offsetof(Search_clause, sat_var_xor));
    index_in_hardunsat_stack.bind(r, offsetof(Search_clause, index_in_unsat_stack));
    index_in_softunsat_stack.bind(r, offsetof(Search_clause, index_in_unsat_stack));
    soft_capped.bind(r, offsetof(Search_clause, soft_capped));
    already_in_soft_large_weight_stack.bind(r, offsetof(Search_clause, already_in_soft_large_weight_stack));
}

void Kestrum::free_memory() {
#define X(name, type, dim) \
    free(name);            \
    name = nullptr;
    KESTRUM_ARRAYS(X)
#undef X
    bind_clause_fields();
    var_neighbor_pool_size = 0;
    neighbors_on_the_fly = false;
    unflipped_listed_count = -1;
    raised_vars_count = pending_vars_count = 0;
}

// ---------------------------------------------------------------- instance builder

// Grows an array to n entries; on failure it keeps its entries and its size.
template <class T> static bool resize(T *&p, size_t n) {
    T *q = (T *)realloc(p, n * sizeof(T));
    if (q) p = q;
    return q != nullptr;
}

bool Instance_builder::reserve(long long clauses) {
    if ((size_t)clauses <= clause_capacity) return true;
    size_t n = (size_t)clauses;
    bool ok = true;
#define X(name, type, dim) \
    if (dim == READ_ARRAY) ok = resize(s.name, n) && ok;
    KESTRUM_ARRAYS(X)
#undef X
    if (!ok) return false;
    clause_capacity = n;
    return true;
}

bool Instance_builder::declare(long long vars, long long clauses, std::string &text, bool &refused) {
    // Unused variables are legal, so a file cannot bound the variable count; the memory can.
    // Refusing here keeps a few-byte header from making the reader touch gigabytes.
    refused = kestrum_bytes_needed(vars, clauses) > s.memory_limit;
    if (refused) {
        text = "variable count " + std::to_string(vars) + " and clause count " + std::to_string(clauses) +
               " need more memory than is available";
        return false;
    }
    if (reserve(clauses)) return true;
    text = "out of memory";
    return false;
}

bool Instance_builder::make_room(size_t n, std::string &text) {
    if (clause_count >= (long long)MAX_LISTED_CLAUSES) {
        text = "more than " + std::to_string(MAX_LISTED_CLAUSES) + " clauses, beyond the solver's limit";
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
    room_limit = (long long)clause_capacity < (long long)MAX_LISTED_CLAUSES ? (long long)clause_capacity
                                                                              : (long long)MAX_LISTED_CLAUSES;
    return true;
}

// Appends a clause for which there is room.
inline void Instance_builder::append(bool is_hard, long long w, int k, const int *lits, size_t n) {
    int c = (int)clause_count++;
    Lit_entry *p = s.clause_lit_pool + pool_size;
    for (size_t i = 0; i < n; ++i, ++p) {
        int l = lits[i];
        *p = Lit_entry::of(l < 0 ? -l : l, l > 0);
    }
    p->code = 0;
    pool_size += n + 1;
    s.org_clause_weight[c] = w;
    s.clause_true_lit_thres[c] = k;
    s.clause_lit_count[c] = (int)n;
    s.clause_hard[c] = is_hard;
    if (k > max_threshold) max_threshold = k;
}

bool Instance_builder::clause_after_room(bool is_hard, long long w, int k, const int *lits, size_t n,
                                         std::string &text) {
    if (!make_room(n, text)) return false;
    append(is_hard, w, k, lits, n);
    return true;
}

bool Instance_builder::clause(bool is_hard, long long w, int k, const int *lits, size_t n, std::string &text) {
    // Most clauses fit in what is reserved. The limits, the growth and their messages are a tail
    // call away, so that this path keeps no frame; clause_count < room_limit means that there is
    // room and no limit is reached.
    if (clause_count >= room_limit || n > (size_t)INT_MAX - 1 || pool_size + n + 1 > pool_capacity)
        return clause_after_room(is_hard, w, k, lits, n, text);
    append(is_hard, w, k, lits, n);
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
// in order as it stands. Either way a bucket spans at most BUCKET_VARIABLES variables, so an
// occurrence's variable is kept until the ordering as a 2-byte offset from the bucket's base.
const int BUCKET_VARIABLES = 1 << 16;
static bool fill_occurrence_lists(Kestrum &s, size_t occurrences, std::string &text) {
    const int n = s.num_vars;
    const Lit_entry *const pool_end = s.clause_lit_pool + occurrences + (size_t)s.num_clauses;
    text = "out of memory";
    if (!kestrum_alloc(s.var_lit_pool, occurrences + (size_t)n + 1)) return false;
    for (int v = 1; v <= n; ++v) s.var_repeated[v] = 0;
    if (n == 0) return true;
    // Bucket b holds the variables first_var[b] .. first_var[b + 1] - 1; cursor[b] is where its
    // next occurrence goes.
    int *first_var = (int *)malloc(((size_t)n + 2) * sizeof(int));
    Occurrence **cursor = (Occurrence **)malloc(((size_t)n + 1) * sizeof(Occurrence *));
    size_t *bucket_size = (size_t *)calloc((size_t)n + 1, sizeof(size_t));
    // An occurrence does not hold its variable: until the lists are ordered, entry_offset[i] is
    // the variable of var_lit_pool[i] less its bucket's base.
    const size_t slots = occurrences + (size_t)n + 1;
    uint16_t *entry_offset = (uint16_t *)malloc(slots * sizeof(uint16_t));
    Occurrence *sorted = nullptr;
    // Where the pushes without stored lists will be wanted, each occurrence's position in its
    // clause as read travels with it through this pass, which meets the clauses in that order.
    int *position = nullptr, *sorted_position = nullptr;
    if (n >= s.neighbor_second_flip_vars && kestrum_alloc(s.var_lit_position, slots)) position = s.var_lit_position;
    auto done = [&](bool ok) {
        free(sorted), free(sorted_position), free(entry_offset), free(bucket_size), free(first_var), free(cursor);
        return ok;
    };
    if (!first_var || !cursor || !bucket_size || !entry_offset) return done(false);
    prefault_written(s.var_lit_pool, slots * sizeof(Occurrence));
    prefault_written(entry_offset, slots * sizeof(uint16_t));
    if (position) prefault_written(position, slots * sizeof(int));
    // Counts one more occurrence of v; false, with the message, past the lists' 32-bit length.
    auto count_one = [&](int v) {
        if (s.var_lit_count[v]++ < INT_MAX - 1) return true;
        text = "variable " + std::to_string(v) + " occurs too often";
        return false;
    };

    int shift = 0;
    while (shift < 16 && ((size_t)2 << shift) * occurrences <= OCCURRENCE_BUCKET * (size_t)n) ++shift;
    int buckets = 0;
    size_t largest = 0;
    if (shift > 0) {
        // Buckets by shift are numbered from variable 0, which belongs to none.
        buckets = (n >> shift) + 1;
        for (const Lit_entry *p = s.clause_lit_pool; p < pool_end; ++p)
            if (p->var_num()) ++bucket_size[p->var_num() >> shift];
        for (int b = 0; b < buckets; ++b)
            if (bucket_size[b] > largest) largest = bucket_size[b];
        if (largest > 4 * OCCURRENCE_BUCKET) shift = 0, buckets = 0;
    }
    if (shift > 0) {
        Occurrence *span = s.var_lit_pool;
        for (int b = 0; b < buckets; ++b) {
            first_var[b] = b == 0 ? 1 : b << shift;
            cursor[b] = span;
            int hi = b + 1 < buckets ? (b + 1) << shift : n + 1;
            span += bucket_size[b] + (size_t)(hi - first_var[b]);
        }
    } else {
        for (int v = 1; v <= n; ++v) s.var_lit_count[v] = 0;
        for (const Lit_entry *p = s.clause_lit_pool; p < pool_end; ++p)
            if (p->var_num() && !count_one(p->var_num())) return done(false);
        // temp_neighbor, unused until the neighbour lists, holds each variable's bucket.
        int *bucket_of = s.temp_neighbor;
        size_t count = 0;
        Occurrence *span = s.var_lit_pool;
        for (int v = 1; v <= n; ++v) {
            if (v == 1 || count + (size_t)s.var_lit_count[v] > OCCURRENCE_BUCKET ||
                v - first_var[buckets - 1] == BUCKET_VARIABLES) {
                first_var[buckets] = v;
                cursor[buckets++] = span;
                count = 0;
            }
            count += (size_t)s.var_lit_count[v];
            bucket_size[buckets - 1] = count;
            bucket_of[v] = buckets - 1;
            span += (size_t)s.var_lit_count[v] + 1;
        }
    }
    first_var[buckets] = n + 1;
    // A bucket of several variables is ordered into a buffer laid out as its span, terminators
    // included, then copied back.
    size_t widest = 1;
    for (int b = 0; b < buckets; ++b) {
        size_t width = bucket_size[b] + (size_t)(first_var[b + 1] - first_var[b]);
        if (first_var[b + 1] - first_var[b] > 1 && width > widest) widest = width;
    }
    sorted = (Occurrence *)malloc(widest * sizeof(Occurrence));
    if (!sorted) return done(false);
    if (position && !(sorted_position = (int *)malloc(widest * sizeof(int)))) {
        free(s.var_lit_position);
        s.var_lit_position = position = nullptr;
    }
    Occurrence *const pool = s.var_lit_pool;
    auto put = [&](Occurrence *&at, int c, const Lit_entry &e, int base, int j) {
        entry_offset[at - pool] = (uint16_t)(e.var_num() - base);
        if (position) position[at - pool] = j;
        *at++ = Occurrence::of(c, e.sense());
    };
    // The clause lists lie in clause order in their pool, each ended by a zero code.
    int c = 0;
    const Lit_entry *clause_start = s.clause_lit_pool;
    if (shift > 0) {
        const int low = (1 << shift) - 1;
        for (const Lit_entry *p = s.clause_lit_pool; p < pool_end; ++p)
            if (p->code) put(cursor[p->var_num() >> shift], c, *p, p->var_num() & ~low, (int)(p - clause_start));
            else ++c, clause_start = p + 1;
    } else {
        const int *bucket_of = s.temp_neighbor;
        for (const Lit_entry *p = s.clause_lit_pool; p < pool_end; ++p)
            if (p->code) {
                int b = bucket_of[p->var_num()];
                put(cursor[b], c, *p, first_var[b], (int)(p - clause_start));
            } else {
                ++c, clause_start = p + 1;
            }
    }

    for (int b = 0; b < buckets; ++b) {
        int lo = first_var[b], hi = first_var[b + 1];
        size_t count = bucket_size[b];
        Occurrence *span = cursor[b] - count;
        const uint16_t *span_offset = entry_offset + (span - pool);
        const int base = shift > 0 ? b << shift : lo;
        if (shift > 0) {
            for (int v = lo; v < hi; ++v) s.var_lit_count[v] = 0;
            for (size_t i = 0; i < count; ++i)
                if (!count_one(base + span_offset[i])) return done(false);
        }
        Occurrence *list = span;
        for (int v = lo; v < hi; ++v) {
            s.var_lit[v] = list;
            list += s.var_lit_count[v] + 1;
        }
        // Each list is in clause order, so a repeat within one clause is adjacent.
        if (hi - lo > 1) {
            for (int v = lo; v < hi; ++v) s.var_lit_count[v] = 0;
            for (size_t i = 0; i < count; ++i) {
                int v = base + span_offset[i];
                Occurrence *l = sorted + (s.var_lit[v] - span);
                int k = s.var_lit_count[v]++;
                if (k > 0 && l[k - 1].clause_num() == span[i].clause_num()) s.var_repeated[v] = 1;
                l[k] = span[i];
                if (position) sorted_position[(l - sorted) + k] = position[(span - pool) + i];
            }
            for (int v = lo; v < hi; ++v) sorted[s.var_lit[v] - span + s.var_lit_count[v]] = Occurrence::end();
            memcpy(span, sorted, (size_t)(list - span) * sizeof(Occurrence));
            if (position) memcpy(position + (span - pool), sorted_position, (size_t)(list - span) * sizeof(int));
        } else {
            Occurrence *l = s.var_lit[lo];
            for (int i = 1; i < s.var_lit_count[lo] && !s.var_repeated[lo]; ++i)
                if (l[i].clause_num() == l[i - 1].clause_num()) s.var_repeated[lo] = 1;
            l[s.var_lit_count[lo]] = Occurrence::end();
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
    // The arrays of the clauses as read get the spare entries every per-clause array has.
    if (!reserve(clause_count + 10)) {
        s.free_memory();
        text = "out of memory";
        return false;
    }
    if (!s.allocate_memory()) {
        s.free_memory();
        text = "out of memory sizing the arrays for " + std::to_string(s.num_vars) + " variables and " +
               std::to_string(s.num_clauses) + " clauses";
        return false;
    }
    s.total_soft_weight = 0;
    s.unit_clause_count = 0;
    if (pool_size < pool_capacity || !s.clause_lit_pool) {
        Lit_entry *exact = (Lit_entry *)realloc(s.clause_lit_pool, (pool_size ? pool_size : 1) * sizeof(Lit_entry));
        if (exact) s.clause_lit_pool = exact;
        if (!s.clause_lit_pool) {
            s.free_memory();
            text = "out of memory";
            return false;
        }
    }
    prefault_written(s.clause_lit, (size_t)s.num_clauses * sizeof(Lit_entry *));
    Lit_entry *list = s.clause_lit_pool;
    long long soft_sum = 0;
    int units = 0;
    for (int c = 0; c < s.num_clauses; ++c) {
        s.clause_lit[c] = list;
        if (s.clause_hard[c]) s.org_clause_weight[c] = top;
        else soft_sum += s.org_clause_weight[c];
        if (s.clause_lit_count[c] == 1) s.unit_clause[units++] = lit{c, list[0].var_num(), list[0].sense()};
        list += s.clause_lit_count[c] + 1;
    }
    s.total_soft_weight = soft_sum;
    s.unit_clause_count = units;
    const std::string stopped = "stopped while building the instance";
    if (check && check->ask((long long)s.num_clauses + s.num_vars)) {
        s.free_memory();
        text = stopped;
        return false;
    }

    if (!fill_occurrence_lists(s, pool_size - (size_t)s.num_clauses, text)) {
        s.free_memory();
        return false;
    }
    if ((check && check->ask((long long)pool_size)) || !s.build_neighbor_relation(check)) {
        s.free_memory();
        text = check && check->said_stop ? stopped : "out of memory";
        return false;
    }
    s.best_soln_feasible = 0;
    s.opt_unsat_weight = s.total_soft_weight + 1;
    return true;
}


// Neighbour entries that may be stored, a few MB plus a few per literal occurrence, beyond which
// the variables with the longest lists store none: the lists grow with the squared clause
// lengths, the instance only with their sum.
const long long NEIGHBOR_BUDGET_BASE = 1LL << 20;
const long long NEIGHBOR_BUDGET_PER_LITERAL = 4;

// Address space still free under the limit (ulimit -v): the limit less the process's size as the
// kernel counts it; LLONG_MAX without a limit or without /proc.
static long long address_space_left() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return LLONG_MAX;
    char text[128];
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LLONG_MAX;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return LLONG_MAX;
    text[n] = 0;
    long long pages = atoll(text), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return LLONG_MAX;
    return (long long)rl.rlim_cur - pages * page;
}

// Whether the decimation's arrays, which the search takes after the set-up, still fit, with its
// position index of the long clauses and a margin for what a program allocates besides. Asked of
// the kernel, not by a trial allocation, which would change how the allocator serves the
// allocations after it.
static bool room_for_decimation(const Kestrum &s, long long occurrences) {
    const long long nv = s.num_vars, nc = s.num_clauses;
    long long bytes = (nv + 10) * decimation_entry_bytes(VAR_ARRAY) + (nc + 10) * decimation_entry_bytes(CLAUSE_ARRAY);
    long long positions = 0;
    for (int c = 0; c < s.num_clauses; ++c)
        if (s.clause_lit_count[c] > DECIMATION_LONG_CLAUSE) positions += s.clause_lit_count[c];
    if (positions > 0)
        bytes += occurrences * (long long)sizeof(int) + positions * (long long)sizeof(long long) +
                 (nv + 2) * (3 * (long long)sizeof(long long) + (long long)sizeof(int));
    return bytes + bytes / 8 + (4 << 20) <= address_space_left();
}

// The arrays of the pushes without stored lists, and each occurrence's position as read: the
// clause lists are still in file order here. False, with none of them kept, when they do not fit.
bool Kestrum::start_neighbors_on_the_fly(long long occurrences) {
    size_t nv = (size_t)num_vars + 10;
    // The occurrence build may have kept the positions already.
    const bool positions_kept = var_lit_position != nullptr;
    bool ok = positions_kept || kestrum_alloc(var_lit_position, (size_t)occurrences + (size_t)num_vars + 1);
#define X(name, type, dim) \
    if (dim == FLY_ARRAY) ok = ok && kestrum_alloc(name, nv);
    KESTRUM_ARRAYS(X)
#undef X
    if (!ok) {
        stop_neighbors_on_the_fly();
        return false;
    }
    neighbors_on_the_fly = true;
    raised_vars_count = pending_vars_count = 0;
    for (size_t v = 0; v < nv; ++v) already_in_raised_vars[v] = already_in_pending_vars[v] = 0;
    if (positions_kept) return true;
    // temp_neighbor counts each variable's occurrences met so far.
    for (int v = 1; v <= num_vars; ++v) temp_neighbor[v] = 0;
    for (int c = 0; c < num_clauses; ++c)
        for (int j = 0; j < clause_lit_count[c]; ++j) {
            int v = clause_lit[c][j].var_num();
            var_lit_position[var_lit[v] - var_lit_pool + temp_neighbor[v]++] = j;
        }
    return true;
}

void Kestrum::stop_neighbors_on_the_fly() {
    free(var_lit_position);
    var_lit_position = nullptr;
#define X(name, type, dim) \
    if (dim == FLY_ARRAY) free(name), name = nullptr;
    KESTRUM_ARRAYS(X)
#undef X
    neighbors_on_the_fly = false;
}

// Clauses of at most this many literals keep their order as read in one byte, 2 bits a position.
const int READ_ORDER_CLAUSE = 4;  // the decoders below are written for 2, 3 and 4

// The position of each of the n codes of l among them in ascending order, equal codes in list
// order: the same literals give the same sorted sequence whatever their order in l. n is a
// constant, so the comparisons unroll without a branch.
template <int n> static void code_ranks(const Lit_entry *l, int *rank) {
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int j = 0; j < n; ++j)
            if (j != i) r += j < i ? l[j].code <= l[i].code : l[j].code < l[i].code;
        rank[i] = r;
    }
}

// The order byte of a clause list l of n literals as read: position i holds the rank of literal i.
template <int n> static unsigned char read_order_of(const Lit_entry *l) {
    int rank[n];
    code_ranks<n>(l, rank);
    unsigned order = 0;
    for (int i = 0; i < n; ++i) order |= (unsigned)rank[i] << (2 * i);
    return (unsigned char)order;
}
static unsigned char read_order_of(const Lit_entry *l, int n) {
    switch (n) {
    case 2: return read_order_of<2>(l);
    case 3: return read_order_of<3>(l);
    case 4: return read_order_of<4>(l);
    default: return 0;
    }
}

// The variables of a clause as read, ended by 0, from its n literals l in any order and its order
// byte: equal codes are the same literal, so which of them lands where does not matter.
template <int n> static void variables_as_read(const Lit_entry *l, unsigned order, int *vars) {
    int rank[n], sorted[n];
    code_ranks<n>(l, rank);
    for (int j = 0; j < n; ++j) sorted[rank[j]] = l[j].var_num();
    for (int i = 0; i < n; ++i) vars[i] = sorted[order >> (2 * i) & 3];
    vars[n] = 0;
}
static void variables_as_read(const Lit_entry *l, int n, unsigned order, int *vars) {
    switch (n) {
    case 2: return variables_as_read<2>(l, order, vars);
    case 3: return variables_as_read<3>(l, order, vars);
    case 4: return variables_as_read<4>(l, order, vars);
    default: vars[0] = n == 1 ? l[0].var_num() : 0, vars[1] = 0;
    }
}

// All lists share one block, reserved at their bound and filled as the search reaches them.
bool Kestrum::build_neighbor_relation(Build_check *check) {
    long long occurrences = 0, bound_sum = 0;
    bool some_long = false;
    for (int c = 0; c < num_clauses; ++c) {
        occurrences += clause_lit_count[c];
        some_long |= clause_lit_count[c] > READ_ORDER_CLAUSE;
    }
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
                if (i == 0 || var_lit[v][i].clause_num() != var_lit[v][i - 1].clause_num())
                    bound[v] += clause_lit_count[var_lit[v][i].clause_num()] - 1;
            total_bound += bound[v];
            if (bound[v] > max_bound) max_bound = bound[v];
        }
    }
    if (check && check->ask((long long)num_clauses + (all_listed ? 0 : num_vars + occurrences))) return false;
    long long longest_listed = max_bound;
    if (total_bound > budget) {
        // The largest cut-off whose listed variables stay within the budget.
        long long lo = 0, hi = max_bound;
        while (lo < hi) {
            if (check && check->ask(num_vars)) return false;
            long long mid = lo + (hi - lo + 1) / 2, sum = 0;
            for (int v = 1; v <= num_vars; ++v)
                if (bound[v] <= mid) sum += bound[v];
            if (sum <= budget) lo = mid;
            else hi = mid - 1;
        }
        longest_listed = lo;
        if (!start_neighbors_on_the_fly(occurrences) || (check && check->ask(occurrences + num_vars))) return false;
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
    // The lists are stored only when their block, the variables of the clauses as read and,
    // after them, the decimation's arrays all fit. Otherwise no variable stores one and the pushes
    // are made on the fly, the same pushes: a lower memory limit runs what a higher one runs.
    size_t pool_capacity = 0, slots = (size_t)occurrences + (size_t)num_clauses;
    var_neighbor_pool_size = 0;
    bool stored = grow_pool(var_neighbor_pool, pool_capacity, (size_t)(listed_bound > 0 ? listed_bound : 1),
                            memory_limit) &&
                  kestrum_alloc(clause_read_order, (size_t)num_clauses + 1) &&
                  (!some_long || kestrum_alloc(org_clause_var, slots)) && room_for_decimation(*this, occurrences);
    if (!stored) {
        free(var_neighbor_pool);
        free(clause_read_order);
        free(org_clause_var);
        clause_read_order = nullptr;
        org_clause_var = nullptr;
        if (!kestrum_alloc(var_neighbor_pool, 1)) return false;
        longest_listed = -1;
        listed_bound = 0;
        if (!neighbors_on_the_fly && !start_neighbors_on_the_fly(occurrences)) return false;
    } else {
        for (int c = 0; c < num_clauses; ++c) {
            const Lit_entry *l = clause_lit[c];
            const int n = clause_lit_count[c];
            if (n <= READ_ORDER_CLAUSE) {
                clause_read_order[c] = read_order_of(l, n);
            } else {
                int *org = org_clause_var + (l - clause_lit_pool);
                for (int j = 0; j <= n; ++j) org[j] = l[j].var_num();
            }
        }
    }
    // Listed variables wait for their second flip where the pushes without a list can be made;
    // where their arrays do not fit, the lists are built at the first.
    const bool some_unlisted = neighbors_on_the_fly;
    const bool second_flip = longest_listed >= 0 && num_vars >= neighbor_second_flip_vars &&
                             (neighbors_on_the_fly || start_neighbors_on_the_fly(occurrences));
    int listed_count = 0;
    for (int v = 1; v <= num_vars; ++v) {
        neighbor_flag[v] = 0;
        var_neighbor[v] = var_neighbor_pool;
        bool listed = longest_listed >= 0 && (all_listed || bound[v] <= longest_listed);
        var_neighbor_count[v] = !listed ? -1 : second_flip ? NEIGHBOR_LIST_UNFLIPPED : NEIGHBOR_LIST_UNBUILT;
        listed_count += listed;
    }
    unflipped_listed_count = second_flip && !some_unlisted ? listed_count : -1;
    if (unflipped_listed_count == 0) neighbors_on_the_fly = false;
    return true;
}

// The list as the set-up once built it for every variable: v's clauses in file order, each walked
// in its order as read, every variable other than v at its first encounter. The list fits its
// bound, which the pool holds in reserve for each variable listed and not yet built.
// Occurrences ahead whose clause list build_neighbor_list asks for.
const int NEIGHBOR_PREFETCH = 2;

void Kestrum::build_neighbor_list(int v) {
    int *list = var_neighbor_pool + var_neighbor_pool_size;
    int count = 0;
    neighbor_flag[v] = 1;
    const Occurrence *occ = var_lit[v];
    const int occurrences = var_lit_count[v];
    // v's clauses lie at random places of three arrays: asking for all of them first lets their
    // misses overlap instead of coming one after another; the lists follow NEIGHBOR_PREFETCH ahead.
    for (int i = 0; i < occurrences; ++i) {
        int c = occ[i].clause_num();
        __builtin_prefetch(&clause_lit[c]);
        __builtin_prefetch(&clause_lit_count[c]);
        __builtin_prefetch(&clause_read_order[c]);
    }
    for (int i = 0; i < occurrences; ++i) {
        if (i + NEIGHBOR_PREFETCH < occurrences) __builtin_prefetch(clause_lit[occ[i + NEIGHBOR_PREFETCH].clause_num()]);
        // A repeat of v in the clause before adds no neighbour; skipping it keeps a much
        // repeated literal from costing its square.
        int c = occ[i].clause_num();
        if (i > 0 && occ[i - 1].clause_num() == c) continue;
        int short_vars[READ_ORDER_CLAUSE + 1];
        const int *p = org_clause_var + (clause_lit[c] - clause_lit_pool);
        if (clause_lit_count[c] <= READ_ORDER_CLAUSE) {
            variables_as_read(clause_lit[c], clause_lit_count[c], clause_read_order[c], short_vars);
            p = short_vars;
        }
        for (; *p; ++p)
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

// A listed variable's flip while its list is not built: the first makes its pushes without the
// list, the second builds it.
void Kestrum::note_listed_flip(int v) {
    if (var_neighbor_count[v] != NEIGHBOR_LIST_UNFLIPPED) {
        build_neighbor_list(v);
        return;
    }
    var_neighbor_count[v] = NEIGHBOR_LIST_UNBUILT;
    // The last flip without a list: it still reads pending_vars as they stand, and no later flip
    // reads them.
    if (unflipped_listed_count > 0 && --unflipped_listed_count == 0) neighbors_on_the_fly = false;
}

const int *Kestrum::neighbor_list(int v) {
    if (var_neighbor_count[v] == NEIGHBOR_LIST_UNBUILT || var_neighbor_count[v] == NEIGHBOR_LIST_UNFLIPPED)
        build_neighbor_list(v);
    return var_neighbor[v];
}
