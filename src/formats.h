// Input in the formats of the MaxSAT and pseudo-Boolean world (WCNF, CNF, OPB), plain or
// compressed, read straight into the instance: the instance built is clause for clause and
// literal for literal the one kestrum-convert writes, so the search follows the same course.
#ifndef KESTRUM_FORMATS_H
#define KESTRUM_FORMATS_H

#include <memory>
#include <string>

#include "basis_pms.h"
#include "io.h"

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

// The compressions open_input decodes in this build, as the help texts name them.
const char *compressed_input_names();

// v in decimal, with a leading "-" when negative: objectives and offsets need 128 bits.
std::string int128_text(__int128 v);

// Name of a format as the programs print it ("WCNF", "CNF", "OPB", "native").
const char *input_format_name(Input_format f);
// "auto", "wcnf", "cnf", "opb" or "native"; false for any other text.
bool parse_input_format(const char *text, Input_format &f);

// Reads path ("-" for standard input), decompressing gzip, xz or bzip2 input recognised by its
// first bytes, in format fmt (automatic: decided by the content; a "p wcnf" header means WCNF),
// and builds the instance in s with its neighbour relation, ready for the driver. On a fault it
// returns false with err set and s holds no instance.
bool read_problem(Kestrum &s, const char *path, Input_format fmt, Problem_info &info, Read_error &err);

// ---- the readers below read_problem, shared with kestrum-convert and kestrum-check

struct Byte_source;

// Where a format reader puts its clauses: the instance builder, or kestrum-convert's writer.
struct Clause_sink {
    virtual ~Clause_sink() {}
    // A clause of threshold k over lits[0..n) (v or -v), n >= 1: hard, or soft of weight w >= 1.
    // False with text set when it cannot be taken.
    virtual bool clause(bool hard, long long w, int k, const int *lits, size_t n, std::string &text) = 0;
};

// What a format reader found besides its clauses.
struct Format_stats {
    Input_format format = Input_format::wcnf;  // never automatic or native
    bool wcnf_without_header = false;  // the 2022 form, with h for hard clauses
    long long num_vars = 0;        // the header's count, or the largest variable (or OPB #variable=)
    long long num_clauses = 0;     // clauses given to the sink
    long long hard_count = 0;
    long long soft_count = 0;
    long long input_top = 0;       // top weight of a classic WCNF header, 0 when it has none
    long long soft_sum = 0;        // sum of the soft weights given to the sink, at most LLONG_MAX - 1
    long long top_weight = 0;      // the weight hard clauses get: above soft_sum and at least input_top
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

// Reads a WCNF, CNF or OPB problem from in (fmt automatic: decided by the content; native is not
// read here) into sink. On a fault it returns false with err set (file name).
bool read_clauses(Byte_source &in, const char *name, Input_format fmt, Clause_sink &sink, Format_stats &stats,
                  Read_error &err);

#endif
