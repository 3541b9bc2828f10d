// The grammars below read_clauses, each in a file of its own over the shared Clause_reader.
// Detection has consumed the leading comment lines and set stats.format (and
// stats.wcnf_without_header); declared_vars is the "#variable=" count it met, -1 when none.
#ifndef KESTRUM_FORMATS_GRAMMAR_H
#define KESTRUM_FORMATS_GRAMMAR_H

#include "read.h"

// formats_dimacs.cpp: WCNF, classic or 2022, and DIMACS CNF.
bool read_dimacs_clauses(Byte_source &in, const char *name, Clause_sink &sink, Format_stats &stats, Read_error &err,
                         long long declared_vars);
// formats_opb.cpp: OPB.
bool read_opb_clauses(Byte_source &in, const char *name, Clause_sink &sink, Format_stats &stats, Read_error &err,
                      long long declared_vars);

#endif
