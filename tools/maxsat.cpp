// kestrum-maxsat [OPTIONS] FILE: the solver for MaxSAT and pseudo-Boolean users.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "maxsat.h"
#include "report.h"

// The input's name for the out-of-memory line, once the options are read.
static const char *input_name = nullptr;

// A standard container that cannot grow ends the run with one line instead of an exception.
static void on_out_of_memory() {
    const char *name = input_name ? input_name : "kestrum-maxsat";
    if (input_name && strcmp(input_name, "-") == 0) name = "stdin";
    static const char tail[] = ": out of memory\n";
    int err;
    write_all(2, name, strlen(name), err);
    write_all(2, tail, sizeof tail - 1, err);
    _exit(1);
}

int main(int argc, char *argv[]) {
    std::set_new_handler(on_out_of_memory);
    Maxsat_options o;
    std::string message;
    switch (parse_maxsat_options(argc, argv, o, message)) {
    case Maxsat_command::help:
        fputs(maxsat_help_text(), stdout);
        return finish_standard_output("kestrum-maxsat", 0);
    case Maxsat_command::version:
        printf("kestrum-maxsat %s\n", KESTRUM_VERSION);
        return finish_standard_output("kestrum-maxsat", 0);
    case Maxsat_command::usage_error:
        fprintf(stderr, "kestrum-maxsat: %s\nTry 'kestrum-maxsat --help'.\n", message.c_str());
        return 1;
    case Maxsat_command::run:
        break;
    }
    input_name = o.file;
    return run_maxsat(o);
}
