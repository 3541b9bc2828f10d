// Operations of Kestrum: memory, reader, neighbourhood, search state, flip, weighting,
// variable choice, driver, report and diagnostics.
#ifndef KESTRUM_PMS_H
#define KESTRUM_PMS_H

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "basis_pms.h"
#include "deci.h"

// The cut-off argument by formatted stream input: leading blanks skipped, digits read up to the
// first character that cannot continue the number. Text that is no number (also an empty text)
// gives 0; numbers beyond the 32-bit range give the nearest limit.
inline int convert_cutoff(const char *text) {
    std::stringstream ss;
    int cutofftime = 0;
    ss << text;
    ss >> cutofftime;
    return cutofftime;
}

// ---------------------------------------------------------------- memory

// Physical memory, or the address-space limit (ulimit -v) when that is lower.
inline long long kestrum_memory_limit() {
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
inline long long kestrum_bytes_needed(long long nv, long long nc) {
    const long long per_var = 3 * (long long)sizeof(lit *) + 2 * sizeof(long long) + 14 * sizeof(int) +
                              2 * sizeof(char) + 3 * sizeof(lit) + 5 * sizeof(int);
    const long long per_clause = sizeof(lit) + sizeof(lit *) + 4 * sizeof(long long) + 10 * sizeof(int) +
                                 sizeof(char) + 3 * sizeof(int) + 3 * sizeof(lit);
    return nv * per_var + nc * per_clause;
}

inline Kestrum::Kestrum()
    : num_vars(0), num_clauses(0), var_lit(nullptr), var_lit_count(nullptr), clause_lit(nullptr),
      clause_lit_count(nullptr), clause_true_lit_thres(nullptr), var_repeated(nullptr), score(nullptr),
      time_stamp(nullptr), var_neighbor(nullptr), var_neighbor_count(nullptr), neighbor_flag(nullptr),
      temp_neighbor(nullptr), org_clause_weight(nullptr), clause_hard(nullptr), clause_weight(nullptr), unit_weight(nullptr),
      org_unit_weight(nullptr), sat_count(nullptr), hardunsat_stack(nullptr),
      index_in_hardunsat_stack(nullptr), softunsat_stack(nullptr), index_in_softunsat_stack(nullptr),
      goodvar_stack(nullptr), already_in_goodvar_stack(nullptr), score_drop_stack(nullptr),
      already_in_score_drop_stack(nullptr), cur_soln(nullptr), best_soln(nullptr),
      local_opt_soln(nullptr), large_weight_clauses(nullptr), soft_large_weight_clauses(nullptr),
      already_in_soft_large_weight_stack(nullptr), unit_clause(nullptr), clause_lit_pool(nullptr),
      var_lit_pool(nullptr), var_neighbor_pool(nullptr), org_clause_var_pool(nullptr), neighbor_seen(nullptr),
      neighbor_stamp(0), neighbor_budget(-1), error_status(0), memory_limit(kestrum_memory_limit()) {}

inline Kestrum::~Kestrum() { free_memory(); }

inline void Kestrum::settings() {
    tries = 0;
    max_tries = 100000000;
    max_flips = 200000000;
    max_non_improve_flip = 10000000;
    step = 1;
    rwprob = 0.091f;
    rdprob = 0.01f;
    smooth_probability = 0.000003f;
    hd_count_threshold = 42;
    h_inc = 1;
    softclause_weight_threshold = 1000;
}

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

// All per-variable and per-clause arrays, once; best_soln is cleared so that a run without a
// feasible assignment still writes defined values.
inline bool Kestrum::allocate_memory() {
    size_t nv = (size_t)num_vars + 10, nc = (size_t)num_clauses + 10;
    bool ok = kestrum_alloc(unit_clause, nc) && kestrum_alloc(var_lit, nv) && kestrum_alloc(var_lit_count, nv) &&
              kestrum_alloc(clause_lit, nc) && kestrum_alloc(clause_lit_count, nc) &&
              kestrum_alloc(clause_true_lit_thres, nc) && kestrum_alloc(org_clause_weight, nc) &&
              kestrum_alloc(clause_hard, nc) &&
              kestrum_alloc(var_repeated, nv) && kestrum_alloc(score, nv) && kestrum_alloc(time_stamp, nv) &&
              kestrum_alloc(var_neighbor, nv) && kestrum_alloc(var_neighbor_count, nv) &&
              kestrum_alloc(neighbor_flag, nv) && kestrum_alloc(temp_neighbor, nv) &&
              kestrum_alloc(goodvar_stack, nv) && kestrum_alloc(already_in_goodvar_stack, nv) &&
              kestrum_alloc(score_drop_stack, nv) && kestrum_alloc(already_in_score_drop_stack, nv) &&
              kestrum_alloc(cur_soln, nv) && kestrum_alloc(local_opt_soln, nv) &&
              kestrum_alloc(clause_weight, nc) && kestrum_alloc(unit_weight, nc) &&
              kestrum_alloc(org_unit_weight, nc) && kestrum_alloc(sat_count, nc) &&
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

inline void Kestrum::free_memory() {
    free(clause_lit_pool);
    free(var_lit_pool);
    free(var_neighbor_pool);
    free(org_clause_var_pool);
    free(neighbor_seen);
    clause_lit_pool = var_lit_pool = nullptr;
    var_neighbor_pool = org_clause_var_pool = neighbor_seen = nullptr;
    void *arrays[] = {unit_clause, var_lit, var_lit_count, clause_lit, clause_lit_count, clause_true_lit_thres,
                      org_clause_weight, clause_hard, var_repeated, score, time_stamp, var_neighbor, var_neighbor_count,
                      neighbor_flag, temp_neighbor, goodvar_stack, already_in_goodvar_stack, score_drop_stack,
                      already_in_score_drop_stack, cur_soln,
                      best_soln, local_opt_soln, clause_weight, unit_weight, org_unit_weight, sat_count,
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
    cur_soln = best_soln = local_opt_soln = nullptr;
    clause_weight = unit_weight = org_unit_weight = nullptr;
    sat_count = hardunsat_stack = index_in_hardunsat_stack = softunsat_stack = index_in_softunsat_stack = nullptr;
    large_weight_clauses = soft_large_weight_clauses = already_in_soft_large_weight_stack = nullptr;
}

// ---------------------------------------------------------------- reader

// Buffered reading in large blocks; the parser below works on raw bytes and counts lines.
struct Kestrum_text_source {
    int fd = -1;
    char *buf = nullptr;
    char *p = nullptr;
    char *end = nullptr;
    bool at_eof = false;
    int read_errno = 0;
    long long line = 1;  // line of the byte at p
    static const size_t BLOCK = 1 << 20;
    static const size_t LOOKAHEAD = 64;  // a token shorter than this is always whole in the buffer

    ~Kestrum_text_source() {
        free(buf);
        if (fd >= 0) close(fd);
    }
    // Keeps the unread bytes and appends what the file gives; false when nothing is left at all.
    // The byte at end is always 0, a sentinel for the digit loop.
    bool refill() {
        if (at_eof) return p < end;
        size_t keep = end - p;
        memmove(buf, p, keep);
        p = buf;
        end = buf + keep;
        while ((size_t)(end - buf) < BLOCK && !at_eof) {
            ssize_t n = read(fd, end, BLOCK - (end - buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) read_errno = errno;
                at_eof = true;
            } else {
                end += n;
                if ((size_t)(end - p) >= LOOKAHEAD) break;
            }
        }
        *end = 0;
        return p < end;
    }
    int peek() { return (p < end || refill()) ? (unsigned char)*p : -1; }
    void skip_line() {
        for (;;) {
            if (p == end && !refill()) return;
            char *nl = (char *)memchr(p, '\n', end - p);
            if (nl) {
                p = nl + 1;
                ++line;
                return;
            }
            p = end;
        }
    }
    // Blanks, tabs, carriage returns, vertical tabs and form feeds; never the newline.
    static bool blank(int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }
    void skip_blanks() {
        for (;;) {
            while (p < end && blank((unsigned char)*p)) ++p;
            if (p < end || !refill()) return;
        }
    }
};

enum { TOKEN_OK, TOKEN_NONE, TOKEN_NOT_INTEGER, TOKEN_TOO_LARGE };

// The slow way through a token that the fast path could not take whole: it is not a number, or
// it is longer than the lookahead. Copies its start to text for the message.
static int kestrum_finish_bad_token(Kestrum_text_source &in, const char *token, const char *q, std::string &text) {
    bool bad = false;
    for (const char *d = token; d < q; ++d)
        if ((unsigned char)(*d - '0') >= 10 && !(d == token && (*d == '+' || *d == '-'))) bad = true;
    text.assign(token, q - token > 24 ? token + 24 : q);
    in.p = (char *)q;
    for (int ch; (ch = in.peek()) >= 0 && ch != '\n' && !Kestrum_text_source::blank(ch); ++in.p) {
        if ((unsigned char)(ch - '0') >= 10) bad = true;
        if (text.size() < 24) text.push_back((char)ch);
    }
    for (char &ch : text)
        if ((unsigned char)ch < 32 || (unsigned char)ch >= 127) ch = '?';
    return bad || text == "+" || text == "-" ? TOKEN_NOT_INTEGER : TOKEN_TOO_LARGE;
}

// Reads one blank-separated token as a decimal integer with optional sign. The token must end at
// a blank, a newline or the end of the file. Magnitudes beyond 2^63 report TOKEN_TOO_LARGE. Only
// for those two failures is the token's start copied to text, for the message.
static inline int kestrum_read_integer(Kestrum_text_source &in, long long &value, std::string &text) {
    const char *q = in.p;
    for (;;) {
        while (q < in.end && Kestrum_text_source::blank((unsigned char)*q)) ++q;
        if (in.end - q >= (long)Kestrum_text_source::LOOKAHEAD || in.at_eof) break;
        in.p = (char *)q;
        in.refill();
        q = in.p;
    }
    const char *end = in.end;
    if (q == end || *q == '\n') {
        in.p = (char *)q;
        return TOKEN_NONE;
    }
    const char *token = q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    const char *digits = q;
    unsigned long long mag = 0;
    // The byte at end is always a 0 sentinel, so this loop needs no bounds test.
    for (unsigned d; (d = (unsigned char)*q - '0') < 10; ++q) mag = mag * 10 + d;
    if (q == end ? !in.at_eof : !(*q == '\n' || Kestrum_text_source::blank((unsigned char)*q)))
        return kestrum_finish_bad_token(in, token, q, text);
    in.p = (char *)q;
    if (q == digits) {
        text.assign(token, q);
        return TOKEN_NOT_INTEGER;
    }
    if (q - digits > 18) {
        // Beyond 18 digits the accumulator may have wrapped: redo it with leading zeros skipped.
        const char *d = digits;
        while (*d == '0') ++d;
        bool wrapped = q - d > 20;
        mag = 0;
        for (; !wrapped && d < q; ++d) {
            if (mag > (ULLONG_MAX - 9) / 10) wrapped = true;
            mag = mag * 10 + (unsigned)(*d - '0');
        }
        if (wrapped) {
            text.assign(token, q - token > 24 ? token + 24 : q);
            return TOKEN_TOO_LARGE;
        }
    }
    if (mag > (unsigned long long)LLONG_MAX + (negative ? 1 : 0)) {
        text.assign(token, q - token > 24 ? token + 24 : q);
        return TOKEN_TOO_LARGE;
    }
    value = negative ? (long long)(0 - mag) : (long long)mag;
    return TOKEN_OK;
}

inline bool Kestrum::fail(const char *filename, long long line, const std::string &message) {
    std::ostringstream os;
    os << "c error: " << filename << ':';
    if (line > 0) os << line << ':';
    os << ' ' << message;
    error_message = os.str();
    error_status = 1;
    return false;
}

// Memory ran out: everything is released first, so that the message itself can be formed.
inline bool Kestrum::fail_out_of_memory(const char *filename, long long line) {
    free_memory();
    return fail(filename, line, "out of memory");
}

// Reads the instance. On any fault it returns false with error_message and error_status set
// (255 for a file that cannot be opened, 1 otherwise); the caller prints and exits.
inline bool Kestrum::build_instance(const char *filename) {
    Kestrum_text_source in;
    in.fd = open(filename, O_RDONLY);
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error_message = std::string("c the input filename ") + filename +
                        " is invalid, please input the correct filename.";
        error_status = 255;
        return false;
    }
    if (!(in.buf = (char *)malloc(Kestrum_text_source::BLOCK + 1)))
        return fail(filename, 0, "out of memory reading the instance");
    in.p = in.end = in.buf;
    *in.end = 0;

    // Preamble: everything up to the first line that begins with 'p'.
    for (;;) {
        int ch = in.peek();
        if (ch < 0) {
            if (in.read_errno) return fail(filename, 0, std::string("cannot read: ") + strerror(in.read_errno));
            return fail(filename, 0, "no header line (a line beginning with p) before the end of the file");
        }
        if (ch == 'p') break;
        in.skip_line();
    }

    // Header: two words, then the variable count, the clause count and the top weight.
    long long header_line = in.line;
    for (int w = 0; w < 2; ++w) {
        in.skip_blanks();
        int ch = in.peek();
        if (ch < 0 || ch == '\n') return fail(filename, header_line, "header has fewer than five fields");
        while ((ch = in.peek()) >= 0 && ch != '\n' && !Kestrum_text_source::blank(ch)) ++in.p;
    }
    long long header_value[3];
    const char *header_name[3] = {"variable count", "clause count", "top weight"};
    std::string text;
    for (int f = 0; f < 3; ++f) {
        int r = kestrum_read_integer(in, header_value[f], text);
        if (r == TOKEN_NONE) return fail(filename, header_line, "header has fewer than five fields");
        if (r == TOKEN_NOT_INTEGER)
            return fail(filename, header_line, std::string(header_name[f]) + " \"" + text + "\" is not an integer");
        if (r == TOKEN_OK) text = std::to_string(header_value[f]);
        if (r == TOKEN_TOO_LARGE || (f < 2 && header_value[f] > INT_MAX - 10))
            return fail(filename, header_line, std::string(header_name[f]) + " " + text + " is too large");
        if (f < 2 && header_value[f] < 0)
            return fail(filename, header_line, std::string("negative ") + header_name[f] + " " + text);
    }
    if (header_value[2] < 1)
        return fail(filename, header_line, "top weight " + std::to_string(header_value[2]) + " below 1");
    in.skip_line();
    num_vars = (int)header_value[0];
    num_clauses = (int)header_value[1];
    top_clause_weight = header_value[2];
    // A clause line takes at least 8 bytes ("1 1 1 0" and its newline), so a small file cannot
    // hold a huge declared clause count; refuse before sizing arrays for it.
    if (S_ISREG(st.st_mode) && (long long)num_clauses > ((long long)st.st_size + 1) / 8)
        return fail(filename, header_line,
                    "header declares " + std::to_string(num_clauses) + " clauses, more than the file can hold");

    // Unused variables are legal, so the file cannot bound the variable count; the memory can.
    // Refusing here keeps a few-byte header from making the reader touch gigabytes.
    if (kestrum_bytes_needed(num_vars, num_clauses) > memory_limit)
        return fail(filename, header_line,
                    "variable count " + std::to_string(num_vars) + " and clause count " + std::to_string(num_clauses) +
                        " need more memory than is available");
    if (!allocate_memory()) {
        int nv = num_vars, nc = num_clauses;
        free_memory();
        num_vars = nv, num_clauses = nc;
        return fail(filename, 0, "out of memory sizing the arrays for " + std::to_string(nv) + " variables and " +
                                     std::to_string(nc) + " clauses");
    }
    for (int c = 0; c < num_clauses; ++c) clause_lit_count[c] = 0, clause_true_lit_thres[c] = 1;
    for (int v = 1; v <= num_vars; ++v) var_lit_count[v] = 0;
    total_soft_weight = 0;
    unit_clause_count = 0;

    int c = 0;
    long long value, last_clause_line = header_line;
    size_t pool_size = 0, pool_capacity = 0;
    long long max_cost = 0;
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
            return fail(filename, line,
                        "more clause lines than the header declares (" + std::to_string(num_clauses) + ")");

        int r = kestrum_read_integer(in, value, text);
        if (r == TOKEN_NOT_INTEGER) return fail(filename, line, "weight \"" + text + "\" is not an integer");
        if (r == TOKEN_TOO_LARGE) return fail(filename, line, "weight " + text + " outside the 64-bit range");
        if (value < 0) return fail(filename, line, "negative weight " + std::to_string(value));
        org_clause_weight[c] = value;
        clause_hard[c] = value == top_clause_weight;
        if (value != top_clause_weight) {
            if (value > LLONG_MAX - 1 - total_soft_weight)
                return fail(filename, line, "soft weights sum beyond the 64-bit range");
            total_soft_weight += value;
        }

        r = kestrum_read_integer(in, value, text);
        if (r == TOKEN_NONE) return fail(filename, line, "line ends before the threshold");
        if (r == TOKEN_NOT_INTEGER) return fail(filename, line, "threshold \"" + text + "\" is not an integer");
        if (r == TOKEN_TOO_LARGE || value > INT_MAX || value < 1) {
            if (r == TOKEN_OK) text = std::to_string(value);
            if (r == TOKEN_OK && value < 1) return fail(filename, line, "threshold " + text + " below 1");
            return fail(filename, line, "threshold " + text + " outside the 32-bit range");
        }
        clause_true_lit_thres[c] = (int)value;
        if (!clause_hard[c]) {
            // Every cost the search computes is at most the sum of k * ceil(w / k) over the soft
            // clauses; keeping that inside 64 bits keeps every cost exact.
            long long w = org_clause_weight[c], k = value, unit = w / k + (w % k != 0);
            if (unit > (LLONG_MAX - max_cost) / k)
                return fail(filename, line, "largest possible cost beyond the 64-bit range");
            max_cost += k * unit;
        }

        // The literals go straight to the end of the shared pool; the clause's list pointer is set
        // once the pool has stopped moving.
        size_t first = pool_size;
        for (;;) {
            r = kestrum_read_integer(in, value, text);
            if (r == TOKEN_NONE) return fail(filename, line, "no terminating 0");
            if (r == TOKEN_NOT_INTEGER) return fail(filename, line, "literal \"" + text + "\" is not an integer");
            if (r == TOKEN_OK && value == 0) break;
            if (r == TOKEN_TOO_LARGE || value > num_vars || value < -(long long)num_vars) {
                if (r == TOKEN_OK) text = std::to_string(value);
                return fail(filename, line, "literal " + text + " outside 1.." + std::to_string(num_vars));
            }
            if (pool_size + 1 >= pool_capacity && !grow_pool(clause_lit_pool, pool_capacity, pool_size + 2, memory_limit))
                return fail_out_of_memory(filename, line);
            int v = (int)(value < 0 ? -value : value);
            if (var_lit_count[v] == INT_MAX - 1) return fail(filename, line, "variable occurs too often");
            ++var_lit_count[v];
            lit &l = clause_lit_pool[pool_size++];
            l.clause_num = c;
            l.var_num = v;
            l.sense = value > 0;
        }
        size_t n = pool_size - first;
        if (n == 0) return fail(filename, line, "clause has no literals and can never be satisfied");
        if (n > (size_t)INT_MAX - 1) return fail(filename, line, "clause has too many literals");
        in.skip_line();
        clause_lit_count[c] = (int)n;
        lit &terminator = clause_lit_pool[pool_size++];
        terminator.clause_num = -1;
        terminator.var_num = 0;
        terminator.sense = false;
        if (n == 1) unit_clause[unit_clause_count++] = clause_lit_pool[first];
        ++c;
    }
    if (in.read_errno) return fail(filename, 0, std::string("cannot read: ") + strerror(in.read_errno));
    if (c < num_clauses)
        return fail(filename, last_clause_line,
                    "file ends after " + std::to_string(c) + " clause lines, the header declares " +
                        std::to_string(num_clauses));
    if (pool_size < pool_capacity) {
        lit *exact = (lit *)realloc(clause_lit_pool, (pool_size ? pool_size : 1) * sizeof(lit));
        if (exact) clause_lit_pool = exact;
    }
    size_t offset = 0;
    for (int cc = 0; cc < num_clauses; ++cc) {
        clause_lit[cc] = clause_lit_pool + offset;
        offset += (size_t)clause_lit_count[cc] + 1;
    }

    // Occurrence lists, one exact block: each variable's list is followed by its terminator.
    if (!kestrum_alloc(var_lit_pool, pool_size - num_clauses + num_vars + 1)) return fail_out_of_memory(filename, 0);
    offset = 0;
    for (int v = 1; v <= num_vars; ++v) {
        var_lit[v] = var_lit_pool + offset;
        offset += (size_t)var_lit_count[v] + 1;
        var_lit_count[v] = 0;
    }
    for (int cc = 0; cc < num_clauses; ++cc)
        for (const lit *p = clause_lit[cc]; p->var_num; ++p) var_lit[p->var_num][var_lit_count[p->var_num]++] = *p;
    for (int v = 1; v <= num_vars; ++v) {
        var_lit[v][var_lit_count[v]].clause_num = -1;
        var_lit[v][var_lit_count[v]].var_num = 0;
        var_lit[v][var_lit_count[v]].sense = false;
        // Occurrences are ordered by clause, so a repeat within one clause is adjacent.
        var_repeated[v] = 0;
        for (int i = 1; i < var_lit_count[v]; ++i)
            if (var_lit[v][i].clause_num == var_lit[v][i - 1].clause_num) var_repeated[v] = 1;
    }
    if (!build_neighbor_relation()) return fail_out_of_memory(filename, 0);
    best_soln_feasible = 0;
    opt_unsat_weight = total_soft_weight + 1;
    return true;
}

// Neighbour entries that may be stored, beyond which the variables with the longest lists find
// their neighbours on the fly instead: the lists grow with the squared clause lengths.
const long long NEIGHBOR_BUDGET_BASE = 1LL << 24;
const long long NEIGHBOR_BUDGET_PER_LITERAL = 4;
// At least an eighth of the memory may hold neighbour entries of 4 bytes each.
const long long NEIGHBOR_BUDGET_MEMORY_SHARE = 32;

// All lists share one block, grown while the lists are found and trimmed to size at the end.
inline bool Kestrum::build_neighbor_relation() {
    // score is not in use yet; it holds each variable's bound on its list length meanwhile.
    long long *bound = score, total_bound = 0, max_bound = 0, occurrences = 0;
    for (int v = 1; v <= num_vars; ++v) {
        bound[v] = 0;
        for (int i = 0; i < var_lit_count[v]; ++i)
            if (i == 0 || var_lit[v][i].clause_num != var_lit[v][i - 1].clause_num)
                bound[v] += clause_lit_count[var_lit[v][i].clause_num] - 1;
        total_bound += bound[v];
        occurrences += var_lit_count[v];
        if (bound[v] > max_bound) max_bound = bound[v];
    }
    long long budget = NEIGHBOR_BUDGET_BASE + NEIGHBOR_BUDGET_PER_LITERAL * occurrences;
    if (budget < memory_limit / NEIGHBOR_BUDGET_MEMORY_SHARE) budget = memory_limit / NEIGHBOR_BUDGET_MEMORY_SHARE;
    if (neighbor_budget >= 0) budget = neighbor_budget;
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
        size_t entries = (size_t)(clause_lit[num_clauses - 1] - clause_lit_pool) + clause_lit_count[num_clauses - 1] + 1;
        if (!kestrum_alloc(org_clause_var_pool, entries) || !kestrum_alloc(neighbor_seen, (size_t)num_vars + 10))
            return false;
        for (size_t i = 0; i < entries; ++i) org_clause_var_pool[i] = clause_lit_pool[i].var_num;
        for (int v = 0; v < num_vars + 10; ++v) neighbor_seen[v] = 0;
        neighbor_stamp = 0;
    }

    // The bound of the listed variables, reserved at once: pages beyond what the lists use are
    // never touched, and the block is trimmed at the end, so it never has to be copied.
    long long listed_bound = 0;
    for (int v = 1; v <= num_vars; ++v)
        if (bound[v] <= longest_listed) listed_bound += bound[v];
    size_t pool_size = 0, pool_capacity = 0;
    if (listed_bound > 0 && !grow_pool(var_neighbor_pool, pool_capacity, (size_t)listed_bound, memory_limit))
        pool_capacity = 0;
    for (int u = 1; u <= num_vars; ++u) neighbor_flag[u] = 0;
    for (int v = 1; v <= num_vars; ++v) {
        if (bound[v] > longest_listed) {
            var_neighbor_count[v] = -1;
            continue;
        }
        neighbor_flag[v] = 1;
        int count = 0;
        for (int i = 0; i < var_lit_count[v]; ++i) {
            // A repeat of v in the clause before adds no neighbour; skipping it keeps a much
            // repeated literal from costing its square.
            if (i > 0 && var_lit[v][i].clause_num == var_lit[v][i - 1].clause_num) continue;
            const lit *cl = clause_lit[var_lit[v][i].clause_num];
            for (; cl->var_num; ++cl) {
                int u = cl->var_num;
                if (neighbor_flag[u] != 1) {
                    neighbor_flag[u] = 1;
                    temp_neighbor[count++] = u;
                }
            }
        }
        neighbor_flag[v] = 0;
        if (pool_size + count > pool_capacity && !grow_pool(var_neighbor_pool, pool_capacity, pool_size + count, memory_limit))
            return false;
        var_neighbor_count[v] = count;
        for (int i = 0; i < count; ++i) {
            var_neighbor_pool[pool_size + i] = temp_neighbor[i];
            neighbor_flag[temp_neighbor[i]] = 0;
        }
        pool_size += count;
    }
    if (pool_size < pool_capacity) {
        int *exact = (int *)realloc(var_neighbor_pool, (pool_size ? pool_size : 1) * sizeof(int));
        if (exact) var_neighbor_pool = exact;
    }
    if (!var_neighbor_pool && !kestrum_alloc(var_neighbor_pool, 1)) return false;
    size_t offset = 0;
    for (int v = 1; v <= num_vars; ++v) {
        var_neighbor[v] = var_neighbor_pool + offset;
        if (var_neighbor_count[v] > 0) offset += var_neighbor_count[v];
    }
    return true;
}

