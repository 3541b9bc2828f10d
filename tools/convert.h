// Conversion of WCNF, CNF and OPB files into the solver's threshold-clause format.
//
// The input is read once. Clause lines go to a spool (memory while small, then an unlinked
// temporary file) in their final text, except that a hard clause carries the mark 'h' in place
// of its weight: the top weight that hard clauses must carry is one more than the sum of all soft
// weights, known only at the end. The output is the preamble and header followed by the spool,
// each mark replaced by the top weight; a soft line starts with a digit, so the marks are found
// by looking at line starts only.
#ifndef KESTRUM_TOOLS_CONVERT_H
#define KESTRUM_TOOLS_CONVERT_H

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

enum Convert_format { CONVERT_WCNF, CONVERT_WCNF_NO_HEADER, CONVERT_CNF, CONVERT_OPB };

const long long CONVERT_MAX_EXPANSION = 10000000;  // literals one OPB constraint may expand to
const long long CONVERT_MAX_COUNT = INT_MAX - 10;   // largest variable and clause count the solver reads

struct Convert_options {
    size_t spool_memory = (size_t)64 << 20;  // spool bytes kept in memory before it moves to a file
    std::string spool_dir = "/tmp";          // directory of that file, unlinked as soon as it exists
    size_t block = (size_t)1 << 20;          // size of reads and writes
};

struct Convert_stats {
    Convert_format format = CONVERT_WCNF;
    long long num_vars = 0;
    long long num_clauses = 0;      // clauses written
    long long hard_count = 0;
    long long soft_count = 0;
    long long input_top = 0;        // top weight of a classic WCNF header, 0 when it has none
    long long soft_sum = 0;         // sum of the soft weights written, at most LLONG_MAX - 1
    long long top_weight = 0;       // weight of the hard clauses written, set by finish
    __int128 offset = 0;            // original objective = solver cost + offset
    long long dropped_zero = 0;     // soft clauses of weight 0
    long long dropped_empty = 0;    // empty soft clauses, their weight is in offset
    long long dropped_trivial = 0;  // OPB constraints (or halves of an '=') that always hold
};

inline const char *convert_format_name(Convert_format f) {
    switch (f) {
    case CONVERT_WCNF: return "WCNF";
    case CONVERT_WCNF_NO_HEADER: return "WCNF (no header)";
    case CONVERT_CNF: return "CNF";
    case CONVERT_OPB: return "OPB";
    }
    return "?";
}

inline std::string convert_int128_text(__int128 v) {
    unsigned __int128 m = v < 0 ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
    char digits[48];
    int n = 0;
    do digits[n++] = (char)('0' + (int)(m % 10)), m /= 10;
    while (m);
    std::string s = v < 0 ? "-" : "";
    while (n) s += digits[--n];
    return s;
}

// Writes either to a file descriptor, through a buffer, or, for tests, to a string.
// Writes all n bytes, retrying short writes; on failure err holds the reason.
inline bool convert_write_all(int fd, const char *s, size_t n, int &err) {
    while (n) {
        ssize_t k = write(fd, s, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            err = k < 0 ? errno : EIO;
            return false;
        }
        s += k;
        n -= (size_t)k;
    }
    return true;
}

struct Convert_writer {
    int fd = -1;
    std::string *text = nullptr;
    int write_errno = 0;
    std::vector<char> buf;  // bytes not yet written to fd
    size_t fill = 0;

    bool put(const char *s, size_t n) {
        if (text) {
            text->append(s, n);
            return true;
        }
        if (buf.empty()) buf.resize((size_t)1 << 20);
        if (fill + n > buf.size()) {
            if (!flush()) return false;
            if (n >= buf.size()) return raw_write(s, n);
        }
        memcpy(buf.data() + fill, s, n);
        fill += n;
        return true;
    }
    bool flush() {
        bool ok = text || raw_write(buf.data(), fill);
        fill = 0;
        return ok;
    }
    bool raw_write(const char *s, size_t n) { return convert_write_all(fd, s, n, write_errno); }
};

// Clause text in final form but for the hard marks; see the file comment.
struct Convert_spool {
    std::vector<char> mem;  // the spool while it has not moved to a file
    int fd = -1;            // the spool file once it exists
    int io_errno = 0;
    size_t memory_limit = 0;
    std::string dir;

