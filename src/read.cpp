// The solver's own format: the integer tokenizer's slow path, the instance file reader and the
// cut-off argument.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "basis_pms.h"
#include "instance.h"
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

// ---------------------------------------------------------------- reader

int read_integer_slowly(Byte_source &in, long long &value, std::string &text, const Token_ends &ends) {
    text.clear();
    bool negative = false, bad = false, too_large = false, any_digit = false, first = true;
    unsigned long long mag = 0;
    long long length = 0;
    for (;; first = false, ++length) {
        if (in.p == in.end && !in.refill()) break;
        unsigned char ch = (unsigned char)*in.p;
        if (ends.at[ch]) break;
        if (text.size() < TOKEN_TEXT_KEPT) text.push_back(ch < 32 || ch >= 127 ? '?' : (char)ch);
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
    if (too_large || mag > (unsigned long long)LLONG_MAX + (negative ? 1 : 0)) {
        // The first bytes of a number too long to show are no value: say how long it is.
        if (length > (long long)TOKEN_TEXT_KEPT) text += "... (" + std::to_string(length) + " characters)";
        return TOKEN_TOO_LARGE;
    }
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
// ---------------------------------------------------------------- the clause-line grammar

bool Clause_reader::fail(long long line, const std::string &message) {
    err.file = name;
    err.line = line;
    err.text = message;
    return false;
}

bool Clause_reader::finish_reading(bool ok) {
    if (in.failed) return fail(0, "cannot read: " + in.reader->error_text);
    if (in.at_nul_byte()) return fail(in.line, NUL_BYTE_TEXT);
    return ok;
}

int Clause_reader::next_token(int comment) {
    for (;;) {
        in.skip_blanks();
        int ch = in.peek();
        if (ch < 0) return -1;
        if (ch == '\n') {
            ++in.p, ++in.line;
            line_start = true;
            continue;
        }
        if (line_start && ch == comment) {
            in.skip_line();
            continue;
        }
        return ch;
    }
}

bool Clause_reader::single_byte_token() {
    if (in.end - in.p < 2) in.refill();
    const char *q = in.p + 1;
    return q == in.end ? in.at_eof : (Byte_source::blank((unsigned char)*q) || *q == '\n');
}

bool Clause_reader::weight_fault(long long line, int r, long long w) {
    if (r == TOKEN_NOT_INTEGER) return fail(line, "weight \"" + text + "\" is not an integer");
    if (r == TOKEN_TOO_LARGE) return fail(line, "weight " + text + " outside the 64-bit range");
    if (w < 0) return fail(line, "negative weight " + std::to_string(w));
    return true;
}

bool Clause_reader::threshold_fault(long long line, int r, long long value) {
    if (r == TOKEN_NONE) return fail(line, "line ends before the threshold");
    if (r == TOKEN_NOT_INTEGER) return fail(line, "threshold \"" + text + "\" is not an integer");
    if (r == TOKEN_OK) text = std::to_string(value);
    if (r == TOKEN_OK && value < 1) return fail(line, "threshold " + text + " below 1");
    return fail(line, "threshold " + text + " outside the 32-bit range");
}

bool Clause_reader::literal_fault(long long line, long long at, int r, long long v, long long var_limit) {
    if (r == TOKEN_NONE) return fail(line, "no terminating 0");
    if (r == TOKEN_NOT_INTEGER) return fail(at, "literal \"" + text + "\" is not an integer");
    if (r == TOKEN_TOO_LARGE && text.size() > TOKEN_TEXT_KEPT) return fail(at, "literal " + text + " is too long");
    return fail(at, "literal " + (r == TOKEN_TOO_LARGE ? text : std::to_string(v)) + " outside 1.." +
                        std::to_string(var_limit));
}

bool Clause_reader::soft_weight_fault(long long line) {
    return fail(line, "soft weight " + std::to_string(LLONG_MAX) + " above the solver's limit of " +
                          std::to_string(LLONG_MAX - 1) + " (2^63 - 2): hard clauses weigh more than all soft ones");
}

bool Clause_reader::soft_sum_fault(long long line) {
    return fail(line, "soft weights sum beyond the 64-bit range");
}

bool Clause_reader::clause_count_fault(long long line) {
    return fail(line, "more than " + std::to_string(MAX_COUNT) + " clauses, beyond the solver's limit");
}

bool Clause_reader::sink_fault(long long line) { return fail(line, text); }

bool Clause_reader::stop_at_empty_hard(long long line, const std::string &what) {
    st.hard_empty = true;
    st.hard_empty_line = line;
    st.hard_empty_text = what;
    return true;
}

// ---------------------------------------------------------------- the solver's own format

namespace {

class Native_reader : Clause_reader {
public:
    using Clause_reader::Clause_reader;

    bool run(long long file_size) { return finish_reading(parse(file_size)); }

private:
    bool parse(long long file_size) {
        st.format = Input_format::native;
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
        for (int f = 0; f < 3; ++f) {
            int r = read_integer(in, header_value[f], text);
            if (r == TOKEN_NONE) return fail(header_line, "header has fewer than five fields");
            if (r == TOKEN_NOT_INTEGER)
                return fail(header_line, std::string(header_name[f]) + " \"" + text + "\" is not an integer");
            if (r == TOKEN_OK) text = std::to_string(header_value[f]);
            if (r == TOKEN_TOO_LARGE || (f < 2 && header_value[f] > MAX_COUNT))
                return fail(header_line, std::string(header_name[f]) + " " + text + " is too large");
            if (f < 2 && header_value[f] < 0)
                return fail(header_line, std::string("negative ") + header_name[f] + " " + text);
        }
        if (header_value[2] < 1)
            return fail(header_line, "top weight " + std::to_string(header_value[2]) + " below 1");
        in.skip_line();
        const long long num_vars = header_value[0], num_clauses = header_value[1], top = header_value[2];
        st.num_vars = num_vars;
        st.input_top = st.top_weight = top;
        // A clause line takes at least 8 bytes ("1 1 1 0" and its newline), so a small file cannot
        // hold a huge declared clause count; refuse before sizing arrays for it.
        if (file_size >= 0 && num_clauses > (file_size + 1) / 8)
            return fail(header_line,
                        "header declares " + std::to_string(num_clauses) + " clauses, more than the file can hold");
        bool refused = false;
        if (!sink.declare(num_vars, num_clauses, text, refused)) return fail(refused ? header_line : 0, text);

        long long last_clause_line = header_line, max_cost = 0;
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
            if (st.num_clauses >= num_clauses)
                return fail(line, "more clause lines than the header declares (" + std::to_string(num_clauses) + ")");
            long long w = 0;
            int k = 0;
            if (!read_weight(line, w)) return false;
            // The soft sum is checked as soon as the weight is known, before the rest of the line.
            const bool hard = w == top;
            if (!hard && !add_soft_weight(w, line)) return false;
            if (!read_threshold(line, k)) return false;
            if (!hard) {
                // Every cost the search computes is at most the sum of k * ceil(w / k) over the soft
                // clauses; keeping that inside 64 bits keeps every cost exact.
                // k * unit > LLONG_MAX - max_cost, tested without dividing; most thresholds are 1.
                long long unit = unit_cost(w, k), cost;
                if (__builtin_mul_overflow(unit, (long long)k, &cost) || cost > LLONG_MAX - max_cost)
                    return fail(line, "largest possible cost beyond the 64-bit range");
                max_cost += cost;
            }
            if (!read_literals(line, num_vars, false)) return false;
            if (temp_lit.empty()) return fail(line, "clause has no literals and can never be satisfied");
            in.skip_line();
            if (!emit(hard, w, k, line, true)) return false;
        }
        if (in.failed) return false;
        if (st.num_clauses < num_clauses)
            return fail(last_clause_line, "file ends after " + std::to_string(st.num_clauses) +
                                              " clause lines, the header declares " + std::to_string(num_clauses));
        return true;
    }
};

}  // namespace

bool read_native_clauses(Byte_source &in, const char *filename, long long file_size, Clause_sink &sink,
                         Format_stats &stats, Read_error &err) {
    Native_reader reader(in, filename, sink, stats, err);
    return reader.run(file_size);
}

bool read_native(Kestrum &s, Byte_source &in, const char *filename, long long file_size, Read_error &err) {
    Instance_builder builder(s);
    Format_stats stats;
    std::string text;
    if (!read_native_clauses(in, filename, file_size, builder, stats, err)) {
        s.free_memory();
        return false;
    }
    if (!builder.finish((int)stats.num_vars, stats.top_weight, text)) {
        err = Read_error{filename, 0, text};
        return false;
    }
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
