// Entry point: read the instance, search until the cut-off, report.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <new>

#include "pms.h"

// The program's one solver, for the signal handler.
static Kestrum *the_solver = nullptr;

// The first SIGINT or SIGTERM asks the search to stop at its next time test and report as at
// the time limit; a second one ends the process at once. SIGXCPU, the soft CPU limit of a
// harness, only ever asks to stop: the kernel repeats it every second until the hard limit.
static void on_interrupt(int sig) {
    if (the_solver->stop_request.exchange(1) && sig != SIGXCPU) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

// A standard container that cannot grow (the starting vector) ends the run with an
// out-of-memory line instead of an uncaught exception.
static void on_out_of_memory() {
    fputs("c error: out of memory\n", stdout);
    fflush(stdout);
    _exit(1);
}

int main(int argc, char *argv[]) {
    Kestrum s;  // its clock starts here
    std::set_new_handler(on_out_of_memory);
    if (argc < 3) {
        std::cout << "c usage: " << (argc > 0 ? argv[0] : "kestrum") << " INSTANCE CUTOFF_SECONDS" << std::endl;
        return 1;
    }
    // A result that could not be written at the end would lose the whole search: find out first.
    std::string reason;
    if (!solution_file_writable(reason)) {
        std::cout << "c error: cannot write solution.res: " << reason << std::endl;
        return 1;
    }
    std::vector<int> init_solution;
    int cutofftime = convert_cutoff(argv[2]);

    if (!s.build_instance(argv[1])) {
        std::cout << s.error_message << std::endl;
        return s.error_status;
    }
    s.cutoff_time = cutofftime;
    the_solver = &s;
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGXCPU, &sa, nullptr);

    s.local_search_with_decimation(init_solution, argv[1]);
    if (s.error_status != 0) {
        std::cout << s.error_message << std::endl;
        return s.error_status;
    }
    s.print_best_solution();
    s.free_memory();
    return s.error_status;
}
