// Input in the formats of the MaxSAT and pseudo-Boolean world (WCNF, CNF, OPB), plain or
// compressed, read straight into the instance: the instance built is clause for clause and
// literal for literal the one kestrum-convert writes, so the search follows the same course.
#ifndef KESTRUM_FORMATS_H
#define KESTRUM_FORMATS_H

#include <memory>
#include <string>

#include "basis_pms.h"

enum class Input_format { automatic, wcnf, cnf, opb, native };

// A reader's fault: the file, the line of the offending token (0 when no line applies) and the
// rule that was broken. Each program adds its own prefix when it prints one.
struct Read_error {
    std::string file;
    long long line = 0;
    std::string text;
};

struct Problem_info {
    Input_format format = Input_format::native;  // the format read, never automatic
    int original_vars = 0;           // variables of the input; the v line gives 1..original_vars
    long long hard_count = 0;        // hard clauses of the instance built
    long long soft_count = 0;        // soft clauses of the instance built
    int max_threshold = 0;           // largest true-literal threshold
    __int128 offset = 0;             // the problem's own objective = solver cost + offset
    bool hard_empty = false;         // an empty hard clause: the input itself is unsatisfiable,
                                     // and no instance is built
    long long soft_over_threshold = 0;  // soft clauses whose weight exceeds their threshold
};

// Opens path ("-" for standard input) for reading. Input that starts with the magic bytes of
// gzip, xz or bzip2 (and zstd where its library was found) is decompressed, whatever its name;
// other input is passed through unchanged. On a fault it returns null with err set.
std::unique_ptr<Block_reader> open_input(const char *path, Read_error &err);

// Name of a format as the programs print it ("WCNF", "CNF", "OPB", "native").
const char *input_format_name(Input_format f);
// "auto", "wcnf", "cnf", "opb" or "native"; false for any other text.
bool parse_input_format(const char *text, Input_format &f);

// Reads path ("-" for standard input), decompressing gzip, xz or bzip2 input recognised by its
// first bytes, in format fmt (automatic: decided by the content; a "p wcnf" header means WCNF),
// and builds the instance in s with its neighbour relation, ready for the driver. On a fault it
// returns false with err set and s holds no instance.
bool read_problem(Kestrum &s, const char *path, Input_format fmt, Problem_info &info, Read_error &err);

#endif