// ---------------------------------------------------------------- search state

inline void Kestrum::unsat(int clause) {
    if (clause_hard[clause]) {
        index_in_hardunsat_stack[clause] = hardunsat_stack_fill_pointer;
        hardunsat_stack[hardunsat_stack_fill_pointer++] = clause;
        ++hard_unsat_nb;
    } else {
        index_in_softunsat_stack[clause] = softunsat_stack_fill_pointer;
        softunsat_stack[softunsat_stack_fill_pointer++] = clause;
    }
}

inline void Kestrum::sat(int clause) {
    if (clause_hard[clause]) {
        int last_unsat_clause = hardunsat_stack[--hardunsat_stack_fill_pointer];
        int index = index_in_hardunsat_stack[clause];
        hardunsat_stack[index] = last_unsat_clause;
        index_in_hardunsat_stack[last_unsat_clause] = index;
        --hard_unsat_nb;
    } else {
        int last_unsat_clause = softunsat_stack[--softunsat_stack_fill_pointer];
        int index = index_in_softunsat_stack[clause];
        softunsat_stack[index] = last_unsat_clause;
        index_in_softunsat_stack[last_unsat_clause] = index;
    }
}

inline void Kestrum::push_goodvar(int v) {
    already_in_goodvar_stack[v] = goodvar_stack_fill_pointer;
    goodvar_stack[goodvar_stack_fill_pointer++] = v;
}

