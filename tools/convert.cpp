// kestrum-convert: writes a WCNF, CNF or OPB file as an instance in the solver's format.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include "convert.h"

// The temporary output while it exists, so that an interrupt removes it instead of leaving a
// partial file behind.
static char temp_output[PATH_MAX + 16];
static volatile sig_atomic_t temp_output_live = 0;

static void on_signal(int sig) {
    if (temp_output_live) unlink(temp_output);
    signal(sig, SIG_DFL);
    raise(sig);
}

static int usage(const char *program) {
    fprintf(stderr,
            "usage: %s [-o OUTPUT] INPUT\n"
            "Converts a WCNF (with or without header), CNF or OPB file into the solver's format,\n"
            "written to OUTPUT or to standard output. INPUT - reads standard input.\n",
            program);
    return 1;
}

static int error_exit(const std::string &message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

int main(int argc, char *argv[]) {
    const char *input = nullptr, *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc && !output) output = argv[++i];
        else if (a == "-h" || a == "--help") return usage(argv[0]), 0;
        else if ((a == "-" || a[0] != '-') && !input) input = argv[i];
        else return usage(argv[0]);
    }
    if (!input) return usage(argv[0]);

    bool from_stdin = strcmp(input, "-") == 0;
    std::string name = from_stdin ? "stdin" : input;
    int fd = from_stdin ? 0 : open(input, O_RDONLY);
    struct stat st;
    if (fd < 0) return error_exit(name + ": cannot open: " + strerror(errno));
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return error_exit(name + ": is a directory");

    Convert_options opt;
    if (output) {
        // The spool lives beside the output: that file system must hold the output anyway.
        std::string out = output;
        size_t slash = out.rfind('/');
        opt.spool_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    } else {
        const char *tmp = getenv("TMPDIR");
        opt.spool_dir = tmp && *tmp ? tmp : "/tmp";
    }

    if (fd != 0) close(fd);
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
        if (!conv.write(w, shown)) return error_exit(conv.error);
        return 0;
    }

    if (strlen(output) > PATH_MAX) return error_exit(std::string(output) + ": name too long");
    snprintf(temp_output, sizeof temp_output, "%s.XXXXXX", output);
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigset_t block_set, old_set;
    sigemptyset(&block_set);
    sigaddset(&block_set, SIGINT);
    sigaddset(&block_set, SIGTERM);
    sigaddset(&block_set, SIGHUP);
    // The name is marked live only once the file exists, and unmarked before it is renamed.
    sigprocmask(SIG_BLOCK, &block_set, &old_set);
    w.fd = mkstemp(temp_output);
    if (w.fd < 0) {
        int err = errno;
        sigprocmask(SIG_SETMASK, &old_set, nullptr);
        return error_exit(std::string(output) + ": cannot create: " + strerror(err));
    }
    temp_output_live = 1;
    sigprocmask(SIG_SETMASK, &old_set, nullptr);

    mode_t mask = umask(0);
    umask(mask);
    fchmod(w.fd, 0666 & ~mask);
    ok = conv.write(w, shown);
    std::string message = conv.error;
    if (close(w.fd) != 0 && ok) {
        ok = false;
        message = std::string(output) + ": cannot write: " + strerror(errno);
    }
    sigprocmask(SIG_BLOCK, &block_set, &old_set);
    if (ok && rename(temp_output, output) != 0) {
        ok = false;
        message = std::string(output) + ": cannot create: " + strerror(errno);
    }
    if (!ok) unlink(temp_output);
    temp_output_live = 0;
    sigprocmask(SIG_SETMASK, &old_set, nullptr);
    if (!ok) return error_exit(message);
    return 0;
}
