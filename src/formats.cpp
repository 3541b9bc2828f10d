// The problem formats read into threshold clauses, and the one rule that tells them apart. The
// grammars each have a file of their own: formats_dimacs.cpp (WCNF, CNF), formats_opb.cpp (OPB)
// and read.cpp (the solver's own format); compressed input is formats_compressed.cpp. The hard
// clauses' weight is one more than the sum of the soft weights (or the header's TOP when
// larger), known only at the end; the solver's own format names its own.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "formats.h"
#include "formats_grammar.h"
#include "read.h"

std::string int128_text(__int128 v) {
    char text[DECIMAL_TEXT_MAX];
    return std::string(text, (size_t)decimal_text(v, text));
}

namespace {

// Consumes the blank and comment lines before the first that decides, and judges it.
class Format_detector : Clause_reader {
public:
    Format_detector(Byte_source &source, const char *file, Clause_sink &clause_sink, Format_stats &format_stats,
                    Read_error &error)
        : Clause_reader(source, file, clause_sink, format_stats, error) {}

    long long st_declared_vars = -1;  // OPB "#variable=" count, -1 when absent

    bool run(Input_format fmt) { return finish_reading(detect(fmt)); }

private:
    // The first line that is neither blank nor a comment tells the format. Comment lines before
    // it are consumed here; an OPB "* #variable= N" line declares the variable count.
    bool detect(Input_format fmt) {
        bool star_comments = false;
        for (;;) {
            in.skip_blanks();
            int ch = in.peek();
            if (ch < 0) {
                if (in.failed) return false;
                if (!star_comments && fmt != Input_format::opb)
                    return fail(in.line, "no header, clause or constraint in the file");
                st.format = Input_format::opb;
                return true;
            }
            if (ch == '\n') {
                ++in.p, ++in.line;
                continue;
            }
            if (ch == 'c' && fmt != Input_format::opb) {
                in.skip_line();
                continue;
            }
            if (ch == '*') {
                star_comments = true;
                if (!read_declared_vars()) return false;
                continue;
            }
            break;
        }
        if (fmt == Input_format::opb) {
            st.format = Input_format::opb;
            return true;
        }
        // Only the first LOOKAHEAD bytes of the line decide, so the verdict never depends on how
        // much the buffer happens to hold.
        if ((size_t)(in.end - in.p) < Byte_source::LOOKAHEAD) in.refill();
        const char *q = in.p,
                   *limit = in.end - in.p > (long)Byte_source::LOOKAHEAD ? in.p + Byte_source::LOOKAHEAD : in.end;
        auto token_end = [&](const char *r) {
            return r >= limit || Byte_source::blank((unsigned char)*r) || *r == '\n';
        };
        Input_format found = Input_format::wcnf;
        if (q[0] == 'p' && token_end(q + 1)) {
            // The header parser checks the word; CNF only changes how clause lines read. A word
            // seen whole that is neither names the solver's own format.
            const char *w = q + 1, *e;
            while (w < limit && Byte_source::blank((unsigned char)*w)) ++w;
            for (e = w; !token_end(e); ++e) {}
            std::string word(w, (size_t)(e - w));
            if (word == "cnf") found = Input_format::cnf;
            else if (!word.empty() && e < limit && word != "wcnf") found = Input_format::native;
        } else if (q[0] == 'h' && token_end(q + 1)) {
            st.wcnf_without_header = true;
        } else {
            st.wcnf_without_header = true;
            for (; q < limit && *q != '\n'; ++q)
                if (*q == 'x' || *q == ';' || *q == ':' || *q == '<' || *q == '>' || *q == '=')
                    found = Input_format::opb;
        }
        if (found == Input_format::opb) st.wcnf_without_header = false;
        if (fmt == Input_format::cnf && found != Input_format::cnf)
            return fail(in.line, "not a CNF file: no p cnf header before the clauses");
        if (fmt == Input_format::wcnf && found == Input_format::cnf)
            return fail(in.line, "not a WCNF file: its header is p cnf");
        if (fmt == Input_format::wcnf && found == Input_format::opb)
            found = Input_format::wcnf, st.wcnf_without_header = true;
        // Asked for WCNF, a header of another word is a WCNF header with a wrong word.
        if (fmt == Input_format::wcnf && found == Input_format::native) found = Input_format::wcnf;
        st.format = found;
        return true;
    }