// The mark is cleared after the move, so removing the top entry itself leaves it marked absent.
inline void Kestrum::remove_goodvar(int v) {
    int index = already_in_goodvar_stack[v];
    int top_v = goodvar_stack[--goodvar_stack_fill_pointer];
    goodvar_stack[index] = top_v;
    already_in_goodvar_stack[top_v] = index;
    already_in_goodvar_stack[v] = -1;
}

inline void Kestrum::note_score_drop(int v) {
    if (already_in_score_drop_stack[v]) return;
    already_in_score_drop_stack[v] = 1;
    score_drop_stack[score_drop_stack_fill_pointer++] = v;
}

// The score of v by its definition, from sat_count and unit_weight.
inline long long Kestrum::recompute_score(int v) const {
    long long s = 0;
    for (const lit *p = var_lit[v]; p->clause_num != -1; ++p) {
        int c = p->clause_num;
        bool is_true = cur_soln[v] == (int)p->sense;
        if (sat_count[c] < clause_true_lit_thres[c])
            s = is_true ? wrap_sub(s, unit_weight[c]) : wrap_add(s, unit_weight[c]);
        else if (sat_count[c] == clause_true_lit_thres[c] && is_true)
            s = wrap_sub(s, unit_weight[c]);
    }
    return s;
}