    ~Convert_spool() {
        if (fd >= 0) close(fd);
    }
    bool put(const char *s, size_t n) {
        if (fd < 0 && mem.size() + n <= memory_limit) {
            mem.insert(mem.end(), s, s + n);
            return true;
        }
        if (fd < 0) {
            std::string name = dir + "/kestrum-convert-spool-XXXXXX";
            fd = mkstemp(&name[0]);
            if (fd < 0) {
                io_errno = errno;
                return false;
            }
            unlink(name.c_str());  // nothing to clean up, whatever way the process ends
            if (!raw_write(mem.data(), mem.size())) return false;
            std::vector<char>().swap(mem);
        }
        return raw_write(s, n);
    }
    bool raw_write(const char *s, size_t n) { return convert_write_all(fd, s, n, io_errno); }
};

// Buffered input, either a file descriptor or a text held in memory.
struct Convert_input {
    static const size_t LOOKAHEAD = 4096;  // no token of a valid file is longer
    int fd = -1;
    std::vector<char> storage;  // block + LOOKAHEAD bytes and the sentinel
    char *buf = nullptr;
    char *p = nullptr;          // next byte
    char *end = nullptr;        // end of the bytes read; *end is 0
    bool eof = false;
    int read_errno = 0;
    long long line = 1;         // line of the byte at p
    size_t block = 0;

    void open_fd(int f, size_t blk) {
        fd = f;
        block = blk;
        storage.assign(blk + LOOKAHEAD + 1, 0);
        buf = p = end = storage.data();
    }
    void open_text(const std::string &text) {
        storage.assign(text.begin(), text.end());
        storage.push_back(0);
        buf = p = storage.data();
        end = buf + text.size();
        eof = true;
    }
    // Keeps at least LOOKAHEAD bytes readable from p, or all that is left of the input.
    void fill() {
        if (eof || (size_t)(end - p) >= LOOKAHEAD) return;
        size_t rest = (size_t)(end - p);
        memmove(buf, p, rest);
        p = buf;
        end = buf + rest;
        while (!eof && (size_t)(end - buf) < LOOKAHEAD) {
            ssize_t n = read(fd, end, block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) read_errno = errno;
                eof = true;
                break;
            }
            end += n;
        }
        *end = 0;
    }
    static bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }
    // A token ends at a blank, a line end or the end of the input.
    bool token_end(const char *q) const { return blank(*q) || *q == '\n' || q == end; }
    void skip_line() {
        for (;;) {
            fill();
            char *nl = (char *)memchr(p, '\n', (size_t)(end - p));
            if (nl) {
                p = nl + 1;
                ++line;
                return;
            }
            p = end;
            if (eof) return;
        }
    }
    // The token at p, shortened, for messages.
    std::string token_text() const {
        std::string s;
        for (const char *q = p; q < end && !token_end(q) && s.size() < 24; ++q)
            s += (*q >= 32 && *q < 127) ? *q : '?';
        return s;
    }
};

enum { CONVERT_INT_OK, CONVERT_INT_BAD, CONVERT_INT_RANGE };

class Converter {
public:
    Convert_stats stats;
    std::string error;  // "NAME:LINE: message" or "NAME: message" after a failure

    Converter(const std::string &input_name, const Convert_options &options)
        : name(input_name), opt(options) {
        spool.memory_limit = opt.spool_memory;
        spool.dir = opt.spool_dir;
        out_buf.resize(opt.block < 4096 ? 4096 : opt.block);
    }

    // Reads the whole input into the spool; false with error set on the first fault.
    bool read_fd(int fd) {
        in.open_fd(fd, opt.block);
        return run();
    }
    bool read_text(const std::string &text) {
        in.open_text(text);
        return run();
    }