    // At a '*' comment line: its "#variable= N", if any, declares the variable count.
    bool read_declared_vars() {
        static const char pattern[] = "#variable=";
        size_t matched = 0;
        for (;;) {
            int ch = in.peek();
            if (ch < 0 || ch == '\n') {
                in.skip_line();
                return true;
            }
            ++in.p;
            if (ch == pattern[matched]) {
                if (++matched == sizeof pattern - 1) break;
            } else {
                matched = ch == '#' ? 1 : 0;
            }
        }
        long long line = in.line, n = -1;
        int r = read_integer(in, n, text);
        if (r == TOKEN_NONE || r == TOKEN_NOT_INTEGER || (r == TOKEN_OK && n < 0))
            return fail(line, "\"#variable=\" is not followed by a count");
        if (r == TOKEN_TOO_LARGE || n > MAX_COUNT)
            return fail(line, "#variable= " + (r == TOKEN_OK ? std::to_string(n) : text) +
                                  " beyond the solver's limit of " + std::to_string(MAX_COUNT) + " variables");
        st_declared_vars = n;
        in.skip_line();
        return true;
    }
};

}  // namespace

bool detect_format(Byte_source &in, const char *name, Input_format asked, Format_verdict &verdict, Read_error &err) {
    // A UTF-8 byte-order mark, which some editors put at the start of a text file, is no token.
    if (in.end - in.p < 3) in.refill();
    if (in.end - in.p >= 3 && memcmp(in.p, "\xEF\xBB\xBF", 3) == 0) in.p += 3;
    verdict = Format_verdict();
    if (asked == Input_format::native) {
        verdict.format = Input_format::native;
        return true;
    }
    // The detector reads with the grammars' token base; it gives no clause to a sink.
    struct No_clauses : Clause_sink {
        bool clause(bool, long long, int, const int *, size_t, std::string &) override { return true; }
    } none;
    Format_stats found;
    Format_detector detector(in, name, none, found, err);
    if (!detector.run(asked)) return false;
    verdict.format = found.format;
    verdict.wcnf_without_header = found.wcnf_without_header;
    verdict.declared_vars = detector.st_declared_vars;
    return true;
}

bool read_clauses(Byte_source &in, const char *name, Input_format fmt, Clause_sink &sink, Format_stats &stats,
                  Read_error &err) {
    Format_verdict verdict;
    if (!detect_format(in, name, fmt, verdict, err)) return false;
    stats.format = verdict.format;
    stats.wcnf_without_header = verdict.wcnf_without_header;
    switch (verdict.format) {
    case Input_format::native: return read_native_clauses(in, name, -1, sink, stats, err);
    case Input_format::opb: return read_opb_clauses(in, name, sink, stats, err, verdict.declared_vars);
    default: return read_dimacs_clauses(in, name, sink, stats, err, verdict.declared_vars);
    }
}

const char *input_format_name(Input_format f) {
    switch (f) {
    case Input_format::automatic: return "auto";
    case Input_format::wcnf: return "WCNF";
    case Input_format::cnf: return "CNF";
    case Input_format::opb: return "OPB";
    case Input_format::native: return "native";
    }
    return "?";
}

bool parse_input_format(const char *text, Input_format &f) {
    const struct {
        const char *name;
        Input_format format;
    } names[] = {{"auto", Input_format::automatic},
                 {"wcnf", Input_format::wcnf},
                 {"cnf", Input_format::cnf},
                 {"opb", Input_format::opb},
                 {"native", Input_format::native}};
    for (const auto &n : names)
        if (strcmp(text, n.name) == 0) {
            f = n.format;
            return true;
        }
    return false;
}

bool read_problem(Kestrum &s, const char *path, Input_format fmt, Problem_info &info, Read_error &err) {
    info = Problem_info();
    const char *name = strcmp(path, "-") == 0 ? "stdin" : path;
    std::unique_ptr<Block_reader> reader = open_input(path, err);
    if (!reader) {
        struct stat st;
        err.cannot_open = strcmp(path, "-") != 0 && stat(path, &st) != 0;
        if (err.cannot_open) err.text = "cannot open: " + err.text;
        err.file = name;
        return false;
    }
    Byte_source in;
    if (!in.open(reader.get(), s.read_block_size)) {
        err = Read_error{name, 0, "out of memory"};
        return false;
    }
    Instance_builder builder(s);
    Format_stats stats;
    bool ok = read_clauses(in, name, fmt, builder, stats, err);
    // A damaged stream can decode to text that reads as a fault, or as an empty hard clause,
    // before its check says so; the damage is then what is reported.
    std::string corrupt;
    if ((!ok || stats.hard_empty) && !in.failed && compressed_rest_corrupt(*reader, corrupt)) {
        err = Read_error{name, 0, "cannot read: " + corrupt};
        ok = false;
    }
    if (!ok) {
        s.free_memory();
        return false;
    }
    info.format = stats.format;
    info.wcnf_without_header = stats.wcnf_without_header;
    info.original_vars = (int)stats.num_vars;
    info.offset = stats.offset;
    if (stats.hard_empty) {
        s.free_memory();
        info.hard_empty = true;
        return true;
    }
    std::string text;
    if (!builder.finish((int)stats.num_vars, stats.top_weight, text)) {
        err = Read_error{name, 0, text};
        return false;
    }
    info.hard_count = stats.hard_count;
    info.soft_count = stats.soft_count;
    info.max_threshold = builder.max_threshold;
    return true;
}
