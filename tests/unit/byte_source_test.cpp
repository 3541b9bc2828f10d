// The one byte source and integer tokenizer: every block size reads every file the same way,
// tokens of any length are read whole, never split at a buffer boundary.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "report.h"
#include "read.h"
#include "temp_file.h"

namespace {

struct Native_read {
    bool ok;
    std::string dump;  // the instance, or the error as "LINE: text"
};

Native_read read_native_text(const std::string &text, size_t block) {
    Kestrum s;
    Text_block_reader reader(text);
    Byte_source in;
    EXPECT_TRUE(in.open(&reader, block));
    Read_error err;
    if (!read_native(s, in, "in", -1, err)) return {false, std::to_string(err.line) + ": " + err.text};
    return {true, instance_dump(s)};
}

const std::string zeros_100(100, '0');
const std::string zeros_5000(5000, '0');

// Valid files and refused ones: the same verdict, instance and message for every block size.
const struct {
    const char *name;
    std::string text;
} files[] = {
    {"small", "c any\np w 3 2 10\n10 1 2 0\n4 2 1 -2 3 0\n"},
    {"crlf, tabs, comments and blank lines", "p\tw 3 3 10\r\nc x\r\n\r\n 10 1 2 0\r\n4\t2 1 -2 3 0\n1 1 -3 0"},
    {"zero-padded numbers", "p w " + zeros_100 + "3 2 " + zeros_100 + "10\n" + zeros_100 + "1 " + zeros_100 +
                                "1 -" + zeros_100 + "2 0\n+10 1 +3 -0001 0\n"},
    {"numbers longer than any buffer", "p w 3 1 " + zeros_5000 + "10\n" + zeros_5000 + "7 1 " + zeros_5000 + "3 0\n"},
    {"64-bit edges", "p w 2 2 9223372036854775807\n9223372036854775807 1 1 0\n9223372036854775806 1 -2 0\n"},
    {"literal out of range after long padding", "p w 3 1 10\n1 1 " + zeros_5000 + "4 0\n"},
    {"long weight beyond 64 bits", "p w 3 1 10\n" + zeros_5000 + "9223372036854775808 1 1 0\n"},
    {"long bad token", "p w 3 1 10\n1 1 " + zeros_5000 + "x 0\n"},
    {"cut mid clause", "p w 3 1 10\n1 1 2"},
};

TEST(ByteSource, EveryBlockSizeReadsTheSame) {
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        Native_read reference = read_native_text(f.text, Byte_source::DEFAULT_BLOCK);
        for (size_t block = 1; block <= 40; ++block) {
            Native_read r = read_native_text(f.text, block);
            EXPECT_EQ(r.ok, reference.ok) << "block " << block;
            EXPECT_EQ(r.dump, reference.dump) << "block " << block;
        }
    }
}

TEST(ByteSource, LongTokensReadAsTheirValueOrAreRefusedWhole) {
    const struct {
        const char *name;
        bool ok;
        std::string expected;  // a line of the dump, or the error
    } cases[] = {
        {"zero-padded numbers", true, "c1 w 10 h 1 k 1 n 2: 1:3 1:-1"},
        {"numbers longer than any buffer", true, "c0 w 7 h 0 k 1 n 1: 0:3"},
        {"literal out of range after long padding", false, "2: literal 4 outside 1..3"},
        {"long weight beyond 64 bits", false, "2: weight 000000000000000000000000... (5019 characters) outside the 64-bit range"},
        {"long bad token", false, "2: literal \"000000000000000000000000\" is not an integer"},
        {"cut mid clause", false, "2: no terminating 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &f : files) {
            if (std::string(f.name) != c.name) continue;
            Native_read r = read_native_text(f.text, 7);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_NE(r.dump.find(c.expected), std::string::npos) << r.dump;
        }
    }
}

// A clause line read with most of the buffer still ahead (its literals by the in-buffer loop)
// reads as the same line at the very end of the input (every token by the token loop): the same
// clause or the same fault, message and line.
TEST(ByteSource, ClauseLineReadsTheSameWithTheBufferAheadOrNot) {
    const struct {
        const char *line;
        const char *expected;  // in the dump of the instance, or in the error
    } cases[] = {
        {"1 1 2 -3 10 0", "n 3: 1:2 1:-3 1:10"},
        {"1 1 +2 -0003 0", "n 2: 1:2 1:-3"},
        {"1 1 2\t\t-3 \r0", "n 2: 1:2 1:-3"},
        {"1 1 0000000000000000000002 0", "n 1: 1:2"},
        {"1 1 2 11 0", "3: literal 11 outside 1..10"},
        {"1 1 2 -11 0", "3: literal -11 outside 1..10"},
        {"1 1 2 -9223372036854775808 0", "3: literal -9223372036854775808 outside 1..10"},
        {"1 1 2 18446744073709551618 0", "3: literal 18446744073709551618 outside 1..10"},
        {"1 1 2 3x 0", "3: literal \"3x\" is not an integer"},
        {"1 1 2 --3 0", "3: literal \"--3\" is not an integer"},
        {"1 1 2 - 0", "3: literal \"-\" is not an integer"},
        {"1 1 2 3", "3: no terminating 0"},
        {"1 1 2 3 \r", "3: no terminating 0"},
    };
    const std::string head = "p w 10 2 10\n1 1 1 0\n", ahead = "c " + std::string(200, 'x') + "\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Native_read at_end = read_native_text(head + c.line + "\n", Byte_source::DEFAULT_BLOCK);
        Native_read with_buffer_ahead = read_native_text(head + c.line + "\n" + ahead, Byte_source::DEFAULT_BLOCK);
        EXPECT_EQ(with_buffer_ahead.ok, at_end.ok);
        EXPECT_EQ(with_buffer_ahead.dump, at_end.dump);
        EXPECT_NE(at_end.dump.find(c.expected), std::string::npos) << at_end.dump;
    }
}