inline void Kestrum::init(std::vector<int> &init_solution) {
    local_soln_feasible = 0;
    // Saturated: with the top at the 64-bit limit this still compares as one above every cost.
    local_opt_unsat_weight = top_clause_weight == LLONG_MAX ? LLONG_MAX : top_clause_weight + 1;
    large_weight_clauses_count = 0;
    soft_large_weight_clauses_count = 0;

    for (int c = 0; c < num_clauses; ++c) {
        already_in_soft_large_weight_stack[c] = 0;
        int t = clause_true_lit_thres[c];
        if (org_clause_weight[c] == top_clause_weight) {
            clause_weight[c] = t;
            org_unit_weight[c] = unit_weight[c] = 1;
        } else {
            long long w = org_clause_weight[c];
            clause_weight[c] = w;
            // Exact ceiling: a double quotient loses precision above 2^53.
            org_unit_weight[c] = unit_weight[c] = w / t + (w % t != 0 ? 1 : 0);
            if (clause_weight[c] > t) {
                already_in_soft_large_weight_stack[c] = 1;
                soft_large_weight_clauses[soft_large_weight_clauses_count++] = c;
            }
        }
    }
    for (int c = 0; c < num_clauses; ++c) {
        if (org_unit_weight[c] != 1) {
            fputs("something si wrong \n", stdout);
            fflush(stdout);
        }
    }
    for (int v = 1; v <= num_vars; ++v) {
        if (init_solution.empty()) {
            cur_soln[v] = rand() % 2;
        } else {
            cur_soln[v] = init_solution[v];
            if (cur_soln[v] == 2) cur_soln[v] = rand() % 2;
        }
        time_stamp[v] = 0;
    }
    hard_unsat_nb = 0;
    hardunsat_stack_fill_pointer = 0;
    softunsat_stack_fill_pointer = 0;
    soft_unsat_weight = 0;
    for (int c = 0; c < num_clauses; ++c) {
        int t = 0;
        for (const lit *p = clause_lit[c]; p->var_num; ++p) t += cur_soln[p->var_num] == (int)p->sense;
        sat_count[c] = t;
        if (t < clause_true_lit_thres[c]) {
            if (org_clause_weight[c] != top_clause_weight)
                soft_unsat_weight = wrap_add(
                    soft_unsat_weight, wrap_mul((long long)(clause_true_lit_thres[c] - t), org_unit_weight[c]));
            unsat(c);
        }
    }
    for (int v = 1; v <= num_vars; ++v) score[v] = recompute_score(v);
    goodvar_stack_fill_pointer = 0;
    score_drop_stack_fill_pointer = 0;
    for (int v = 1; v <= num_vars; ++v) {
        if (score[v] > 0) push_goodvar(v);
        else already_in_goodvar_stack[v] = -1;
        already_in_score_drop_stack[v] = 0;
    }
}

