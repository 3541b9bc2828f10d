// kestrum-maxsat [OPTIONS] FILE: the solver for MaxSAT and pseudo-Boolean users.
#include <stdio.h>
#include <unistd.h>

#include <new>

#include "maxsat.h"

// A standard container that cannot grow ends the run with one line instead of an exception.
static void on_out_of_memory() {
    static const char line[] = "kestrum-maxsat: out of memory\n";
    if (write(2, line, sizeof line - 1) < 0) {}
    _exit(1);
}

int main(int argc, char *argv[]) {
    std::set_new_handler(on_out_of_memory);
    Maxsat_options o;
    std::string message;
    switch (parse_maxsat_options(argc, argv, o, message)) {
    case Maxsat_command::help:
        fputs(maxsat_help_text(), stdout);
        return 0;
    case Maxsat_command::version:
        printf("kestrum-maxsat %s\n", KESTRUM_VERSION);
        return 0;
    case Maxsat_command::usage_error:
        fprintf(stderr, "kestrum-maxsat: %s\nTry 'kestrum-maxsat --help'.\n", message.c_str());
        return 1;
    case Maxsat_command::run:
        break;
    }
    return run_maxsat(o);
}
