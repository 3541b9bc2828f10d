// Output files of every program (solution.res, --output, the converter's -o) and the instance as
// text for comparisons.
#ifndef KESTRUM_REPORT_H
#define KESTRUM_REPORT_H

#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <sys/types.h>

#include <string>

class Kestrum;

// True literals of clause c under an assignment (indexed 1..num_vars, values 0 or 1), counted
// afresh from the clause's list: the recounts of verification and of the bound's models.
int true_literals(const Kestrum &s, const int *assignment, int c);

// Writes all n bytes to fd, retrying short writes and interrupts; false with err set to the
// reason (EIO for a write that took nothing). Safe in a signal handler.
bool write_all(int fd, const char *s, size_t n, int &err);

// Where a program puts a result file. A regular file, or a name that does not exist yet, is
// written into a temporary file beside it that is renamed over it once complete: the name holds
// the earlier content or the whole new one, never a part. Anything else that can take bytes (a
// character device, a FIFO, the program's own standard output or error) is written in place, as
// renaming over it would replace the device or the pipe by a file. A directory, a block device,
// a name whose folder is missing or unwritable and the input itself are refused.
class Output_file {
public:
    Output_file() = default;
    Output_file(const Output_file &) = delete;
    Output_file &operator=(const Output_file &) = delete;
    ~Output_file() { abandon(); }

    // Before reading: whether path can take the result, input (may be null, "-" for standard
    // input) being the file the program reads. reason is one phrase ("is a directory").
    static bool check(const char *path, const char *input, std::string &reason);

    // Opens the target, or the temporary file beside it; fd() takes the bytes.
    bool open(const char *path, std::string &reason);
    int fd() const { return out_fd; }
    bool write(const char *s, size_t n, std::string &reason);
    // Closes, checking the close, and renames the temporary file over the name.
    bool commit(std::string &reason);
    // Closes and removes the temporary file; nothing happens to the name.
    void abandon();

    // Removes the temporary file of the one that is open, if any; for a signal handler that ends
    // the process while it is written.
    static void remove_temporary_from_signal();

    // What a signal handler needs to write path without the heap or stdio, made before the
    // search: where the bytes go, in place or through a temporary file renamed at the end.
    struct Signal_plan {
        char target[PATH_MAX + 1];
        char temp[PATH_MAX + 32];
        int own_fd = -1;        // the process's own standard output or error, written as it is
        bool in_place = false;  // a device or FIFO, opened and written as it is
        bool ready = false;
    };
    static void plan_for_signal(const char *path, Signal_plan &plan);
    // Safe in a signal handler: the descriptor to write, -1 when none can be had.
    static int open_from_signal(const Signal_plan &plan);
    // Safe in a signal handler: closes fd and, when ok, puts the temporary file in place.
    static bool commit_from_signal(const Signal_plan &plan, int fd, bool ok);

private:
    int out_fd = -1;
    bool own_fd = false;     // out_fd is closed at the end (not the process's own 1 or 2)
    bool renamed = false;    // written to temp_name, renamed over target at commit
    std::string target;
};

// At a program's end: the status, or failure when what went to standard output did not arrive
// (a full disk, a closed pipe), with a line "PROGRAM: cannot write the standard output: REASON".
int finish_standard_output(const char *program, int status, int failure = 1);

// Signals during which a temporary output must not appear or disappear unseen.
void block_output_signals(sigset_t &old);
void restore_output_signals(const sigset_t &old);

// The instance as text: counts, top weight, every clause, occurrence, unit-clause and neighbour
// list in order, so that two readers can be compared array by array.
std::string instance_dump(Kestrum &s);

#endif