// ---------------------------------------------------------------- flip

inline void Kestrum::flip(int flipvar) {
    long long org_flipvar_score = score[flipvar];
    int *soln = cur_soln;
    long long *sc = score;
    soln[flipvar] = 1 - soln[flipvar];
    const int cur = soln[flipvar];
    // A unit weight can be smoothed to 0 or below, and extreme weights wrap, so a raise may
    // leave a score at 0 or below as well.
    auto drop_score = [&](int v, long long w) {
        sc[v] = wrap_sub(sc[v], w);
        if (sc[v] <= 0 && already_in_goodvar_stack[v] != -1) note_score_drop(v);
    };
    auto raise_score = [&](int v, long long w) {
        sc[v] = wrap_add(sc[v], w);
        if (sc[v] <= 0 && (w <= 0 || raise_wrapped(sc[v], w)) && already_in_goodvar_stack[v] != -1)
            note_score_drop(v);
    };
    const lit *occ = var_lit[flipvar];
    const int n = var_lit_count[flipvar];
    // Weights are loaded only where a count crosses a boundary: most occurrences cross none.
    for (int i = 0; i < n; ++i) {
        const int c = occ[i].clause_num;
        const int t = clause_true_lit_thres[c];
        if (cur == (int)occ[i].sense) {
            const int s = ++sat_count[c];
            if (s <= t && !clause_hard[c]) soft_unsat_weight = wrap_sub(soft_unsat_weight, org_unit_weight[c]);
            if (s == t) {
                const long long w = unit_weight[c];
                for (const lit *p = clause_lit[c]; p->var_num; ++p)
                    if (soln[p->var_num] != (int)p->sense) drop_score(p->var_num, w);
                sat(c);
            } else if (s - 1 == t) {
                const long long w = unit_weight[c];
                for (const lit *p = clause_lit[c]; p->var_num; ++p)
                    if (soln[p->var_num] == (int)p->sense) raise_score(p->var_num, w);
            }
        } else {
            const int s = --sat_count[c];
            if (s < t && !clause_hard[c]) soft_unsat_weight = wrap_add(soft_unsat_weight, org_unit_weight[c]);
            if (s == t) {
                const long long w = unit_weight[c];
                for (const lit *p = clause_lit[c]; p->var_num; ++p)
                    if (soln[p->var_num] == (int)p->sense) drop_score(p->var_num, w);
            } else if (s == t - 1) {
                const long long w = unit_weight[c];
                for (const lit *p = clause_lit[c]; p->var_num; ++p)
                    if (soln[p->var_num] != (int)p->sense) raise_score(p->var_num, w);
                unsat(c);
            }
        }
    }
    // Negation is exact only when flipvar occurs at most once per clause; otherwise recount.
    sc[flipvar] = var_repeated[flipvar] ? recompute_score(flipvar) : wrap_sub(0, org_flipvar_score);
    if (sc[flipvar] <= 0 && already_in_goodvar_stack[flipvar] != -1) note_score_drop(flipvar);
    update_goodvarstack1(flipvar);
}

