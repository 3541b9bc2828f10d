// The one integer tokenizer that every reader of the system uses (the instance reader, the WCNF,
// CNF and OPB readers, the checker's solution reader), and the reader of the solver's own format.
#ifndef KESTRUM_READ_H
#define KESTRUM_READ_H

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "basis_pms.h"
#include "instance.h"
#include "io.h"

enum { TOKEN_OK, TOKEN_NONE, TOKEN_NOT_INTEGER, TOKEN_TOO_LARGE };
// Bytes of a faulty token a message quotes.
const size_t TOKEN_TEXT_KEPT = 24;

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
// TOKEN_TOO_LARGE (magnitude beyond the 64-bit range) consume the token and copy its first
// TOKEN_TEXT_KEPT bytes to text for the message, control bytes shown as '?'; a number too large
// and longer than that has "... (N characters)" added. Tokens of any length read whole.
__attribute__((always_inline)) inline int read_integer(Byte_source &in, long long &value, std::string &text,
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
    // The sign without a branch: literals take either sign at random, and a branch on it would
    // miss about every other time.
    const bool negative = *q == '-';
    q += negative | (*q == '+');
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

// What a reader found besides its clauses.
struct Format_stats {
    Input_format format = Input_format::wcnf;  // the format read, never automatic
    bool wcnf_without_header = false;  // the 2022 form, with h for hard clauses
    long long num_vars = 0;        // the header's count, or the largest variable (or OPB #variable=)
    long long num_clauses = 0;     // clauses given to the sink
    long long hard_count = 0;
    long long soft_count = 0;
    long long input_top = 0;       // top weight of a classic WCNF or a native header, 0 when it has none
    long long soft_sum = 0;        // sum of the soft weights given to the sink, at most LLONG_MAX - 1
    long long top_weight = 0;      // the weight hard clauses get: above soft_sum and at least input_top;
                                   // a native header's own
    __int128 offset = 0;           // the problem's own objective = instance cost + offset
    long long dropped_zero = 0;    // soft clauses of weight 0
    long long dropped_empty = 0;   // empty soft clauses, their weight is in offset
    long long dropped_trivial = 0; // OPB constraints (or halves of an '=') that always hold
    // An empty hard clause (or an OPB constraint without literals that cannot hold): reading
    // stopped there, the problem has no feasible assignment.
    bool hard_empty = false;
    long long hard_empty_line = 0;
    std::string hard_empty_text;
};


// The pieces every grammar of clauses shares: the place of a fault, the clause being read, the
// moves between tokens, and the tokens of a clause line: a weight, a threshold, a literal list
// ended by 0. One set of messages serves the solver's own format and the DIMACS family.
class Clause_reader {
public:
    static constexpr long long MAX_COUNT = INT_MAX - 10;  // largest variable and clause count the solver holds

    Clause_reader(Byte_source &source, const char *file, Clause_sink &clause_sink, Format_stats &format_stats,
                  Read_error &error)
        : in(source), name(file), sink(clause_sink), st(format_stats), err(error) {}

protected:
    Byte_source &in;
    const char *name;
    Clause_sink &sink;
    Format_stats &st;
    Read_error &err;
    std::string text;
    std::vector<int> temp_lit;  // literals of the clause being read
    long long max_var = 0;      // largest variable met
    bool line_start = true;     // the next token is the first of its line

    bool fail(long long line, const std::string &message);
    // The verdict at the end of reading: a failed read, or a NUL byte the parser has reached,
    // looks like the end of the input to a parser, so it outranks whatever the parser concluded.
    bool finish_reading(bool ok);
    // The top weight of a grammar that derives it, once every soft weight is read: above their
    // sum, so that no set of soft clauses outweighs a hard one, and at least the input's own top.
    void derive_top_weight() { st.top_weight = st.input_top > st.soft_sum + 1 ? st.input_top : st.soft_sum + 1; }

    // Moves to the next token, past blanks, line ends and the lines whose first byte is comment;
    // returns its first byte, or -1 at the end of the input.
    int next_token(int comment);
    // True when the byte at in.p is a token of its own: followed by a blank, a line end or the end.
    bool single_byte_token();

    // A clause line's tokens; the weight's token is known to be there. Faults name line. Inline,
    // since they read every clause; the messages are built out of line.
    bool read_weight(long long line, long long &w) {
        int r = read_integer(in, w, text);
        return (r == TOKEN_OK && w >= 0) || weight_fault(line, r, w);
    }
    bool read_threshold(long long line, int &k) {
        long long value = 0;
        int r = read_integer(in, value, text);
        if (r != TOKEN_OK || value < 1 || value > INT_MAX) return threshold_fault(line, r, value);
        k = (int)value;
        return true;
    }
    // Literals within 1..var_limit (either sign) into temp_lit up to the closing 0, on the same
    // line, or across_lines past line ends and comment lines (a fault then names the token's line).
    bool read_literals(long long line, long long var_limit, bool across_lines) {
        temp_lit.clear();
        if (!across_lines && read_plain_literals(var_limit)) return true;
        for (;;) {
            long long at = line;
            if (across_lines) {
                if (next_token('c') < 0) return in.failed ? false : fail(line, "clause has no terminating 0");
                line_start = false;
                at = in.line;
            }
            long long v = 0;
            int r = read_integer(in, v, text);
            if (r != TOKEN_OK || v > var_limit || v < -var_limit) return literal_fault(line, at, r, v, var_limit);
            if (v == 0) return true;
            // The native header bounds the variables; the grammars that read across lines
            // may have no header and need the largest variable met.
            if (across_lines && (v > max_var || -v > max_var)) max_var = v < 0 ? -v : v;
            temp_lit.push_back((int)v);
        }
    }
    // The literals of a clause line as long as each is plain and whole in the buffer: blanks, an
    // optional sign, 1..18 digits, then a blank or the newline, at least LOOKAHEAD bytes before
    // the buffer's end, within 1..var_limit. These are the tokens read_integer takes by its fast
    // path; here the cursor stays in a register from one to the next. Stops before the first
    // other token, which the token loop reads with its messages; true when it read the closing 0.
    bool read_plain_literals(long long var_limit) {
        const char *q = in.p;
        for (;;) {
            const char *t = q;
            while (t < in.end && Byte_source::blank((unsigned char)*t)) ++t;
            if (in.end - t < (long)Byte_source::LOOKAHEAD) break;
            const bool negative = *t == '-';
            t += negative | (*t == '+');
            const char *digits = t;
            unsigned long long mag = 0;
            for (unsigned d; (d = (unsigned char)*t - '0') < 10; ++t) mag = mag * 10 + d;
            if (t == digits || t - digits > 18 || !LINE_TOKEN_ENDS.at[(unsigned char)*t]) break;
            const long long v = negative ? (long long)(0 - mag) : (long long)mag;
            if (v > var_limit || v < -var_limit) break;
            q = t;
            if (v == 0) {
                in.p = (char *)q;
                return true;
            }
            temp_lit.push_back((int)v);
        }
        in.p = (char *)q;
        return false;
    }
    // Adds a soft weight to st.soft_sum, which stays below LLONG_MAX so that a top weight above it exists.
    bool add_soft_weight(long long w, long long line) {
        if (w > LLONG_MAX - 1 - st.soft_sum) return soft_sum_fault(line);
        st.soft_sum += w;
        return true;
    }

    // Counts a clause over temp_lit and gives it to the sink; a soft weight is added to the sum
    // first unless the grammar has added it already.
    bool emit(bool hard, long long w, int k, long long line, bool weight_added = false) {
        if (st.num_clauses == MAX_COUNT) return clause_count_fault(line);
        if (!hard && !weight_added && (w == LLONG_MAX || !add_soft_weight(w, line)))
            return w == LLONG_MAX ? soft_weight_fault(line) : false;
        ++(hard ? st.hard_count : st.soft_count);
        ++st.num_clauses;
        return sink.clause(hard, w, k, temp_lit.data(), temp_lit.size(), text) || sink_fault(line);
    }
    // An empty hard clause, or a constraint without literals that cannot hold: reading stops
    // there, the problem has no feasible assignment.
    bool stop_at_empty_hard(long long line, const std::string &what);

private:
    // The messages of the clause-line tokens; weight_fault lets a missing weight pass. Every
    // message is built out of line, so that the inline paths of a clause line keep no string.
    bool weight_fault(long long line, int r, long long w);
    bool threshold_fault(long long line, int r, long long value);
    bool literal_fault(long long line, long long at, int r, long long v, long long var_limit);
    // A soft weight of 2^63 - 1, legal in 2022 WCNF: the hard clauses' weight must exceed the sum
    // of the soft ones, so the solver holds soft weights up to 2^63 - 2.
    bool soft_weight_fault(long long line);
    bool soft_sum_fault(long long line);
    bool clause_count_fault(long long line);
    // The sink refused the clause with its reason in text.
    bool sink_fault(long long line);
};

// Reads the solver's own format ("p WORD VARS CLAUSES TOP", then "WEIGHT THRESHOLD LITERALS 0"
// lines) from in into sink. file_size, when not -1, bounds the clause count a header may declare.
// On a fault it returns false with err set.
bool read_native_clauses(Byte_source &in, const char *filename, long long file_size, Clause_sink &sink,
                         Format_stats &stats, Read_error &err);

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
