// open_input: files and standard input, plain or compressed, recognised by their first bytes.
// The compressed inputs are made here with the libraries' own encoders.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#ifdef KESTRUM_HAVE_ZSTD
#include <zstd.h>
#endif

#include <string>
#include <thread>
#include <vector>

#include "convert.h"
#include "formats.h"
#include "temp_file.h"

namespace {

std::string gzip_at_level(const std::string &text, int level) {
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = (Bytef *)text.data();
    z.avail_in = text.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string gzip_of(const std::string &text) { return gzip_at_level(text, 9); }

std::string xz_of(const std::string &text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    size_t pos = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, (const uint8_t *)text.data(), text.size(),
                                      (uint8_t *)&out[0], &pos, out.size()),
              LZMA_OK);
    out.resize(pos);
    return out;
}

std::string bzip2_of(const std::string &text) {
    unsigned size = text.size() + text.size() / 100 + 600;
    std::string out(size, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(&out[0], &size, (char *)text.data(), text.size(), 9, 0, 0), BZ_OK);
    out.resize(size);
    return out;
}

#ifdef KESTRUM_HAVE_ZSTD
// With the content checksum the command-line tool writes by default, so damage is detectable.
std::string zstd_of(const std::string &text) {
    ZSTD_CCtx *c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(text.size()), '\0');
    size_t r = ZSTD_compress2(c, &out[0], out.size(), text.data(), text.size());
    EXPECT_FALSE(ZSTD_isError(r));
    out.resize(r);
    ZSTD_freeCCtx(c);
    return out;
}
#endif

const struct Codec {
    const char *name;
    std::string (*compress)(const std::string &);
} codecs[] = {
    {"gzip", gzip_of},
    {"xz", xz_of},
    {"bzip2", bzip2_of},
#ifdef KESTRUM_HAVE_ZSTD
    {"zstd", zstd_of},
#endif
};

// An instance-like text of a few hundred kilobytes whose compressed form spans several of the
// decoders' input blocks.
std::string instance_text() {
    std::string t = "p wcnf 500 40000 100\n";
    unsigned x = 12345;
    for (int c = 0; c < 40000; ++c) {
        t += std::to_string(1 + (x >> 16) % 100);
        for (int k = 0; k < 3; ++k) {
            x = x * 1103515245u + 12345u;
            t += ' ' + std::to_string((x >> 20) % 2 ? (int)((x >> 8) % 500 + 1) : -(int)((x >> 8) % 500 + 1));
        }
        t += " 0\n";
    }
    return t;
}


struct Outcome {
    std::string bytes;
    long status = 0;  // 0: the input ended; -1: a read error
    std::string error;
};

Outcome read_all(Block_reader &r, size_t block) {
    Outcome o;
    std::vector<char> buf(block);
    for (;;) {
        long got = r.read_block(buf.data(), block);
        EXPECT_LE(got, (long)block);
        if (got <= 0) {
            o.status = got;
            o.error = r.error_text;
            return o;
        }
        o.bytes.append(buf.data(), got);
    }
}

Outcome read_file(const std::string &bytes, size_t block = 4096) {
    Temp_file f(bytes);
    Read_error err;
    std::unique_ptr<Block_reader> r = open_input(f.path.c_str(), err);
    if (!r) return Outcome{"", -2, err.text};
    Outcome o = read_all(*r, block);
    // The end, and a fault, are final.
    char c;
    EXPECT_EQ(r->read_block(&c, 1), o.status);
    return o;
}

TEST(Compressed, EveryFormatGivesTheOriginalBytesInAnyBlockSize) {
    const std::string text = instance_text();
    for (const Codec &codec : codecs) {
        const std::string packed = codec.compress(text);
        ASSERT_GT(packed.size(), 64u << 10) << codec.name << ": must span several input blocks";
        for (size_t block : {1, 7, 4096, 1 << 20}) {
            Outcome o = read_file(packed, block);
            EXPECT_EQ(o.status, 0) << codec.name << " block " << block << ": " << o.error;
            EXPECT_TRUE(o.bytes == text) << codec.name << " block " << block << ": " << o.bytes.size() << " bytes";
        }
    }
}

TEST(Compressed, PlainInputPassesThroughUnchanged) {
    // Texts that begin like a magic but are none, and inputs shorter than the longest magic.
    for (std::string text : {std::string("p wcnf 1 1 2\n2 1 0\n"), std::string(""), std::string("c"),
                             std::string("BZh\n"), std::string("BZhx 1 0\n"), std::string("\x1f", 1),
                             std::string("\xfd" "7zX", 4), std::string("\x28\xb5\x2f", 3)}) {
        Outcome o = read_file(text, 3);
        EXPECT_EQ(o.status, 0) << o.error;
        EXPECT_EQ(o.bytes, text);
    }
}

