// The one integer tokenizer that every reader of the system uses (the instance reader, the WCNF,
// CNF and OPB readers, the checker's solution reader), and the reader of the solver's own format.
#ifndef KESTRUM_READ_H
#define KESTRUM_READ_H

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "basis_pms.h"
#include "instance.h"
#include "io.h"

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
