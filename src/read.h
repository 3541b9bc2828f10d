// The one byte source and the one integer tokenizer that every reader of the system uses (the
// instance reader, the WCNF, CNF and OPB readers, the checker's solution reader), and the builder
// that turns the clauses a reader produces into the instance arrays.
#ifndef KESTRUM_READ_H
#define KESTRUM_READ_H

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "basis_pms.h"
#include "formats.h"

// Bytes of a Block_reader in a buffer that always holds at least LOOKAHEAD unread bytes, or all
// that is left of the input, after a refill. A token shorter than LOOKAHEAD is therefore always
// whole in the buffer; the tokenizer reads longer ones by a slower path, never in pieces.
struct Byte_source {
    static constexpr size_t DEFAULT_BLOCK = (size_t)1 << 20;
    static constexpr size_t LOOKAHEAD = 64;

    Block_reader *reader = nullptr;
    size_t block = DEFAULT_BLOCK;  // bytes asked of the reader at a time
    char *buf = nullptr;           // block + LOOKAHEAD bytes and the sentinel
    char *p = nullptr;             // next byte
    char *end = nullptr;           // end of the bytes read; *end is always 0, a sentinel for digit loops
    bool at_eof = false;           // the reader has nothing more (or failed)
    bool failed = false;           // the reader reported an error; its text is in reader->error_text
    long long line = 1;            // line of the byte at p

    Byte_source() = default;
    Byte_source(const Byte_source &) = delete;
    Byte_source &operator=(const Byte_source &) = delete;
    ~Byte_source() { free(buf); }