// The fault the issue names: a 101-byte zero-padded weight across the reader's 1 MiB refill.
TEST(ByteSource, PaddedWeightAcrossTheDefaultRefillBoundary) {
    std::string head = "p w 2 2 10\n";
    std::string comment = "c " + std::string(Byte_source::DEFAULT_BLOCK - head.size() - 50 - 3, 'x') + "\n";
    std::string text = head + comment + "1 1 1 0\n" + zeros_100 + "1 1 2 0\n";
    ASSERT_LT(text.find(zeros_100), Byte_source::DEFAULT_BLOCK);
    ASSERT_GT(text.find(zeros_100) + 101, Byte_source::DEFAULT_BLOCK);
    Kestrum s;
    ASSERT_TRUE(load_text(s, text)) << s.error_message;
    EXPECT_EQ(s.org_clause_weight[1], 1);
}

TEST(ByteSource, ReadErrorInAClauseIsReportedAsSuch) {
    struct Failing_reader : Block_reader {
        std::string text;
        size_t at = 0;
        explicit Failing_reader(const char *t) : text(t) {}
        long read_block(char *buf, size_t n) override {
            if (at == text.size()) {
                error_text = "Input/output error";
                return -1;
            }
            if (n > text.size() - at) n = text.size() - at;
            memcpy(buf, text.data() + at, n);
            at += n;
            return (long)n;
        }
    };
    // Cut among the literals, after the weight and in the header.
    for (const char *text : {"p w 3 1 10\n1 1 2 ", "p w 3 1 10\n1", "p w 3"}) {
        SCOPED_TRACE(text);
        Failing_reader reader(text);
        Kestrum s;
        Byte_source in;
        ASSERT_TRUE(in.open(&reader, 4));
        Read_error err;
        ASSERT_FALSE(read_native(s, in, "in", -1, err));
        EXPECT_EQ(err.line, 0);
        EXPECT_EQ(err.text, "cannot read: Input/output error");
    }
}

// Every length from 1 to 21 digits, each sign, each ending, with the input ending right after the
// token or well after it (the tokenizer's fast path and its slow path both), gives the value or
// the verdict that the number's text itself gives.
TEST(ByteSource, EveryNumberLengthReadsAsItsText) {
    const char *endings[] = {" ", "\n", "\t", "\r\n", "", "x", "-", "5x"};
    for (int digits = 1; digits <= 21; ++digits)
        for (const char *sign : {"", "+", "-"})
            for (int first : {0, 1, 9})
                for (const char *ending : endings)
                    for (size_t tail : {(size_t)0, (size_t)40}) {
                        std::string number(sign);
                        for (int i = 0; i < digits; ++i) number += (char)('0' + (i == 0 ? first : (i * 7 + 3) % 10));
                        std::string text = " " + number + ending + std::string(tail, ' ');
                        SCOPED_TRACE("\"" + text + "\"");
                        // What the text says: digits up to a blank, a line end or the end are a number.
                        const std::string rest = std::string(ending) + (tail ? " " : "");
                        bool integer = rest.empty() || rest[0] == ' ' || rest[0] == '\n' || rest[0] == '\t' ||
                                       rest[0] == '\r';
                        if (rest[0] == '5') integer = false;
                        __int128 mag = 0;
                        for (char ch : number)
                            if (ch >= '0' && ch <= '9') mag = mag * 10 + (ch - '0');
                        const bool negative = sign[0] == '-';
                        const __int128 limit = (__int128)LLONG_MAX + (negative ? 1 : 0);
                        Text_block_reader reader(text);
                        Byte_source in;
                        ASSERT_TRUE(in.open(&reader));
                        long long value = 0;
                        std::string message;
                        int r = read_integer(in, value, message);
                        if (!integer) {
                            EXPECT_EQ(r, TOKEN_NOT_INTEGER);
                        } else if (mag > limit) {
                            EXPECT_EQ(r, TOKEN_TOO_LARGE);
                        } else {
                            ASSERT_EQ(r, TOKEN_OK);
                            EXPECT_EQ((__int128)value, negative ? -mag : mag);
                            EXPECT_EQ(std::string(in.p, in.end), ending + std::string(tail, ' '));
                        }
                    }
}

}  // namespace