inline void Kestrum::update_goodvarstack1(int flipvar) {
    // A downward sweep of the whole stack would remove exactly the entries with score <= 0, each
    // gap taking the top entry, which was examined and kept. Those entries are the ones on
    // score_drop_stack that still qualify; removed in order of falling position, each gap again
    // takes a top entry that is not pending, so every removal and move is the sweep's.
    int n = 0;
    for (int i = 0; i < score_drop_stack_fill_pointer; ++i) {
        int v = score_drop_stack[i];
        already_in_score_drop_stack[v] = 0;
        if (already_in_goodvar_stack[v] != -1 && score[v] <= 0) score_drop_stack[n++] = v;
    }
    score_drop_stack_fill_pointer = 0;
    if (n > 1)
        std::sort(score_drop_stack, score_drop_stack + n,
                  [this](int a, int b) { return already_in_goodvar_stack[a] > already_in_goodvar_stack[b]; });
    for (int i = 0; i < n; ++i) remove_goodvar(score_drop_stack[i]);
    if (var_neighbor_count[flipvar] >= 0) {
        const int *nb = var_neighbor[flipvar];
        for (int i = 0, count = var_neighbor_count[flipvar]; i < count; ++i) {
            int v = nb[i];
            if (score[v] > 0 && already_in_goodvar_stack[v] == -1) push_goodvar(v);
        }
        return;
    }
    // The list's construction walk, done now: each neighbour is met first where the list has it.
    if (++neighbor_stamp == INT_MAX) {
        for (int v = 1; v <= num_vars; ++v) neighbor_seen[v] = 0;
        neighbor_stamp = 1;
    }
    const int stamp = neighbor_stamp;
    neighbor_seen[flipvar] = stamp;
    for (const lit *o = var_lit[flipvar]; o->clause_num != -1; ++o) {
        if (o != var_lit[flipvar] && o->clause_num == o[-1].clause_num) continue;
        for (const int *u = org_clause_var_pool + (clause_lit[o->clause_num] - clause_lit_pool); *u; ++u) {
            int v = *u;
            if (neighbor_seen[v] == stamp) continue;
            neighbor_seen[v] = stamp;
            if (score[v] > 0 && already_in_goodvar_stack[v] == -1) push_goodvar(v);
        }
    }
}

// ---------------------------------------------------------------- clause weighting

inline void Kestrum::update_clause_weights() {
    if (prob_test(smooth_probability)) smooth_weights();
    else increase_weights();
}