    // False when the buffer cannot be allocated.
    bool open(Block_reader *r, size_t block_size = DEFAULT_BLOCK) {
        reader = r;
        block = block_size ? block_size : 1;
        buf = (char *)malloc(block + LOOKAHEAD + 1);
        if (!buf) return false;
        p = end = buf;
        *end = 0;
        return true;
    }
    // Keeps the unread bytes and appends what the reader gives, until LOOKAHEAD bytes are
    // readable or the input ends; false when nothing is left at all.
    bool refill() {
        if (at_eof) return p < end;
        size_t keep = (size_t)(end - p), capacity = block + LOOKAHEAD;
        memmove(buf, p, keep);
        p = buf;
        end = buf + keep;
        while ((size_t)(end - buf) < capacity && !at_eof) {
            size_t room = capacity - (size_t)(end - buf);
            long n = reader->read_block(end, room < block ? room : block);
            if (n <= 0) {
                failed = n < 0;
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
    // Past the next newline (or to the end of the input).
    void skip_line() {
        for (;;) {
            if (p == end && !refill()) return;
            char *nl = (char *)memchr(p, '\n', (size_t)(end - p));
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

// A Block_reader over bytes in memory, for tests and fuzzers: each read gives at most the
// block size the byte source asks for.
struct Text_block_reader : Block_reader {
    const char *data;
    size_t size, at = 0;
    Text_block_reader(const char *d, size_t n) : data(d), size(n) {}
    explicit Text_block_reader(const std::string &s) : data(s.data()), size(s.size()) {}
    long read_block(char *buf, size_t n) override {
        if (n > size - at) n = size - at;
        memcpy(buf, data + at, n);
        at += n;
        return (long)n;
    }
};

enum { TOKEN_OK, TOKEN_NONE, TOKEN_NOT_INTEGER, TOKEN_TOO_LARGE };

// Which bytes end a token besides blanks, the newline and the end of the input: none for the
// line formats, the operators and separators for OPB.
// Constant-initialised, so a table is ready before any code runs.
struct Token_ends {
    bool at[256];
    constexpr explicit Token_ends(const char *extra) : at{} {
        for (const char *e = " \t\r\v\f\n"; *e; ++e) at[(unsigned char)*e] = true;
        for (; *extra; ++extra) at[(unsigned char)*extra] = true;
    }
};
inline constexpr Token_ends LINE_TOKEN_ENDS("");

// The slow path of read_integer: a token that reaches the end of the buffer, or is no number.
int read_integer_slowly(Byte_source &in, long long &value, std::string &text, const Token_ends &ends);

// Reads one token, after blanks, as a decimal integer with optional sign. It must end where ends
// says. TOKEN_NONE at a newline or the end of the input (nothing consumed); TOKEN_NOT_INTEGER and
// TOKEN_TOO_LARGE (magnitude beyond the 64-bit range) consume the token and copy its first 24
// bytes to text for the message, control bytes shown as '?'. Tokens of any length read whole.
inline int read_integer(Byte_source &in, long long &value, std::string &text,
                        const Token_ends &ends = LINE_TOKEN_ENDS) {
    const char *q = in.p;
    for (;;) {
        while (q < in.end && Byte_source::blank((unsigned char)*q)) ++q;
        if (in.end - q >= (long)Byte_source::LOOKAHEAD || in.at_eof) break;
        in.p = (char *)q;
        in.refill();
        q = in.p;
    }
    in.p = (char *)q;
    const char *end = in.end;
    if (q == end || *q == '\n') return TOKEN_NONE;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    const char *digits = q;
    unsigned long long mag = 0;
    // The byte at end is always a 0 sentinel, so this loop needs no bounds test; eighteen digits
    // cannot wrap, and longer numbers go the slow way.
    for (unsigned d; (d = (unsigned char)*q - '0') < 10; ++q) mag = mag * 10 + d;
    if (q == digits || q - digits > 18 || (q == end ? !in.at_eof : !ends.at[(unsigned char)*q]))
        return read_integer_slowly(in, value, text, ends);
    in.p = (char *)q;
    value = negative ? (long long)(0 - mag) : (long long)mag;
    return TOKEN_OK;
}

// Consumes one token, after blanks, up to where ends says; keeps its first keep bytes in text,
// control bytes shown as '?'. Returns its length, 0 at a newline or the end of the input.
inline long long read_word(Byte_source &in, std::string &text, const Token_ends &ends = LINE_TOKEN_ENDS,
                           size_t keep = 24) {
    in.skip_blanks();
    text.clear();
    long long n = 0;
    for (;; ++n) {
        if (in.p == in.end && !in.refill()) break;
        unsigned char ch = (unsigned char)*in.p;
        if (ends.at[ch]) break;
        if (text.size() < keep) text.push_back(ch < 32 || ch >= 127 ? '?' : (char)ch);
        ++in.p;
    }
    return n;
}

// Collects the clauses a reader produces, in order, straight into the instance's literal block,
// then builds the instance arrays, the occurrence lists and the neighbour relation. The hard
// clauses get the top weight at the end, when it is known.
struct Instance_builder {
    Kestrum &s;
    long long *weight = nullptr;    // [0, clause_count): weight as given; hard clauses' is replaced
    int *threshold = nullptr;       // [0, clause_count)
    int *literal_count = nullptr;   // [0, clause_count)
    char *hard = nullptr;           // [0, clause_count)
    size_t clause_capacity = 0;
    long long clause_count = 0;
    size_t pool_size = 0, pool_capacity = 0;  // entries of s.clause_lit_pool, terminators included
    int *occurrences = nullptr;     // [1, var_capacity]: literals of each variable so far
    size_t var_capacity = 0;
    long long soft_over_threshold = 0;
    int max_threshold = 0;

    explicit Instance_builder(Kestrum &solver) : s(solver) {}
    ~Instance_builder();
    Instance_builder(const Instance_builder &) = delete;
    Instance_builder &operator=(const Instance_builder &) = delete;

    // Room for clauses declared by a header; false when out of memory.
    bool reserve(long long clauses);
    // Appends the clause over lits[0..n) (v or -v); false with text set when it cannot be held.
    bool clause(bool is_hard, long long w, int k, const int *lits, size_t n, std::string &text);
    // The instance of num_vars variables with hard clauses of weight top; false with text set
    // (and nothing left in s) when memory runs out.
    bool finish(int num_vars, long long top, std::string &text);
};

// Reads the solver's own format ("p WORD VARS CLAUSES TOP", then "WEIGHT THRESHOLD LITERALS 0"
// lines) from in into s. file_size, when not -1, bounds the clause count a header may declare.
// On a fault it returns false with err set and s holds no instance.
bool read_native(Kestrum &s, Byte_source &in, const char *filename, long long file_size, Read_error &err);

// Opens filename and reads the solver's format from it, the file's size bounding the declared
// clause count. cannot_open tells a file that cannot be opened (or is a directory) from one that
// is malformed.
bool read_native_file(Kestrum &s, const char *filename, Read_error &err, bool &cannot_open);

// A reader's fault as the solver prints it: "c error: FILE:LINE: text" (no LINE when it is 0).
std::string solver_error_text(const std::string &file, long long line, const std::string &text);

#endif
