// kestrum-maxsat's option parser: what each accepted command line sets, and where parsing stops.
// The refusals and their messages are run end to end in tests/e2e/maxsat_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maxsat.h"

namespace {

// Every field the parser sets, as one line.
std::string fields(const Maxsat_options &o) {
    // %g drops needless zeros and points, so "7." shows as 7 and ".5" as 0.5; the tables rely on
    // this form.
    char time[32];
    snprintf(time, sizeof time, "%g", o.time_limit);
    // Optional fields appear only when set, so an exact comparison also catches one that was set
    // by mistake. Flips and seed go by their has_ flags and not by value, because "--flips 0" must
    // differ from no --flips at all. Enumerations are printed as numbers, so reordering their
    // values changes the expected strings.
    return std::string("file=") + (o.file ? o.file : "-none-") + " time=" + time + (o.wall ? " wall" : "") +
           (o.has_flips ? " flips=" + std::to_string(o.flips) : "") +
           (o.has_seed ? " seed=" + std::to_string(o.seed) : "") + " jobs=" + std::to_string(o.jobs) +
           (o.output ? std::string(" output=") + o.output : "") + (o.quiet ? " quiet" : "") +
           " format=" + std::to_string((int)o.format) + " model=" + std::to_string((int)o.model) +
           (o.weighting != Weighting_choice::automatic ? " weighting=" + std::to_string((int)o.weighting) : "") +
           (o.proof ? "" : " proof=off");
}

// Builds an argv from the arguments and runs the parser on it. Each call replaces the kept
// strings, so options from an earlier call must not be read after the next one.
Maxsat_command parse(std::vector<std::string> args, Maxsat_options &o, std::string &message) {
    static std::vector<std::string> kept;  // argv must outlive the options that point into it
    kept = args;
    // The program name takes the place of argv[0]. It has to go in before the pointers are
    // collected, because inserting moves the strings.
    kept.insert(kept.begin(), "kestrum-maxsat");
    std::vector<char *> argv;
    // Gives the parser writable, terminated strings. No null pointer is added after the last one,
    // so the parser has to go by the count.
    for (std::string &a : kept) argv.push_back(&a[0]);
    return parse_maxsat_options((int)argv.size(), argv.data(), o, message);
}

// The first row shows the defaults that the others build on: time -1, one job, format 0 and model
// 0. The rest cover both "--name value" and "--name=value", the split at the first equals sign
// ("--output=a=b" gives a=b), and repeated options, where the last one wins.
TEST(MaxsatOptions, EachFormSetsItsField) {
    const struct {
        std::vector<std::string> args;
        const char *fields;
    } cases[] = {
        {{"p.wcnf"}, "file=p.wcnf time=-1 jobs=1 format=0 model=0"},
        {{"--time", "2.5", "--wall", "p"}, "file=p time=2.5 wall jobs=1 format=0 model=0"},
        {{"--time=.5", "p"}, "file=p time=0.5 jobs=1 format=0 model=0"},
        {{"--time", "7.", "p"}, "file=p time=7 jobs=1 format=0 model=0"},
        {{"--flips", "0", "p"}, "file=p time=-1 flips=0 jobs=1 format=0 model=0"},
        {{"--flips=18446744073709551615", "p"}, "file=p time=-1 flips=18446744073709551615 jobs=1 format=0 model=0"},
        {{"--seed", "007", "--jobs", "3", "p"}, "file=p time=-1 seed=7 jobs=3 format=0 model=0"},
        {{"--seed", "4294967294", "--jobs=2", "p"}, "file=p time=-1 seed=4294967294 jobs=2 format=0 model=0"},
        {{"--output=a=b", "p"}, "file=p time=-1 jobs=1 output=a=b format=0 model=0"},
        {{"-q", "--format", "opb", "--model", "literals", "p"}, "file=p time=-1 jobs=1 quiet format=3 model=2"},
        {{"--format=native", "--model=none", "-"}, "file=- time=-1 jobs=1 format=4 model=4"},
        // After --, and for "-" itself, an argument that starts with - is the file.
        {{"--", "-p"}, "file=-p time=-1 jobs=1 format=0 model=0"},
        {{"--time", "1", "--time", "3", "p"}, "file=p time=3 jobs=1 format=0 model=0"},
        {{"--weighting", "fixed", "p"}, "file=p time=-1 jobs=1 format=0 model=0 weighting=1"},
        {{"--weighting=aware", "--weighting=auto", "p"}, "file=p time=-1 jobs=1 format=0 model=0"},
        {{"--weighting=aware", "p"}, "file=p time=-1 jobs=1 format=0 model=0 weighting=2"},
        {{"--proof", "off", "p"}, "file=p time=-1 jobs=1 format=0 model=0 proof=off"},
        {{"--proof=off", "--proof=on", "p"}, "file=p time=-1 jobs=1 format=0 model=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields);
        // A fresh object for each row, so that no setting carries over to the next.
        Maxsat_options o;
        std::string message;
        EXPECT_EQ(parse(c.args, o, message), Maxsat_command::run) << message;
        EXPECT_EQ(fields(o), c.fields);
    }
}

// Arguments are taken from left to right and the first one that settles the outcome ends the
// parsing. Help before the unknown --colour is therefore help, but after it a usage error, and
// --version is not troubled by two file names. After --, even --help is a file name and the
// command is run.
TEST(MaxsatOptions, CommandsEndTheParsingWhereTheyStand) {
    const struct {
        std::vector<std::string> args;
        Maxsat_command command;
    } cases[] = {
        {{"--help", "--colour"}, Maxsat_command::help},
        {{"-h"}, Maxsat_command::help},
        {{"--version", "a", "b"}, Maxsat_command::version},
        {{"--colour", "--help"}, Maxsat_command::usage_error},
        {{"--wall=1", "p"}, Maxsat_command::usage_error},
        {{"--help=1"}, Maxsat_command::usage_error},
        {{"-q=1", "p"}, Maxsat_command::usage_error},
        {{"--output", "-", "p"}, Maxsat_command::usage_error},
        {{"--", "--help"}, Maxsat_command::run},
    };
    for (const auto &c : cases) {
        Maxsat_options o;
        std::string message;
        EXPECT_EQ(parse(c.args, o, message), c.command) << c.args[0] << " " << message;
    }
}

}  // namespace
