// kestrum-convert: writes a WCNF, CNF or OPB file as an instance in the solver's format.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "convert.h"
#include "report.h"

// An interrupt removes the temporary output instead of leaving a partial file behind.
static void on_signal(int sig) {
    Output_file::remove_temporary_from_signal();
    signal(sig, SIG_DFL);
    raise(sig);
}

static const char USAGE[] =
    "usage: kestrum-convert [-o OUTPUT] INPUT\n"
    "Converts a WCNF (with or without header), CNF or OPB file into the solver's\n"
    "format, written to OUTPUT or to standard output (also -o -).\n"
    "INPUT - reads standard input; %s input is recognised by\n"
    "its first bytes.\n";

static int error_exit(const std::string &message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

static int finish(int status) { return finish_standard_output("kestrum-convert", status); }

int main(int argc, char *argv[]) {
    const char *input = nullptr, *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc && !output) output = argv[++i];
        else if (a == "-h" || a == "--help") return printf(USAGE, compressed_input_names()), finish(0);
        else if ((a == "-" || a[0] != '-') && !input) input = argv[i];
        else return fprintf(stderr, USAGE, compressed_input_names()), 1;
    }
    if (!input) return fprintf(stderr, USAGE, compressed_input_names()), 1;
    if (output && strcmp(output, "-") == 0) output = nullptr;

    bool from_stdin = strcmp(input, "-") == 0;
    std::string name = from_stdin ? "stdin" : input;
    struct stat st;
    if (!from_stdin && stat(input, &st) == 0 && S_ISDIR(st.st_mode)) return error_exit(name + ": is a directory");
    // Refused before reading, so that a long conversion does not end without its file.
    std::string reason;
    if (output && !Output_file::check(output, input, reason)) return error_exit(std::string(output) + ": " + reason);

    Convert_options opt;
    struct stat out_st;
    bool output_in_place = output && stat(output, &out_st) == 0 && !S_ISREG(out_st.st_mode);
    if (output && !output_in_place) {
        // The spool lives beside the output: that file system must hold the output anyway. An
        // output written in place (a device, a FIFO) has no such file system: the spool goes to
        // the temporary folder, as for standard output.
        std::string out = output;
        size_t slash = out.rfind('/');
        opt.spool_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    } else {
        const char *tmp = getenv("TMPDIR");
        opt.spool_dir = tmp && *tmp ? tmp : "/tmp";
    }

    // Compressed input is recognised by its first bytes, whatever its name.
    Read_error err;
    std::unique_ptr<Block_reader> reader = open_input(input, err);
    if (!reader) return error_exit(name + ": cannot open: " + err.text);
    Converter conv(name, opt);
    bool ok = conv.read(*reader);
    reader.reset();
    if (!ok) return error_exit(conv.error);

    std::string shown = name;
    size_t slash = shown.rfind('/');
    if (slash != std::string::npos) shown = shown.substr(slash + 1);

    Convert_writer w;
    if (!output) {
        w.fd = 1;
        if (conv.write(w, shown)) return finish(0);
        if (!w.write_errno) return error_exit(conv.error);
        return error_exit(std::string("kestrum-convert: cannot write the standard output: ") + strerror(w.write_errno));
    }

    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXCPU}) sigaction(sig, &sa, nullptr);
    Output_file out;
    if (!out.open(output, reason)) return error_exit(std::string(output) + ": cannot create: " + reason);
    w.fd = out.fd();
    if (!conv.write(w, shown)) {
        out.abandon();
        if (!w.write_errno) return error_exit(conv.error);
        return error_exit(std::string(output) + ": cannot write: " + strerror(w.write_errno));
    }
    if (!out.commit(reason)) return error_exit(std::string(output) + ": cannot write: " + reason);
    return finish(0);
}
