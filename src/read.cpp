// The instance: memory of the solver record, the instance file reader and the neighbour lists.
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

#include <sstream>
#include <string>

#include "basis_pms.h"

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
    const long long per_clause = sizeof(lit) + sizeof(lit *) + 4 * sizeof(long long) + 10 * sizeof(int) +
                                 sizeof(char) + 3 * sizeof(int) + 3 * sizeof(lit);
    return nv * per_var + nc * per_clause;
}

Kestrum::Kestrum()
    : num_vars(0), num_clauses(0), var_lit(nullptr), var_lit_count(nullptr), clause_lit(nullptr),
      clause_lit_count(nullptr), clause_true_lit_thres(nullptr), var_repeated(nullptr), score(nullptr),
      time_stamp(nullptr), var_neighbor(nullptr), var_neighbor_count(nullptr), neighbor_flag(nullptr),
      temp_neighbor(nullptr), org_clause_weight(nullptr), clause_hard(nullptr), clause_weight(nullptr), unit_weight(nullptr),
      org_unit_weight(nullptr), sat_count(nullptr), hardunsat_stack(nullptr),
      index_in_hardunsat_stack(nullptr), softunsat_stack(nullptr), index_in_softunsat_stack(nullptr),
      goodvar_stack(nullptr), already_in_goodvar_stack(nullptr), score_drop_stack(nullptr),
      already_in_score_drop_stack(nullptr), cur_soln(nullptr), best_soln(nullptr),
      local_opt_soln(nullptr), flip_journal(nullptr), flip_journal_count(0),
      local_journal_start(0), best_journal_start(0), local_copy_all(true), best_copy_all(true), large_weight_clauses(nullptr), soft_large_weight_clauses(nullptr),
      already_in_soft_large_weight_stack(nullptr), unit_clause(nullptr), clause_lit_pool(nullptr),
      var_lit_pool(nullptr), var_neighbor_pool(nullptr), org_clause_var_pool(nullptr), neighbor_seen(nullptr),
      neighbor_stamp(0), neighbor_budget(-1), error_status(0), memory_limit(kestrum_memory_limit()) {}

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

// All per-variable and per-clause arrays, once; best_soln is cleared so that a run without a
// feasible assignment still writes defined values.
bool Kestrum::allocate_memory() {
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
              kestrum_alloc(cur_soln, nv) && kestrum_alloc(local_opt_soln, nv) && kestrum_alloc(flip_journal, nv) &&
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

void Kestrum::free_memory() {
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
                      best_soln, local_opt_soln, flip_journal, clause_weight, unit_weight, org_unit_weight, sat_count,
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
    sat_count = hardunsat_stack = index_in_hardunsat_stack = softunsat_stack = index_in_softunsat_stack = nullptr;
    large_weight_clauses = soft_large_weight_clauses = already_in_soft_large_weight_stack = nullptr;
}

// ---------------------------------------------------------------- reader

Fd_block_reader::~Fd_block_reader() {
    if (owned && fd >= 0) close(fd);
}

long Fd_block_reader::read_block(char *buf, size_t n) {
    for (;;) {
        ssize_t k = read(fd, buf, n);
        if (k >= 0) return (long)k;
        if (errno == EINTR) continue;
        error_text = strerror(errno);
        return -1;
    }
}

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

bool Kestrum::fail(const char *filename, long long line, const std::string &message) {
    std::ostringstream os;
    os << "c error: " << filename << ':';
    if (line > 0) os << line << ':';
    os << ' ' << message;
    error_message = os.str();
    error_status = 1;
    return false;
}

// Memory ran out: everything is released first, so that the message itself can be formed.
bool Kestrum::fail_out_of_memory(const char *filename, long long line) {
    free_memory();
    return fail(filename, line, "out of memory");
}

// Reads the instance. On any fault it returns false with error_message and error_status set
// (255 for a file that cannot be opened, 1 otherwise); the caller prints and exits.
bool Kestrum::build_instance(const char *filename) {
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
bool Kestrum::build_neighbor_relation() {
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