inline void Kestrum::increase_weights() {
    for (int i = 0; i < hardunsat_stack_fill_pointer; ++i) {
        int c = hardunsat_stack[i];
        int t = clause_true_lit_thres[c];
        clause_weight[c] = wrap_add(clause_weight[c], (long long)h_inc * t);
        unit_weight[c] = wrap_add(unit_weight[c], h_inc);
        if (clause_weight[c] == h_inc + 1) large_weight_clauses[large_weight_clauses_count++] = c;
        for (const lit *p = clause_lit[c]; p->var_num; ++p) {
            int v = p->var_num;
            if (cur_soln[v] != (int)p->sense) {
                score[v] = wrap_add(score[v], h_inc);
                if (score[v] > 0) {
                    if (already_in_goodvar_stack[v] == -1) push_goodvar(v);
                } else if (raise_wrapped(score[v], h_inc) && already_in_goodvar_stack[v] != -1) {
                    note_score_drop(v);
                }
            } else {
                score[v] = wrap_sub(score[v], h_inc);
                if (already_in_goodvar_stack[v] != -1 && score[v] <= 0) {
                    if (score[v] < 0) remove_goodvar(v);
                    else note_score_drop(v);
                }
            }
        }
    }
    for (int i = 0; i < softunsat_stack_fill_pointer; ++i) {
        int c = softunsat_stack[i];
        int t = clause_true_lit_thres[c];
        if (clause_weight[c] > (long long)softclause_weight_threshold * t) continue;
        clause_weight[c] = wrap_add(clause_weight[c], t);
        unit_weight[c] = wrap_add(unit_weight[c], 1);
        if (clause_weight[c] > 1 && already_in_soft_large_weight_stack[c] == 0) {
            already_in_soft_large_weight_stack[c] = 1;
            soft_large_weight_clauses[soft_large_weight_clauses_count++] = c;
        }
        for (const lit *p = clause_lit[c]; p->var_num; ++p) {
            int v = p->var_num;
            if (cur_soln[v] != (int)p->sense) {
                score[v] = wrap_add(score[v], 1);
                if (score[v] > 0) {
                    if (already_in_goodvar_stack[v] == -1) push_goodvar(v);
                } else if (raise_wrapped(score[v], 1) && already_in_goodvar_stack[v] != -1) {
                    note_score_drop(v);
                }
            } else {
                score[v] = wrap_sub(score[v], 1);
                if (already_in_goodvar_stack[v] != -1 && score[v] <= 0) {
                    if (score[v] < 0) remove_goodvar(v);
                    else note_score_drop(v);
                }
            }
        }
    }
}

inline void Kestrum::smooth_weights() {
    for (int i = 0; i < large_weight_clauses_count; ++i) {
        int c = large_weight_clauses[i];
        int t = clause_true_lit_thres[c];
        if (sat_count[c] < t) continue;
        clause_weight[c] = wrap_sub(clause_weight[c], (long long)h_inc * t);
        unit_weight[c] = wrap_sub(unit_weight[c], h_inc);
        if (clause_weight[c] == 1) {
            large_weight_clauses[i] = large_weight_clauses[--large_weight_clauses_count];
            --i;
        }
        if (sat_count[c] == t) {
            for (const lit *p = clause_lit[c]; p->var_num; ++p) {
                int v = p->var_num;
                if (cur_soln[v] == (int)p->sense) {
                    score[v] = wrap_add(score[v], h_inc);
                    if (score[v] > 0) {
                        if (already_in_goodvar_stack[v] == -1) push_goodvar(v);
                    } else if (raise_wrapped(score[v], h_inc) && already_in_goodvar_stack[v] != -1) {
                        note_score_drop(v);
                    }
                }
            }
        }
    }
    for (int i = 0; i < soft_large_weight_clauses_count; ++i) {
        int c = soft_large_weight_clauses[i];
        int t = clause_true_lit_thres[c];
        if (sat_count[c] <= t) continue;
        clause_weight[c] = wrap_sub(clause_weight[c], t);
        unit_weight[c] = wrap_sub(unit_weight[c], 1);
        if (clause_weight[c] == org_clause_weight[c] && already_in_soft_large_weight_stack[c] == 1) {
            already_in_soft_large_weight_stack[c] = 0;
            soft_large_weight_clauses[i] = soft_large_weight_clauses[--soft_large_weight_clauses_count];
            --i;
        }
    }
}

// ---------------------------------------------------------------- variable choice

inline int Kestrum::pick_var() {
    int n = goodvar_stack_fill_pointer;
    if (n > 0) {
        if (prob_test(rdprob)) return goodvar_stack[rand() % n];
        if (n < hd_count_threshold) {
            int best_var = goodvar_stack[0];
            for (int i = 1; i < n; ++i) {
                int v = goodvar_stack[i];
                if (score[v] > score[best_var] || (score[v] == score[best_var] && time_stamp[v] < time_stamp[best_var]))
                    best_var = v;
            }
            return best_var;
        }
        int best_var = goodvar_stack[rand() % n];
        for (int i = 1; i < hd_count_threshold; ++i) {
            int v = goodvar_stack[rand() % n];
            if (score[v] > score[best_var] || (score[v] == score[best_var] && time_stamp[v] < time_stamp[best_var]))
                best_var = v;
        }
        return best_var;
    }
    update_clause_weights();
    int sel_c;
    if (hardunsat_stack_fill_pointer > 0) sel_c = hardunsat_stack[rand() % hardunsat_stack_fill_pointer];
    else sel_c = softunsat_stack[rand() % softunsat_stack_fill_pointer];
    const lit *cl = clause_lit[sel_c];
    if (prob_test(rwprob)) return cl[rand() % clause_lit_count[sel_c]].var_num;
    int best_var = cl[0].var_num;
    for (const lit *p = cl + 1; p->var_num; ++p) {
        int v = p->var_num;
        if (score[v] > score[best_var] || (score[v] == score[best_var] && time_stamp[v] < time_stamp[best_var]))
            best_var = v;
    }
    return best_var;
}

// ---------------------------------------------------------------- driver

