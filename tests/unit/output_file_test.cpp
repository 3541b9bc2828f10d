// Output_file's two ways of putting a result in place: the program's own, and the one a signal
// handler takes without the heap. Either way the name ends with the whole new text and nothing
// else is left beside it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"

namespace {

// Lists the directory without its two dot entries. If it cannot be opened the list is empty, which
// fails the comparison with the expected name.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (d) closedir(d);
    // readdir gives no fixed order, so the names are sorted to make the comparison stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the bytes unchanged; a missing file gives an empty string.
std::string contents(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(OutputFile, EachWayPutsTheWholeFileInPlaceAndLeavesNoTemporary) {
    const struct {
        const char *name;
        bool from_signal;
        const char *earlier;  // the name's content before, null: absent
    } cases[] = {
        {"program, new name", false, nullptr},
        {"program, over an earlier result", false, "an earlier, longer result\n"},
        {"signal handler, new name", true, nullptr},
        {"signal handler, over an earlier result", true, "an earlier, longer result\n"},
    };
    // Shorter than the earlier result, so an overwrite in place that left the old tail behind
    // would show.
    const std::string text = "3 1 0 1 \n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char dir_name[] = "/tmp/kestrum-output-XXXXXX";
        ASSERT_NE(mkdtemp(dir_name), nullptr);
        const std::string dir = dir_name, path = dir + "/best.res";
        // The temporary stream closes at the end of the statement, so the old content is on disk
        // before the new result is written.
        if (c.earlier) std::ofstream(path) << c.earlier;
        if (c.from_signal) {
            // The plan is made beforehand, in normal context; the handler's part is then only
            // opening, writing and committing with it.
            Output_file::Signal_plan plan;
            Output_file::plan_for_signal(path.c_str(), plan);
            ASSERT_TRUE(plan.ready);
            int fd = Output_file::open_from_signal(plan);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
            EXPECT_TRUE(Output_file::commit_from_signal(plan, fd, true));
        } else {
            Output_file f;
            std::string reason;
            ASSERT_TRUE(f.open(path.c_str(), reason)) << reason;
            EXPECT_TRUE(f.write(text.data(), text.size(), reason)) << reason;
            EXPECT_TRUE(f.commit(reason)) << reason;
        }
        EXPECT_EQ(contents(path), text);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"best.res"});
        // Removes whatever is there, stray temporaries included, because rmdir only removes an
        // empty directory.
        for (const std::string &e : entries(dir)) unlink((dir + "/" + e).c_str());
        rmdir(dir_name);
    }
}

}  // namespace
