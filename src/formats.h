// Input in the formats of the MaxSAT and pseudo-Boolean world (WCNF, CNF, OPB) and the solver's
// own, plain or compressed, read straight into the instance: the instance built is clause for clause and
// literal for literal the one kestrum-convert writes, so the search follows the same course.
#ifndef KESTRUM_FORMATS_H
#define KESTRUM_FORMATS_H

#include <memory>
#include <string>

#include "basis_pms.h"
#include "io.h"
#include "read.h"

struct Problem_info {
    Input_format format = Input_format::native;  // the format read, never automatic
    bool wcnf_without_header = false;            // WCNF in the 2022 form, without a header
    int original_vars = 0;           // variables of the input; the v line gives 1..original_vars
    long long hard_count = 0;        // hard clauses of the instance built
    long long soft_count = 0;        // soft clauses of the instance built
    int max_threshold = 0;           // largest true-literal threshold
    __int128 offset = 0;             // the problem's own objective = solver cost + offset
    bool hard_empty = false;         // an empty hard clause: the input itself is unsatisfiable,
                                     // and no instance is built
};

// Opens path ("-" for standard input) for reading. Input that starts with the magic bytes of
// gzip, xz or bzip2 (and zstd where its library was found) is decompressed, whatever its name;
// other input is passed through unchanged. On a fault it returns null with err set.
std::unique_ptr<Block_reader> open_input(const char *path, Read_error &err);

// After a reader has stopped on a fault of its own, or on an empty hard clause, in input that r
// decompresses: whether the rest of the stream is damaged, which the bytes read cannot show
// (a gzip body decodes to garbage until the check at its end). True with text the decoder's
// verdict; false for plain input and for a sound stream.
bool compressed_rest_corrupt(Block_reader &r, std::string &text);

// The compressions open_input decodes in this build, as the help texts name them.
const char *compressed_input_names();

// v in decimal, with a leading "-" when negative: objectives and offsets need 128 bits.
std::string int128_text(__int128 v);

// Name of a format as the programs print it ("WCNF", "CNF", "OPB", "native").
const char *input_format_name(Input_format f);
// "auto", "wcnf", "cnf", "opb" or "native"; false for any other text.
bool parse_input_format(const char *text, Input_format &f);

// The one rule by which every program tells the formats apart when none is asked for: the first
// line that is neither blank nor a comment ("c" lines; "*" lines, where "#variable= N" declares
// OPB's variable count) decides; a UTF-8 byte-order mark before it is skipped.
//   "p cnf ..."                     DIMACS CNF
//   "p wcnf ..."                    WCNF, classic
//   "p WORD ..." (any other word)   the solver's own format
//   "h ..." or a clause line        WCNF, 2022 (no header)
//   a line with x ; : < > or =      OPB, and so is a file of "*" comment lines only
// Asked for wcnf, cnf or opb, the reader checks the file is one; asked for native, it reads the
// solver's format from the first byte, as kestrum does. The comment lines are read once, by the
// reader itself, so standard input works like a file.

// What the one detection found at the start of an input.
struct Format_verdict {
    Input_format format = Input_format::wcnf;  // never automatic
    bool wcnf_without_header = false;           // WCNF in the 2022 form
    long long declared_vars = -1;               // an OPB "* #variable= N" comment's count, -1 without one
};

// The detection by the rule above, asked a format (automatic: any): skips the byte-order mark and
// the comment lines before the line that decides, which the reader then starts at, and judges
// it. False with err set when the input holds nothing or is not the format asked for.
bool detect_format(Byte_source &in, const char *name, Input_format asked, Format_verdict &verdict, Read_error &err);

// Reads path ("-" for standard input), decompressing gzip, xz or bzip2 input recognised by its
// first bytes, in format fmt (automatic: by the rule above), and builds the instance in s with
// its neighbour relation, ready for the driver. On a fault it returns false with err set and s
// holds no instance.
bool read_problem(Kestrum &s, const char *path, Input_format fmt, Problem_info &info, Read_error &err);

// ---- the reader below read_problem, shared with kestrum-convert

// Reads a problem in format fmt (automatic: by the rule above) from in into sink; stats.format
// tells the format found. On a fault it returns false with err set (file name).
bool read_clauses(Byte_source &in, const char *name, Input_format fmt, Clause_sink &sink, Format_stats &stats,
                  Read_error &err);

#endif
