// The DIMACS family: WCNF, classic ("p wcnf VARS CLAUSES [TOP]") or 2022 ("h" marks a hard
// clause, no header), and DIMACS CNF. A clause of weight at least TOP is hard, others soft;
// weight-0 clauses are dropped and an empty soft clause's weight goes to the offset; in CNF
// every clause is soft of weight 1.
#include <string>

#include "formats_grammar.h"

namespace {

// Reads the input in one pass: run drives parse_dimacs, which takes a token at a time, hands a
// header line to parse_header and passes each clause it keeps to emit. The header must come before
// the clauses, since its variable count, clause count and top weight govern how they are checked
// and classed.
class Dimacs_reader : Clause_reader {
public:
    using Clause_reader::Clause_reader;

    bool run(long long declared_vars) {
        if (!finish_reading(parse_dimacs())) return false;
        // Only known once the clauses are read. With highest variable 7, a declared count of 10
        // gives 10, and -1 (none) gives 7. With a header, its own count stands, even if some
        // variables never occur.
        if (st.wcnf_without_header) st.num_vars = max_var > declared_vars ? max_var : declared_vars;
        derive_top_weight();
        return true;
    }

private:
    // Reads up to the newline but leaves it unconsumed. The results are stored only after every
    // field has passed its checks.
    bool parse_header(bool &has_top, long long &declared_clauses) {
        long long line = in.line;
        ++in.p;  // the p
        std::string word;
        read_word(in, word);
        if (word != "wcnf" && word != "cnf")
            return fail(line, "unknown header \"p " + word + "\", expected p wcnf or p cnf");
        const char *field_name[3] = {"variable count", "clause count", "top weight"};
        long long value[3] = {0, 0, 0};
        int fields = 0;
        for (;;) {
            in.skip_blanks();
            int ch = in.peek();
            if (ch < 0 || ch == '\n') break;
            // Tested before the field is read, so fields stays a valid index into value and
            // field_name.
            if (fields == (word == "cnf" ? 2 : 3))
                return fail(line, "header has more fields than p " + word + " takes");
            int r = read_integer(in, value[fields], text);
            if (r == TOKEN_NOT_INTEGER)
                return fail(line, std::string(field_name[fields]) + " \"" + text + "\" is not an integer");
            if (r == TOKEN_TOO_LARGE)
                return fail(line, std::string(field_name[fields]) + " " + text + " outside the 64-bit range");
            if (value[fields] < 0)
                return fail(line, std::string("negative ") + field_name[fields] + " " + std::to_string(value[fields]));
            ++fields;
        }
        if (fields < 2) return fail(line, "header p " + word + " lacks the variable and clause counts");
        if (value[0] > MAX_COUNT)
            return fail(line, "variable count " + std::to_string(value[0]) + " beyond the solver's limit of " +
                                  std::to_string(MAX_COUNT));
        // A top of 0 would make even weight-0 clauses hard, as hardness is weight >= top.
        if (fields == 3 && value[2] < 1) return fail(line, "top weight " + std::to_string(value[2]) + " below 1");
        st.num_vars = value[0];
        declared_clauses = value[1];
        has_top = fields == 3;
        st.input_top = has_top ? value[2] : 0;
        st.format = word == "cnf" ? Input_format::cnf : Input_format::wcnf;
        return true;
    }

    // Clauses are token sequences ended by 0: they may share a line or run over several. A
    // classic file starts with its header: detection saw it first.
    bool parse_dimacs() {
        // True for CNF as well: it means that a header is required.
        const bool classic = !st.wcnf_without_header;
        bool header_seen = false, has_top = false;
        long long declared_clauses = 0, clauses_read = 0;
        line_start = true;
        for (;;) {
            int ch = next_token('c');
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
            if (line_start && ch == '%' && st.format == Input_format::cnf) break;
            // Cleared only after the header and "%" tests, which apply just to the first token of
            // a line.
            line_start = false;
            // With "p cnf 3 2" the third clause fails at its first token. Clauses dropped below
            // count too, as the header declares them all.
            if (classic && clauses_read == declared_clauses)
                return fail(line, "more clauses than the header declares (" + std::to_string(declared_clauses) + ")");
            ++clauses_read;

            bool hard = false;
            long long weight = 1;
            if (!classic && ch == 'h' && single_byte_token()) {
                hard = true;
                ++in.p;
            } else if (st.format != Input_format::cnf) {
                if (!read_weight(line, weight)) return false;
                // With top 10, weight 10 is hard and 9 soft. Without a top, has_top keeps
                // input_top's 0 from making every clause hard.
                hard = has_top && weight >= st.input_top;
            }
            // Comes before the weight-0 test, so a dropped clause's literals are consumed too and
            // the next token starts a new clause.
            if (!read_literals(line, classic ? st.num_vars : MAX_COUNT, true)) return false;
            if (!hard && weight == 0) {
                ++st.dropped_zero;
                continue;
            }
            if (temp_lit.empty()) {
                // Ends the parse here, so the clause count below goes unchecked.
                if (hard) return stop_at_empty_hard(line, "empty hard clause: no assignment satisfies it");
                ++st.dropped_empty;
                st.offset += weight;
                continue;
            }
            // Threshold 1: a single true literal satisfies the clause.
            if (!emit(hard, weight, 1, line)) return false;
        }
        // Also reached after the "%" line, so that ending does not excuse missing clauses.
        if (classic && clauses_read < declared_clauses)
            return fail(in.line, "file ends after " + std::to_string(clauses_read) + " clauses, the header declares " +
                                     std::to_string(declared_clauses));
        return true;
    }
};

}  // namespace

// declared_vars matters only for input without a header.
bool read_dimacs_clauses(Byte_source &in, const char *name, Clause_sink &sink, Format_stats &stats, Read_error &err,
                         long long declared_vars) {
    Dimacs_reader reader(in, name, sink, stats, err);
    return reader.run(declared_vars);
}