    // The instance: preamble comments, header, clause lines. display_name goes into the preamble.
    bool write(Convert_writer &w, const std::string &display_name) {
        std::string top_text = std::to_string(stats.top_weight);
        std::string head = preamble(display_name);
        if (!w.put(head.data(), head.size())) return io_fail("cannot write the output", w.write_errno);
        bool at_line_start = true;
        if (spool.fd < 0) {
            if (!copy_marked(w, spool.mem.data(), spool.mem.size(), top_text, at_line_start)) return false;
        } else {
            if (lseek(spool.fd, 0, SEEK_SET) != 0) return io_fail("cannot read the spool file", errno);
            std::vector<char> chunk(opt.block);
            for (;;) {
                ssize_t n = read(spool.fd, chunk.data(), chunk.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return io_fail("cannot read the spool file", errno);
                if (n == 0) break;
                if (!copy_marked(w, chunk.data(), (size_t)n, top_text, at_line_start)) return false;
            }
        }
        if (!w.flush()) return io_fail("cannot write the output", w.write_errno);
        return true;
    }

    std::string preamble(const std::string &display_name) const {
        std::string shown;
        for (char ch : display_name) shown += ((unsigned char)ch < 32 || ch == 127) ? '?' : ch;
        std::string s = "c converted by kestrum-convert from " + std::string(convert_format_name(stats.format)) +
                        " file " + shown + "\n";
        s += "c offset: " + convert_int128_text(stats.offset) + " (original objective = solver cost + offset)\n";
        s += "c hard clauses: " + std::to_string(stats.hard_count) +
             ", soft clauses: " + std::to_string(stats.soft_count) + "\n";
        if (stats.dropped_zero) s += "c dropped soft clauses of weight 0: " + std::to_string(stats.dropped_zero) + "\n";
        if (stats.dropped_empty)
            s += "c dropped empty soft clauses, their weight is in the offset: " + std::to_string(stats.dropped_empty) + "\n";
        if (stats.dropped_trivial)
            s += "c dropped constraints that always hold: " + std::to_string(stats.dropped_trivial) + "\n";
        s += "p kestrum " + std::to_string(stats.num_vars) + " " + std::to_string(stats.num_clauses) + " " +
             std::to_string(stats.top_weight) + "\n";
        return s;
    }

private:
    struct Opb_term {
        __int128 coef;
        int lit;
    };
    enum { OPB_END, OPB_INT, OPB_LIT, OPB_GE, OPB_LE, OPB_EQ, OPB_SEMI, OPB_MIN, OPB_OTHER };
    struct Opb_token {
        int kind = OPB_END;
        __int128 value = 0;  // OPB_INT
        int lit = 0;         // OPB_LIT: variable, negative when negated
        long long line = 0;
    };

    std::string name;
    Convert_options opt;
    Convert_input in;
    Convert_spool spool;
    std::vector<char> out_buf;   // clause text not yet in the spool
    size_t out_fill = 0;
    std::vector<int> temp_lit;             // literals of the clause emit_clause writes
    std::vector<Opb_term> temp_terms;      // terms of the OPB statement being read, in file order
    std::vector<std::pair<int, long long>> temp_expand;  // normalised literal and its repeats
    long long max_var = 0;                 // largest variable met
    long long declared_vars = -1;          // OPB "#variable=" count, -1 when absent
    bool line_start = true;      // the next token is the first of its line

    bool fail(long long line, const std::string &message) {
        error = name + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    bool io_fail(const std::string &what, int err) {
        error = name + ": " + what + ": " + strerror(err);
        return false;
    }

    bool run() {
        in.fill();
        if (!detect()) return false;
        bool ok = stats.format == CONVERT_OPB ? parse_opb() : parse_dimacs();
        // A failed read looks like the end of the input to the parsers: it outranks their verdict.
        if (in.read_errno) return io_fail("cannot read", in.read_errno);
        if (!ok) return false;
        if (!flush_out()) return false;
        if (stats.format != CONVERT_WCNF && stats.format != CONVERT_CNF)
            stats.num_vars = max_var > declared_vars ? max_var : declared_vars;
        stats.top_weight = stats.soft_sum + 1;
        if (stats.input_top > stats.top_weight) stats.top_weight = stats.input_top;
        return true;
    }

    // The first line that is neither blank nor a comment tells the format. Comment lines before
    // it are consumed here; an OPB "* #variable= N" line declares the variable count.
    bool detect() {
        bool star_comments = false;
        for (;;) {
            in.fill();
            while (Convert_input::blank(*in.p)) ++in.p;
            if (in.p == in.end && in.eof) {
                if (in.read_errno) return io_fail("cannot read", in.read_errno);
                if (!star_comments) return fail(in.line, "no header, clause or constraint in the file");
                stats.format = CONVERT_OPB;
                return true;
            }
            char ch = *in.p;
            if (ch == '\n') {
                ++in.p, ++in.line;
                continue;
            }
            if (ch == 'c') {
                in.skip_line();
                continue;
            }
            if (ch == '*') {
                star_comments = true;
                if (!read_declared_vars()) return false;
                in.skip_line();
                continue;
            }
            break;
        }
        const char *q = in.p;
        if (q[0] == 'p' && in.token_end(q + 1)) {
            // The header parser checks the word; CNF only changes how clause lines read.
            const char *w = q + 1;
            while (Convert_input::blank(*w)) ++w;
            stats.format = (strncmp(w, "cnf", 3) == 0 && in.token_end(w + 3)) ? CONVERT_CNF : CONVERT_WCNF;
            return true;
        }
        if (q[0] == 'h' && in.token_end(q + 1)) {
            stats.format = CONVERT_WCNF_NO_HEADER;
            return true;
        }
        stats.format = CONVERT_WCNF_NO_HEADER;
        for (; q < in.end && *q != '\n'; ++q)
            if (*q == 'x' || *q == ';' || *q == ':' || *q == '<' || *q == '>' || *q == '=') stats.format = CONVERT_OPB;
        return true;
    }

    bool read_declared_vars() {
        const char *nl = (const char *)memchr(in.p, '\n', (size_t)(in.end - in.p));
        std::string comment((const char *)in.p, nl ? nl : (const char *)in.end);
        size_t at = comment.find("#variable=");
        if (at == std::string::npos) return true;
        const char *s = comment.c_str() + at + 10;
        while (*s == ' ' || *s == '\t') ++s;
        char *e;
        errno = 0;
        long long n = strtoll(s, &e, 10);
        if (e == s || n < 0) return fail(in.line, "\"#variable=\" is not followed by a count");
        if (errno == ERANGE || n > CONVERT_MAX_COUNT)
            return fail(in.line, "#variable= " + std::string(s, (const char *)e) + " beyond the solver's limit of " +
                                     std::to_string(CONVERT_MAX_COUNT) + " variables");
        declared_vars = n;
        return true;
    }

    // Parses the token at in.p as a decimal integer with optional sign and moves past it. On a
    // fault in.p stays at the token, for the message.
    int read_int(long long &value) {
        const char *q = in.p;
        bool negative = false;
        if (*q == '-' || *q == '+') negative = *q++ == '-';
        const char *digits = q;
        unsigned long long mag = 0;
        bool too_large = false;
        unsigned d;
        // Eighteen digits cannot overflow; only longer numbers take the checked loop.
        for (const char *fast_end = q + 18; q < fast_end && (d = (unsigned char)*q - '0') < 10; ++q) mag = mag * 10 + d;
        for (; (d = (unsigned char)*q - '0') < 10; ++q) {
            if (mag > (ULLONG_MAX - 9) / 10) too_large = true;
            else mag = mag * 10 + d;
        }
        if (q == digits || !in.token_end(q)) return CONVERT_INT_BAD;
        if (too_large || mag > (unsigned long long)LLONG_MAX + (negative ? 1 : 0)) return CONVERT_INT_RANGE;
        value = negative ? (long long)(0 - mag) : (long long)mag;
        in.p = (char *)q;
        return CONVERT_INT_OK;
    }

    // ------------------------------------------------------------ output of clauses

    bool flush_out() {
        if (out_fill && !spool.put(out_buf.data(), out_fill)) return io_fail("cannot write the spool file", spool.io_errno);
        out_fill = 0;
        return true;
    }
    // Room for n more bytes in out_buf.
    bool reserve(size_t n) { return out_fill + n <= out_buf.size() || flush_out(); }
    void put_int(long long v) {
        char digits[24];
        int n = 0;
        unsigned long long m = v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v;
        do digits[n++] = (char)('0' + m % 10), m /= 10;
        while (m);
        char *o = out_buf.data() + out_fill;
        if (v < 0) *o++ = '-';
        while (n) *o++ = digits[--n];
        out_fill = (size_t)(o - out_buf.data());
    }
    void put_char(char ch) { out_buf[out_fill++] = ch; }

    // Counts a clause about to be written; false when the solver could not read that many.
    bool count_clause(bool hard, long long weight, long long line) {
        if (stats.num_clauses == CONVERT_MAX_COUNT)
            return fail(line, "more than " + std::to_string(CONVERT_MAX_COUNT) + " clauses, beyond the solver's limit");
        if (!hard) {
            if (weight > LLONG_MAX - 1 - stats.soft_sum) return fail(line, "soft weights sum beyond the 64-bit range");
            stats.soft_sum += weight;
            ++stats.soft_count;
        } else {
            ++stats.hard_count;
        }
        ++stats.num_clauses;
        return true;
    }

    // One clause of threshold 1 over temp_lit.
    bool emit_clause(bool hard, long long weight, long long line) {
        if (!count_clause(hard, weight, line)) return false;
        if (!reserve(48)) return false;
        if (hard) put_char('h');
        else put_int(weight);
        put_char(' '), put_char('1');
        for (int l : temp_lit) {
            if (!reserve(16)) return false;
            put_char(' ');
            put_int(l);
        }
        if (!reserve(4)) return false;
        put_char(' '), put_char('0'), put_char('\n');
        return true;
    }

    // ------------------------------------------------------------ WCNF and CNF

    // Moves to the next token, past blanks, line ends and comment lines; its first byte, or -1
    // at the end of the input. line_start tells whether the token begins its line.
    int dimacs_next() {
        for (;;) {
            in.fill();
            char *q = in.p;
            while (Convert_input::blank(*q)) ++q;
            in.p = q;
            if (q == in.end) {
                if (in.eof) return -1;
                continue;
            }
            if (*q == '\n') {
                ++in.p, ++in.line;
                line_start = true;
                continue;
            }
            if (line_start && *q == 'c') {
                in.skip_line();
                continue;
            }
            return (unsigned char)*q;
        }
    }

    bool parse_header(bool &has_top, long long &declared_clauses) {
        long long line = in.line;
        ++in.p;  // the p
        while (Convert_input::blank(*in.p)) ++in.p;
        std::string word = in.token_text();
        if (word != "wcnf" && word != "cnf") return fail(line, "unknown header \"p " + word + "\", expected p wcnf or p cnf");
        while (!in.token_end(in.p)) ++in.p;
        const char *field_name[3] = {"variable count", "clause count", "top weight"};
        long long value[3] = {0, 0, 0};
        int fields = 0;
        for (;;) {
            in.fill();
            char *q = in.p;
            while (Convert_input::blank(*q)) ++q;
            in.p = q;
            if (*q == '\n' || q == in.end) break;
            if (fields == (word == "cnf" ? 2 : 3)) return fail(line, "header has more fields than p " + word + " takes");
            std::string text = in.token_text();
            int r = read_int(value[fields]);
            if (r == CONVERT_INT_BAD) return fail(line, std::string(field_name[fields]) + " \"" + text + "\" is not an integer");
            if (r == CONVERT_INT_RANGE) return fail(line, std::string(field_name[fields]) + " " + text + " outside the 64-bit range");
            if (value[fields] < 0) return fail(line, std::string("negative ") + field_name[fields] + " " + text);
            ++fields;
        }
        if (fields < 2) return fail(line, "header p " + word + " lacks the variable and clause counts");
        if (value[0] > CONVERT_MAX_COUNT)
            return fail(line, "variable count " + std::to_string(value[0]) + " beyond the solver's limit of " +
                                  std::to_string(CONVERT_MAX_COUNT));
        if (fields == 3 && value[2] < 1) return fail(line, "top weight " + std::to_string(value[2]) + " below 1");
        stats.num_vars = value[0];
        declared_clauses = value[1];
        has_top = fields == 3;
        stats.input_top = has_top ? value[2] : 0;
        stats.format = word == "cnf" ? CONVERT_CNF : CONVERT_WCNF;
        return true;
    }

    // Clauses are token sequences ended by 0: they may share a line or run over several. A
    // classic file starts with its header: detection saw it first.
    bool parse_dimacs() {
        const bool classic = stats.format != CONVERT_WCNF_NO_HEADER;
        bool header_seen = false, has_top = false;
        long long declared_clauses = 0, clauses_read = 0;
        line_start = true;
        for (;;) {
            int ch = dimacs_next();
            if (ch < 0) break;
            long long line = in.line;
            if (line_start && ch == 'p') {
                if (!classic) return fail(line, "header line in a file whose clauses have no header");
                if (header_seen || clauses_read) return fail(line, "a second header line");
                if (!parse_header(has_top, declared_clauses)) return false;
                header_seen = true;
                continue;
            }
            // SATLIB's CNF files end with a line "%" and a stray "0".
            if (line_start && ch == '%' && stats.format == CONVERT_CNF) break;
            line_start = false;
            if (classic && clauses_read == declared_clauses)
                return fail(line, "more clauses than the header declares (" + std::to_string(declared_clauses) + ")");
            ++clauses_read;

            bool hard = false;
            long long weight = 1;
            if (stats.format == CONVERT_WCNF_NO_HEADER && ch == 'h' && in.token_end(in.p + 1)) {
                hard = true;
                ++in.p;
            } else if (stats.format != CONVERT_CNF) {
                int r = read_int(weight);
                if (r == CONVERT_INT_BAD) return fail(line, "weight \"" + in.token_text() + "\" is not an integer");
                if (r == CONVERT_INT_RANGE) return fail(line, "weight " + in.token_text() + " outside the 64-bit range");
                if (weight < 0) return fail(line, "negative weight " + std::to_string(weight));
                hard = has_top && weight >= stats.input_top;
            }
            const long long var_limit = classic ? stats.num_vars : CONVERT_MAX_COUNT;
            // The clause goes straight to out_buf; an empty one is taken back before anything
            // after its prefix could have flushed it.
            const bool keep = hard || weight != 0;
            size_t clause_start = 0;
            if (keep) {
                if (!reserve(48)) return false;
                clause_start = out_fill;
                if (hard) put_char('h');
                else put_int(weight);
                put_char(' '), put_char('1');
            }
            long long literals = 0;
            for (;;) {
                ch = dimacs_next();
                if (ch < 0) return fail(line, "clause has no terminating 0");
                line_start = false;
                long long v = 0;
                const char *token = in.p;
                int r = read_int(v);
                if (r == CONVERT_INT_OK && v == 0) break;
                if (r == CONVERT_INT_BAD) return fail(in.line, "literal \"" + in.token_text() + "\" is not an integer");
                if (r == CONVERT_INT_RANGE || v > var_limit || v < -var_limit)
                    return fail(in.line, "literal " + (r == CONVERT_INT_RANGE ? in.token_text() : std::to_string(v)) +
                                             " outside 1.." + std::to_string(var_limit));
                long long a = v < 0 ? -v : v;
                if (a > max_var) max_var = a;
                ++literals;
                if (!keep) continue;
                if (!reserve(24)) return false;
                put_char(' ');
                // A literal already in plain form (no '+', no leading zero) is copied as it is.
                const char *digits = token + (*token == '-');
                size_t n = (size_t)(in.p - token);
                if (*token != '+' && (*digits != '0' || in.p - digits == 1)) {
                    char *o = out_buf.data() + out_fill;
                    for (size_t i = 0; i < n; ++i) o[i] = token[i];
                    out_fill += n;
                } else {
                    put_int(v);
                }
            }
            if (!keep) {
                ++stats.dropped_zero;
                continue;
            }
            if (!literals) {
                if (hard) return fail(line, "empty hard clause: no assignment satisfies it");
                out_fill = clause_start;
                ++stats.dropped_empty;
                stats.offset += weight;
                continue;
            }
            if (!count_clause(hard, weight, line) || !reserve(4)) return false;
            put_char(' '), put_char('0'), put_char('\n');
        }
        if (classic && clauses_read < declared_clauses)
            return fail(in.line, "file ends after " + std::to_string(clauses_read) + " clauses, the header declares " +
                                     std::to_string(declared_clauses));
        return true;
    }

    // ------------------------------------------------------------ OPB

    static bool opb_operator_char(char ch) { return ch == '<' || ch == '>' || ch == '='; }
    bool opb_word_end(const char *q) const {
        return in.token_end(q) || *q == ';' || opb_operator_char(*q);
    }

    // The next token; false with error set when it is malformed.
    bool opb_next(Opb_token &t) {
        for (;;) {
            in.fill();
            char *q = in.p;
            while (Convert_input::blank(*q)) ++q;
            in.p = q;
            if (q == in.end) {
                if (in.eof) {
                    t.kind = OPB_END;
                    t.line = in.line;
                    return true;
                }
                continue;
            }
            if (*q == '\n') {
                ++in.p, ++in.line;
                line_start = true;
                continue;
            }
            if (line_start && *q == '*') {
                in.skip_line();
                continue;
            }
            break;
        }
        line_start = false;
        t.line = in.line;
        const char *q = in.p, *s = q;
        if (*q == ';') {
            t.kind = OPB_SEMI;
            in.p++;
            return true;
        }
        if (opb_operator_char(*q)) {
            while (opb_operator_char(*q)) ++q;
            in.p = (char *)q;
            size_t n = (size_t)(q - s);
            t.kind = n == 2 && s[0] == '>' && s[1] == '=' ? OPB_GE
                   : n == 2 && s[0] == '<' && s[1] == '=' ? OPB_LE
                   : n == 1 && s[0] == '='                ? OPB_EQ
                                                          : OPB_OTHER;
            if (t.kind == OPB_OTHER) return fail(t.line, "operator \"" + shown(s, q) + "\" is not one of >=, <=, =");
            return true;
        }
        while (!opb_word_end(q)) ++q;
        if (q == in.end && !in.eof) return fail(t.line, "token longer than " + std::to_string(Convert_input::LOOKAHEAD) + " bytes");
        in.p = (char *)q;
        if (q - s == 4 && strncmp(s, "min:", 4) == 0) {
            t.kind = OPB_MIN;
            return true;
        }
        bool negated = *s == '~';
        const char *v = s + negated;
        if (*v == 'x') {
            ++v;
            long long var = 0;
            const char *d = v;
            while (v < q && (unsigned char)(*v - '0') < 10 && var <= CONVERT_MAX_COUNT) var = var * 10 + (*v++ - '0');
            if (v == d || (v < q && (unsigned char)(*v - '0') >= 10))
                return fail(t.line, "\"" + shown(s, q) + "\" is not a variable (x followed by its number)");
            if (var < 1 || var > CONVERT_MAX_COUNT)
                return fail(t.line, "variable " + shown(s, q) + " outside 1.." + std::to_string(CONVERT_MAX_COUNT));
            if (var > max_var) max_var = var;
            t.kind = OPB_LIT;
            t.lit = negated ? -(int)var : (int)var;
            return true;
        }
        const char *d = s + (*s == '+' || *s == '-'), *e = d;
        unsigned long long mag = 0;
        bool too_large = false;
        for (; e < q && (unsigned char)(*e - '0') < 10; ++e) {
            if (mag > (ULLONG_MAX - 9) / 10) too_large = true;
            else mag = mag * 10 + (unsigned)(*e - '0');
        }
        if (e == d || e != q) {
            if (shown(s, q) == "max:") return fail(t.line, "max: objectives are not supported; negate the coefficients and use min:");
            return fail(t.line, "\"" + shown(s, q) + "\" is not a coefficient, a variable or an operator");
        }
        if (too_large || mag > (unsigned long long)LLONG_MAX + (*s == '-'))
            return fail(t.line, "integer " + shown(s, q) + " outside the 64-bit range");
        t.value = *s == '-' ? -(__int128)mag : (__int128)mag;
        t.kind = OPB_INT;
        return true;
    }

    // Bytes of the input for a message, shortened and with control characters masked.
    static std::string shown(const char *s, const char *e) {
        std::string text;
        for (; s < e && text.size() < 24; ++s) text += ((unsigned char)*s < 32 || *s == 127) ? '?' : *s;
        if (s < e) text += "...";
        return text;
    }
    // A token as the message names it.
    static std::string shown(const Opb_token &t) {
        switch (t.kind) {
        case OPB_INT: return convert_int128_text(t.value);
        case OPB_LIT: return (t.lit < 0 ? "~x" : "x") + std::to_string(t.lit < 0 ? -(long long)t.lit : t.lit);
        case OPB_GE: return ">=";
        case OPB_LE: return "<=";
        case OPB_EQ: return "=";
        case OPB_SEMI: return ";";
        case OPB_MIN: return "min:";
        }
        return "";
    }

    // Reads terms into temp_terms up to the first token that is no term, left in t.
    bool opb_terms(Opb_token &t) {
        temp_terms.clear();
        for (;;) {
            __int128 coef = 1;
            if (t.kind == OPB_INT) {
                coef = t.value;
                if (!opb_next(t)) return false;
                if (t.kind != OPB_LIT) return fail(t.line, "coefficient " + convert_int128_text(coef) + " is not followed by a variable");
            } else if (t.kind != OPB_LIT) {
                return true;
            }
            Opb_token factor = t;
            if (!opb_next(t)) return false;
            if (t.kind == OPB_LIT)
                return fail(t.line, "product " + shown(factor) + " " + shown(t) + ": non-linear terms are not supported");
            temp_terms.push_back({coef, factor.lit});
        }
    }

    bool opb_objective(long long line) {
        for (const Opb_term &term : temp_terms) {
            if (term.coef == 0) continue;
            // c*l costs c when l holds: the soft clause (not l) of weight c. A negative c*l equals
            // c + |c|*(not l): the soft clause (l) of weight |c| and the constant c.
            bool positive = term.coef > 0;
            __int128 w = positive ? term.coef : -term.coef;
            if (w > LLONG_MAX) return fail(line, "soft weights sum beyond the 64-bit range");
            if (!positive) stats.offset += term.coef;
            temp_lit.assign(1, positive ? -term.lit : term.lit);
            if (!emit_clause(false, (long long)w, line)) return false;
        }
        return true;
    }

    // sign * (sum of temp_terms) >= sign * bound as one hard threshold clause.
    bool opb_constraint(int sign, __int128 bound, long long line) {
        __int128 b = sign * bound, sum = 0;
        temp_expand.clear();
        for (const Opb_term &term : temp_terms) {
            __int128 a = sign * term.coef;
            int l = term.lit;
            if (a == 0) continue;
            // a*l with a < 0 is a + |a|*(not l): the literal turns, the bound grows by |a|.
            if (a < 0) a = -a, l = -l, b += a;
            sum += a;
            temp_expand.push_back({l, (long long)(a < LLONG_MAX ? a : LLONG_MAX)});
        }
        if (b <= 0) {
            ++stats.dropped_trivial;
            return true;
        }
        long long threshold;
        __int128 literals = 0;
        if (b > sum) {
            // Never satisfied; written as it is, so the instance shows no feasible assignment. A
            // bound the solver cannot read becomes sum + 1, which is just as impossible.
            if (temp_expand.empty()) return fail(line, "constraint without literals and bound " + convert_int128_text(b) +
                                                           " can never hold: the instance has no feasible assignment");
            literals = sum;
            threshold = b <= INT_MAX ? (long long)b : (long long)(sum + 1);
        } else {
            // A coefficient above the bound counts as the bound: the same assignments satisfy it.
            for (auto &e : temp_expand)
                if (e.second > b) e.second = (long long)b;
            for (auto &e : temp_expand) literals += e.second;
            threshold = (long long)b;
        }
        if (literals > CONVERT_MAX_EXPANSION)
            return fail(line, "constraint expands to " + convert_int128_text(literals) + " literals, more than the limit of " +
                                  std::to_string(CONVERT_MAX_EXPANSION));
        if (!count_clause(true, 0, line)) return false;
        if (!reserve(48)) return false;
        put_char('h'), put_char(' ');
        put_int(threshold);
        for (auto &e : temp_expand) {
            // The literal's text once, then one copy per repeat.
            char text[16], digits[12];
            int n = 0, k = 0;
            unsigned m = e.first < 0 ? 0u - (unsigned)e.first : (unsigned)e.first;
            do digits[k++] = (char)('0' + m % 10), m /= 10;
            while (m);
            text[n++] = ' ';
            if (e.first < 0) text[n++] = '-';
            while (k) text[n++] = digits[--k];
            for (long long r = 0; r < e.second; ++r) {
                if (!reserve(16)) return false;
                char *o = out_buf.data() + out_fill;
                for (int i = 0; i < n; ++i) o[i] = text[i];
                out_fill += (size_t)n;
            }
        }
        if (!reserve(4)) return false;
        put_char(' '), put_char('0'), put_char('\n');
        return true;
    }

    // Statements end with ';' and may run over several lines.
    bool parse_opb() {
        bool objective_seen = false;
        line_start = true;
        Opb_token t;
        if (!opb_next(t)) return false;
        for (;;) {
            if (t.kind == OPB_END) return true;
            long long line = t.line;
            bool objective = t.kind == OPB_MIN;
            if (objective) {
                if (objective_seen) return fail(line, "a second objective");
                objective_seen = true;
                if (!opb_next(t)) return false;
            }
            if (!opb_terms(t)) return false;
            if (objective) {
                if (t.kind != OPB_SEMI) return fail(t.line, opb_unexpected(t, "in the objective, expected a term or ;"));
                if (!opb_objective(line)) return false;
            } else {
                if (t.kind != OPB_GE && t.kind != OPB_LE && t.kind != OPB_EQ)
                    return fail(t.line, opb_unexpected(t, "in a constraint, expected a term or >=, <=, ="));
                int rel = t.kind;
                if (!opb_next(t)) return false;
                if (t.kind != OPB_INT) return fail(t.line, opb_unexpected(t, "after " + std::string(rel == OPB_GE ? ">=" : rel == OPB_LE ? "<=" : "=") + ", expected the bound"));
                __int128 bound = t.value;
                if (!opb_next(t)) return false;
                if (t.kind != OPB_SEMI) return fail(t.line, opb_unexpected(t, "after the bound, expected ;"));
                // a <= b is -a >= -b; a = b is both a >= b and a <= b.
                if (rel != OPB_LE && !opb_constraint(1, bound, line)) return false;
                if (rel != OPB_GE && !opb_constraint(-1, bound, line)) return false;
            }
            if (!opb_next(t)) return false;
        }
    }
    static std::string opb_unexpected(const Opb_token &t, const std::string &where) {
        if (t.kind == OPB_END) return "file ends " + where;
        return "\"" + shown(t) + "\" " + where;
    }

    // Copies spool text to w, each hard mark at a line start replaced by the top weight.
    bool copy_marked(Convert_writer &w, const char *s, size_t n, const std::string &top, bool &at_line_start) {
        const char *e = s + n, *span = s;
        while (s < e) {
            if (at_line_start && *s == 'h') {
                if (!w.put(span, (size_t)(s - span)) || !w.put(top.data(), top.size()))
                    return io_fail("cannot write the output", w.write_errno);
                span = ++s;
            }
            const char *nl = (const char *)memchr(s, '\n', (size_t)(e - s));
            if (!nl) {
                at_line_start = false;
                break;
            }
            s = nl + 1;
            at_line_start = true;
        }
        if (!w.put(span, (size_t)(e - span))) return io_fail("cannot write the output", w.write_errno);
        return true;
    }
};

#endif