TEST(Compressed, ConcatenatedMembersReadAsOneInput) {
    for (const Codec &codec : codecs) {
        std::string packed = codec.compress("p wcnf 2 2 5\n") + codec.compress("") + codec.compress("5 1 0\n") +
                             codec.compress("1 -2 0\n");
        Outcome o = read_file(packed, 5);
        EXPECT_EQ(o.status, 0) << codec.name << ": " << o.error;
        EXPECT_EQ(o.bytes, "p wcnf 2 2 5\n5 1 0\n1 -2 0\n") << codec.name;
    }
    // xz allows zero padding in multiples of four between and after its streams.
    Outcome padded = read_file(xz_of("a\n") + std::string(4, '\0') + xz_of("b\n") + std::string(8, '\0'));
    EXPECT_EQ(padded.status, 0) << padded.error;
    EXPECT_EQ(padded.bytes, "a\nb\n");
}

TEST(Compressed, EveryCutStreamIsAReadError) {
    const std::string text = "p wcnf 3 3 10\n10 1 2 0\n1 1 3 0\n5 2 3 0\n";
    for (const Codec &codec : codecs) {
        // A cut in the first member, and one in the second after a complete first.
        const std::string first = codec.compress(text);
        const std::string packed = first + codec.compress(text);
        for (size_t cut = 6; cut < packed.size(); ++cut) {
            if (cut == first.size()) continue;  // exactly one complete member
            Outcome o = read_file(packed.substr(0, cut), 16);
            EXPECT_EQ(o.status, -1) << codec.name << " cut at " << cut << " of " << packed.size();
            EXPECT_NE(o.error.find(codec.name), std::string::npos) << o.error;
        }
        Outcome o = read_file(first.substr(0, first.size() - 1));
        EXPECT_EQ(o.error, std::string("truncated ") + codec.name + " data");
    }
}

TEST(Compressed, DamagedStreamIsAReadError) {
    const std::string text = instance_text().substr(0, 5000);
    for (const Codec &codec : codecs) {
        const std::string packed = codec.compress(text);
        // A byte of the compressed body, a byte of the check at the end, and a member followed
        // by bytes that are no member.
        std::string body = packed, check = packed;
        body[packed.size() / 2] ^= 0x55;
        check[packed.size() - 2] ^= 0x01;
        for (const std::string &bad : {body, check, packed + "p wcnf 3 3 10\n10 1 2 0\n"}) {
            Outcome o = read_file(bad);
            EXPECT_EQ(o.status, -1) << codec.name << ": " << o.bytes.size() << " bytes read";
            EXPECT_EQ(o.error.rfind(std::string("corrupt ") + codec.name + " data", 0), 0u) << o.error;
        }
    }
}

#ifdef KESTRUM_HAVE_ZSTD
// Frames written by hand that declare 1056 bytes of content (single segment, a 2-byte size field)
// and end with an empty raw block marked last: with nothing before it, and after a raw block of an
// instance's text. libzstd ends both frames without a fault; `zstd -t` calls them corrupt.
TEST(Compressed, ZstdFrameShorterThanItsDeclaredSizeIsCorrupt) {
    auto block_header = [](bool last, size_t size) {
        unsigned v = (last ? 1u : 0u) | (unsigned)(size << 3);  // type 0: raw
        return std::string{(char)(v & 0xff), (char)(v >> 8 & 0xff), (char)(v >> 16 & 0xff)};
    };
    const std::string head = std::string("\x28\xb5\x2f\xfd\x60\x20\x03", 7);  // 256 + 0x320 = 1056
    const std::string text = "p wcnf 3 3 10\n10 1 2 0\n1 1 3 0\n5 2 3 0\n";
    const struct {
        std::string frame;
        const char *error;
    } cases[] = {
        {head + block_header(true, 0), "corrupt zstd data (frame of 0 bytes declares 1056)"},
        {head + block_header(false, text.size()) + text + block_header(true, 0),
         "corrupt zstd data (frame of 39 bytes declares 1056)"},
    };
    for (const auto &k : cases) {
        for (size_t block : {1, 7, 4096}) {
            Outcome o = read_file(k.frame, block);
            EXPECT_EQ(o.status, -1) << "block " << block << ": " << o.bytes.size() << " bytes";
            EXPECT_EQ(o.error, k.error);
        }
    }
}
#endif

