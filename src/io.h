// The lowest floor of reading: where the bytes come from, the buffer every reader takes them
// through, the formats a reader may be asked for, and how a reader's fault names its place.
#ifndef KESTRUM_IO_H
#define KESTRUM_IO_H

#include <stdlib.h>
#include <string.h>

#include <string>

enum class Input_format { automatic, wcnf, cnf, opb, native };

// The fault of a NUL byte in an input, wherever a reader meets it.
inline const char *const NUL_BYTE_TEXT = "NUL byte where text is expected";

// The one decimal writer: the text of a 64- or 128-bit integer into out, which holds at least
// DECIMAL_TEXT_MAX bytes; returns its length. No heap and no locale, so that a signal handler may
// call it, and 64-bit values divide in 64 bits, which the converter's inner loop needs.
const int DECIMAL_TEXT_MAX = 41;  // a sign and the 39 digits of 2^127, with room to spare
template <class Unsigned> inline int decimal_text_of(bool negative, Unsigned m, char *out) {
    char digits[40];
    int n = 0;
    do digits[n++] = (char)('0' + (int)(m % 10)), m /= 10;
    while (m);
    int length = 0;
    if (negative) out[length++] = '-';
    while (n) out[length++] = digits[--n];
    return length;
}
inline int decimal_text(long long v, char *out) {
    return decimal_text_of(v < 0, v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v, out);
}
inline int decimal_text(__int128 v, char *out) {
    return decimal_text_of(v < 0, v < 0 ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v, out);
}

// A reader's fault: the file, the line of the offending token (0 when no line applies) and the
// rule that was broken. Each program adds its own prefix when it prints one.
struct Read_error {
    std::string file;
    long long line = 0;
    std::string text;
    bool cannot_open = false;  // the file could not be opened at all
};

// The one form of a located message: "FILE:LINE: text", or "FILE: text" when line is 0.
std::string located_message(const std::string &file, long long line, const std::string &text);
inline std::string located_message(const Read_error &err) { return located_message(err.file, err.line, err.text); }

// Where the byte source takes its bytes from: a file, standard input, a decompressor or, in
// tests, a string cut into blocks of any size.
struct Block_reader {
    virtual ~Block_reader() {}
    // Fills buf with up to n bytes; returns how many, 0 at the end of the input, -1 on a read
    // error with error_text set.
    virtual long read_block(char *buf, size_t n) = 0;
    std::string error_text;
};

// The blocks of an open file descriptor, as read(2) gives them, retried on EINTR.
struct Fd_block_reader : Block_reader {
    int fd;
    bool owned;  // closed by the destructor
    explicit Fd_block_reader(int f, bool own = true) : fd(f), owned(own) {}
    ~Fd_block_reader() override;
    long read_block(char *buf, size_t n) override;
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
    bool at_eof = false;           // the reader has nothing more (or failed, or gave a NUL byte)
    bool failed = false;           // the reader reported an error; its text is in reader->error_text
    // The input holds a NUL byte where end stands. No text holds one, so the bytes end there
    // and nothing more is read: a file of zeros, or /dev/zero, stops in its first block.
    bool nul_byte = false;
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
                char *nul = (char *)memchr(end, 0, (size_t)n);
                if (nul) {
                    end = nul;
                    nul_byte = at_eof = true;
                    break;
                }
                end += n;
                if ((size_t)(end - p) >= LOOKAHEAD) break;
            }
        }
        *end = 0;
        return p < end;
    }
    // A reader that has taken every byte before a NUL byte has met it: the NUL is its first
    // fault, and in.line its line, which every reader owes the located message.
    bool at_nul_byte() const { return nul_byte && p == end; }
    int peek() { return (p < end || refill()) ? (unsigned char)*p : -1; }
    // Past the next newline (or to the end of the input).
    void skip_line() {
        // Most lines end right where their reader stops.
        if (p < end && *p == '\n') {
            ++p;
            ++line;
            return;
        }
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
    // One shift and a mask instead of five comparisons; -1 (the end) is no blank.
    static constexpr unsigned long long BLANK_MASK =
        1ull << ' ' | 1ull << '\t' | 1ull << '\r' | 1ull << '\v' | 1ull << '\f';
    static bool blank(int ch) { return (unsigned)ch < 64 && (BLANK_MASK >> ch & 1); }
    void skip_blanks() {
        for (;;) {
            while (p < end && blank((unsigned char)*p)) ++p;
            if (p < end || !refill()) return;
        }
    }
};

#endif