inline void Kestrum::local_search_with_decimation(std::vector<int> &init_solution, const char *) {
    settings();
    Decimation deci(var_lit, var_lit_count, clause_lit, org_clause_weight, top_clause_weight);
    if (!deci.make_space(num_clauses, num_vars)) {
        fputs("c error: out of memory sizing the decimation\n", stdout);
        fflush(stdout);
        exit(1);
    }
    for (int v = 1; v <= num_vars; ++v) local_opt_soln[v] = rand() % 2;

    for (tries = 1; tries < max_tries; ++tries) {
        deci.init(local_opt_soln, best_soln, unit_clause, unit_clause_count, clause_lit_count, clause_true_lit_thres);
        deci.unit_prosess();
        init_solution.resize((size_t)num_vars + 1);
        for (int v = 1; v <= num_vars; ++v) init_solution[v] = deci.fix[v];
        init(init_solution);

        for (step = 1; step < max_flips; ++step) {
            if (hard_unsat_nb == 0 && (soft_unsat_weight < local_opt_unsat_weight || local_soln_feasible == 0) &&
                soft_unsat_weight < top_clause_weight) {
                local_soln_feasible = 1;
                local_opt_unsat_weight = soft_unsat_weight;
                max_flips = step + max_non_improve_flip;
                for (int v = 1; v <= num_vars; ++v) local_opt_soln[v] = cur_soln[v];
            }
            if (hard_unsat_nb == 0 && (soft_unsat_weight < opt_unsat_weight || best_soln_feasible == 0) &&
                soft_unsat_weight < top_clause_weight) {
                best_soln_feasible = 1;
                opt_unsat_weight = soft_unsat_weight;
                opt_time = get_runtime();
                for (int v = 1; v <= num_vars; ++v) best_soln[v] = cur_soln[v];
                if (opt_unsat_weight == 0) {
                    deci.free_memory();
                    return;
                }
            }
            // An interrupt ends the run exactly as the time limit does.
            if (step % 1000 == 0 && (get_runtime() >= (double)cutoff_time || kestrum_interrupted)) {
                deci.free_memory();
                return;
            }
            int flipvar = pick_var();
            flip(flipvar);
            time_stamp[flipvar] = step;
        }
    }
    deci.free_memory();
}

// ---------------------------------------------------------------- report

inline bool Kestrum::verify_sol() {
    long long verify_unsat_weight = 0;
    for (int c = 0; c < num_clauses; ++c) {
        int t = 0;
        for (int j = 0; j < clause_lit_count[c]; ++j)
            t += best_soln[clause_lit[c][j].var_num] == (int)clause_lit[c][j].sense;
        if (t >= clause_true_lit_thres[c]) continue;
        if (org_clause_weight[c] == top_clause_weight) {
            std::cout << "c Error: hard clause " << c << " is not satisfied" << std::endl;
            std::cout << "c ";
            for (int j = 0; j < clause_lit_count[c]; ++j)
                std::cout << (clause_lit[c][j].sense ? "" : "-") << clause_lit[c][j].var_num << " ";
            std::cout << std::endl << "c ";
            for (int j = 0; j < clause_lit_count[c]; ++j) std::cout << best_soln[clause_lit[c][j].var_num] << " ";
            std::cout << std::endl;
            return false;
        }
        verify_unsat_weight =
            wrap_add(verify_unsat_weight, wrap_mul((long long)(clause_true_lit_thres[c] - t), org_unit_weight[c]));
    }
    if (verify_unsat_weight == opt_unsat_weight) return true;
    std::cout << "c Error: find opt=" << opt_unsat_weight << ", but verified opt=" << verify_unsat_weight
              << std::endl;
    return false;
}

// Writes solution.res through a temporary file renamed over it, so the file is never torn.
inline bool Kestrum::write_solution_file(std::string &reason) const {
    char tmp_name[] = "solution.res.XXXXXX";
    int fd = mkstemp(tmp_name);
    if (fd < 0) {
        reason = strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE *f = fdopen(fd, "w");
    if (!f) {
        reason = strerror(errno);
        close(fd);
        unlink(tmp_name);
        return false;
    }
    fprintf(f, "%d ", num_vars);
    for (int v = 1; v <= num_vars; ++v) fprintf(f, "%d ", best_soln[v]);
    fputc('\n', f);
    bool ok = fflush(f) == 0 && !ferror(f);
    if (!ok) reason = strerror(errno);
    if (fclose(f) != 0 && ok) {
        ok = false;
        reason = strerror(errno);
    }
    if (ok && rename(tmp_name, "solution.res") != 0) {
        ok = false;
        reason = strerror(errno);
    }
    if (!ok) unlink(tmp_name);
    return ok;
}

inline void Kestrum::print_best_solution() {
    if (best_soln_feasible == 1) {
        if (verify_sol())
            std::cout << opt_unsat_weight << '\t' << opt_time << '\t' << tries << '\t' << step << std::endl;
        else
            std::cout << "verify solion wrong " << std::endl;
    } else {
        std::cout << "fail to find feasible solution!" << std::endl;
    }
    std::string reason;
    if (!write_solution_file(reason)) {
        std::cout << "c error: cannot write solution.res: " << reason << std::endl;
        error_status = 1;
    }
}

inline void Kestrum::simple_print() {
    if (best_soln_feasible == 1) {
        if (verify_sol()) std::cout << opt_unsat_weight << '\t' << opt_time << std::endl;
        else std::cout << "solution is wrong " << std::endl;
    } else {
        std::cout << -1 << '\t' << -1 << std::endl;
    }
}

// ---------------------------------------------------------------- diagnostics

inline void Kestrum::check_new_score() {
    for (int v = 1; v <= num_vars; ++v) {
        long long tem_score = recompute_score(v);
        if (tem_score != score[v]) {
            std::cout << "score is worng in variable " << v << std::endl;
            std::cout << "tem_score is " << tem_score << std::endl;
            std::cout << "score function is " << score[v] << std::endl;
            return;
        }
    }
}

inline void Kestrum::check_softunsat_weight() {
    long long verify_unsat_weight = 0;
    for (int c = 0; c < num_clauses; ++c) {
        int t = 0;
        for (int j = 0; j < clause_lit_count[c]; ++j)
            t += cur_soln[clause_lit[c][j].var_num] == (int)clause_lit[c][j].sense;
        if (t < clause_true_lit_thres[c] && org_clause_weight[c] != top_clause_weight)
            verify_unsat_weight =
                wrap_add(verify_unsat_weight, wrap_mul((long long)(clause_true_lit_thres[c] - t), org_unit_weight[c]));
    }
    if (verify_unsat_weight == soft_unsat_weight) return;
    std::cout << step << std::endl;
    std::cout << "verify unsat weight is" << verify_unsat_weight << " and soft unsat weight is " << soft_unsat_weight
              << std::endl;
}

inline void Kestrum::local_search(std::vector<int> &init_solution) {
    settings();
    init(init_solution);
    std::cout << "time is " << get_runtime() << std::endl;
    std::cout << "hard unsat nb is " << hard_unsat_nb << std::endl;
    std::cout << "soft unsat nb is " << soft_unsat_weight << std::endl;
    std::cout << "goodvar nb is " << goodvar_stack_fill_pointer << std::endl;
}

#endif