// The start of an xz stream whose block asks for a dictionary of dict bytes, and a few bytes of
// what would be its data.
std::string xz_asking_for(uint32_t dict) {
    lzma_stream_flags flags = {};
    flags.check = LZMA_CHECK_CRC32;
    uint8_t head[LZMA_STREAM_HEADER_SIZE];
    EXPECT_EQ(lzma_stream_header_encode(&flags, head), LZMA_OK);
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    opt.dict_size = dict;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_block block = {};
    block.check = LZMA_CHECK_CRC32;
    block.filters = filters;
    block.compressed_size = LZMA_VLI_UNKNOWN;
    block.uncompressed_size = LZMA_VLI_UNKNOWN;
    EXPECT_EQ(lzma_block_header_size(&block), LZMA_OK);
    uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
    EXPECT_EQ(lzma_block_header_encode(&block, header), LZMA_OK);
    return std::string((const char *)head, sizeof head) + std::string((const char *)header, block.header_size) +
           std::string(64, '\x01');
}

// The decoder's memory is what the format's own header names; xz can name gigabytes in a few bytes.
TEST(Compressed, XzStreamAskingForAHugeDictionaryIsRefused) {
    EXPECT_EQ(read_file(xz_asking_for(1u << 30)).error, "xz data needs more than 256 MiB of memory to decompress");
    EXPECT_EQ(read_file(xz_asking_for(1u << 20)).error, "truncated xz data");  // accepted, then cut
}

// Standard input through a pipe, written one byte at a time at first, so the format is told
// from a read-ahead that comes in pieces and must be replayed.
TEST(Compressed, StandardInputIsRecognisedAndReplayed) {
    const std::string text = instance_text().substr(0, 20000);
    for (const std::string &input : {text, gzip_of(text), xz_of(text)}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        int saved = dup(0);
        ASSERT_EQ(dup2(p[0], 0), 0);
        close(p[0]);
        std::thread writer([&] {
            for (size_t i = 0; i < input.size();) {
                size_t k = i < 8 ? 1 : input.size() - i;
                ssize_t w = write(p[1], input.data() + i, k);
                if (w <= 0) break;
                i += w;
            }
            close(p[1]);
        });
        Read_error err;
        std::unique_ptr<Block_reader> r = open_input("-", err);
        Outcome o;
        if (r) o = read_all(*r, 1000);
        writer.join();
        r.reset();
        dup2(saved, 0);
        close(saved);
        ASSERT_TRUE(o.status == 0) << err.text << o.error;
        EXPECT_TRUE(o.bytes == text);
    }
}

TEST(Compressed, UnreadableInputIsAnErrorNamingTheFile) {
    const struct { const char *path; const char *text; } bad[] = {
        {"/nonexistent/in.wcnf.gz", "No such file or directory"},
        {"/", "Is a directory"},
    };
    for (const auto &b : bad) {
        Read_error err;
        err.line = 7;
        EXPECT_EQ(open_input(b.path, err), nullptr);
        EXPECT_EQ(err.file, b.path);
        EXPECT_EQ(err.line, 0);
        EXPECT_EQ(err.text, b.text);
    }
}

// A gzip body stored without compression decodes whatever a damaged byte says; only the check
// at the end shows the damage. A byte that turns a literal into no number, or a clause into an
// empty hard clause, is reported as the damage it is, by read_problem and by the converter.
TEST(Compressed, DamageThatReadsAsTextIsReportedAsCorruptData) {
    // Read in blocks of 16 bytes, the damage comes long before the end of the stream.
    const std::string text = "h 1 2 0\nh 7 0\n3 2 0\n" + std::string(20, 'c') + std::string(200, '\n');
    for (const std::pair<size_t, char> &damage : {std::make_pair(text.find("2 0"), 'x'),
                                                 std::make_pair(text.find("7"), ' ')}) {
        std::string bytes = gzip_at_level(text, 0);
        size_t at = bytes.find(text) + damage.first;
        ASSERT_LT(at, bytes.size());
        bytes[at] = damage.second;
        Temp_file f(bytes);
        Kestrum s;
        s.read_block_size = 16;
        Problem_info info;
        Read_error err;
        EXPECT_FALSE(read_problem(s, f.path.c_str(), Input_format::automatic, info, err));
        EXPECT_EQ(err.line, 0);
        EXPECT_EQ(err.text, "cannot read: corrupt gzip data (incorrect data check)") << err.line;

        std::unique_ptr<Block_reader> r = open_input(f.path.c_str(), err);
        ASSERT_TRUE(r);
        Convert_options opt;
        opt.block = 16;
        Converter conv("in", opt);
        EXPECT_FALSE(conv.read(*r));
        EXPECT_EQ(conv.error, "in: cannot read: corrupt gzip data (incorrect data check)");
    }
}

#ifndef KESTRUM_HAVE_ZSTD
TEST(Compressed, ZstdIsRefusedWithoutItsLibrary) {
    Outcome o = read_file(std::string("\x28\xb5\x2f\xfd\x20\x00\x01\x00\x00", 9));
    EXPECT_EQ(o.status, -2);
    EXPECT_EQ(o.error, "zstd input not supported by this build");
}
#endif

}  // namespace
