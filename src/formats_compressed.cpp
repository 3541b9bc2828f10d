// The input of the format readers: a file or standard input, decompressed when its first bytes
// are the magic of gzip, xz, bzip2 or (where its library was found) zstd, whatever its name.
// Every decoder streams through one fixed input block into the caller's buffer, so input that
// expands without bound costs no more memory than any other; the reader above stops on its own
// limits. A damaged or cut stream ends in a read error, never in a quiet end of input.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#ifdef KESTRUM_HAVE_ZSTD
#include <zstd.h>
#endif

#include "formats.h"

namespace {

const size_t MAGIC_MAX = 6;         // the longest magic, xz's
const size_t IN_BLOCK = 64 << 10;   // compressed bytes taken from the source at a time
const size_t OUT_MAX = 1u << 30;    // the libraries count buffer lengths in 32 bits
// More than any preset of xz needs (-9 decodes in 65 MiB); a stream whose header asks for more
// is refused instead of being allowed the memory it names.
const uint64_t XZ_MEMORY_LIMIT = 256ull << 20;

// A source whose first few bytes are read ahead to recognise the format and then handed out
// again, since standard input cannot seek back.
class Replay_reader : public Block_reader {
public:
    explicit Replay_reader(std::unique_ptr<Block_reader> source) : source(std::move(source)) {}

    // Reads up to MAGIC_MAX bytes ahead (fewer only at the end of the input); false on a read
    // error, with error_text set.
    bool read_ahead() {
        while (head_count < MAGIC_MAX) {
            long r = source->read_block(head_bytes + head_count, MAGIC_MAX - head_count);
            if (r < 0) {
                error_text = source->error_text;
                return false;
            }
            if (r == 0) break;
            head_count += (size_t)r;
        }
        return true;
    }
    bool starts_with(const char *magic, size_t len) const {
        return head_count >= len && memcmp(head_bytes, magic, len) == 0;
    }
    unsigned char head_byte(size_t i) const { return i < head_count ? (unsigned char)head_bytes[i] : 0; }

    long read_block(char *buf, size_t n) override {
        if (head_pos < head_count) {
            size_t k = head_count - head_pos < n ? head_count - head_pos : n;
            memcpy(buf, head_bytes + head_pos, k);
            head_pos += k;
            return (long)k;
        }
        long r = source->read_block(buf, n < OUT_MAX ? n : OUT_MAX);
        if (r < 0) error_text = source->error_text;
        return r;
    }

private:
    std::unique_ptr<Block_reader> source;
    char head_bytes[MAGIC_MAX];  // [0, head_count): the first bytes of the input
    size_t head_count = 0;
    size_t head_pos = 0;         // [0, head_count]: read-ahead bytes already handed out
};

// What one call of a library's decoding function came to.
enum class Step { progress, member_end, fault };

// A decompressor over a source. It takes IN_BLOCK compressed bytes at a time and decodes straight
// into the caller's buffer. After a member (gzip member, bzip2 stream, zstd frame) ends, further
// input must be another member: trailing bytes that are none are corrupt data, not ignored.
class Decoder : public Block_reader {
public:
    Decoder(std::unique_ptr<Block_reader> source, const char *name)
        : source(std::move(source)), format_name(name), in(new unsigned char[IN_BLOCK]) {}

    const char *name() const { return format_name; }

    long read_block(char *buf, size_t n) override {
        if (state == State::failed) return -1;
        if (state == State::ended || n == 0) return 0;
        if (n > OUT_MAX) n = OUT_MAX;
        for (;;) {
            if (in_pos == in_count && !source_ended) {
                long r = source->read_block((char *)in.get(), IN_BLOCK);
                if (r < 0) return failure(source->error_text);
                in_pos = 0;
                in_count = (size_t)r;
                source_ended = r == 0;
            }
            bool input_left = in_pos < in_count;
            if (between_members) {
                if (!input_left && source_ended) {
                    state = State::ended;
                    return 0;
                }
                if (!restart()) return failure(error_text);
                between_members = false;
            }
            size_t pos_before = in_pos, produced = 0;
            Step s = decode((unsigned char *)buf, n, source_ended && !input_left, produced);
            if (s == Step::fault) return failure(error_text);
            if (s == Step::member_end) between_members = true;
            if (produced > 0) return (long)produced;
            if (s == Step::progress && in_pos == pos_before) {
                // Nothing came out although the decoder had all the input there is: the stream
                // stops before its end. A decoder that takes nothing it was given would loop
                // here for ever; the libraries never do that on sound data.
                if (!input_left) return failure(std::string("truncated ") + format_name + " data");
                return failure(corrupt("no progress"));
            }
        }
    }

protected:
    // Decodes from in[in_pos, in_count) into out[0, n), advancing in_pos; at_end: the source
    // has no more bytes. On a fault error_text is set.
    virtual Step decode(unsigned char *out, size_t n, bool at_end, size_t &produced) = 0;
    // Prepares the decoder for the next member; false with error_text set when it cannot.
    virtual bool restart() = 0;

    std::string corrupt(const char *detail) const {
        std::string t = std::string("corrupt ") + format_name + " data";
        if (detail && *detail) t += std::string(" (") + detail + ")";
        return t;
    }
    std::string out_of_memory() const { return std::string("out of memory decompressing ") + format_name + " data"; }

    std::unique_ptr<Block_reader> source;
    const char *format_name;
    std::unique_ptr<unsigned char[]> in;  // [in_pos, in_count): compressed bytes not yet decoded
    size_t in_pos = 0;
    size_t in_count = 0;

private:
    long failure(const std::string &text) {
        error_text = text;
        state = State::failed;
        return -1;
    }

    enum class State { running, ended, failed };
    State state = State::running;
    bool source_ended = false;
    bool between_members = false;  // a member has ended; the input's end or another member follows
};

class Gzip_decoder : public Decoder {
public:
    explicit Gzip_decoder(std::unique_ptr<Block_reader> source) : Decoder(std::move(source), "gzip") {}
    ~Gzip_decoder() override {
        if (started) inflateEnd(&z);
    }
    bool start() {
        memset(&z, 0, sizeof z);
        // 16 + the largest window: gzip framing only, since the magic was already seen.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
        started = true;
        return true;
    }

protected:
    Step decode(unsigned char *out, size_t n, bool, size_t &produced) override {
        z.next_in = in.get() + in_pos;
        z.avail_in = (uInt)(in_count - in_pos);
        z.next_out = out;
        z.avail_out = (uInt)n;
        int r = inflate(&z, Z_NO_FLUSH);
        in_pos = in_count - z.avail_in;
        produced = n - z.avail_out;
        switch (r) {
        case Z_OK:
        case Z_BUF_ERROR:  // no progress possible with what is there; the caller decides
            return Step::progress;
        case Z_STREAM_END:
            return Step::member_end;
        case Z_MEM_ERROR:
            error_text = out_of_memory();
            return Step::fault;
        default:
            error_text = corrupt(z.msg);
            return Step::fault;
        }
    }
    bool restart() override {
        if (inflateReset(&z) == Z_OK) return true;
        error_text = corrupt(z.msg);
        return false;
    }

private:
    z_stream z;
    bool started = false;
};

class Xz_decoder : public Decoder {
public:
    explicit Xz_decoder(std::unique_ptr<Block_reader> source) : Decoder(std::move(source), "xz") {}
    ~Xz_decoder() override { lzma_end(&x); }
    bool start() { return lzma_stream_decoder(&x, XZ_MEMORY_LIMIT, LZMA_CONCATENATED) == LZMA_OK; }

protected:
    // liblzma joins concatenated streams itself (and skips the padding between them), so its
    // one member ends only with the input.
    Step decode(unsigned char *out, size_t n, bool at_end, size_t &produced) override {
        x.next_in = in.get() + in_pos;
        x.avail_in = in_count - in_pos;
        x.next_out = out;
        x.avail_out = n;
        lzma_ret r = lzma_code(&x, at_end ? LZMA_FINISH : LZMA_RUN);
        in_pos = in_count - x.avail_in;
        produced = n - x.avail_out;
        switch (r) {
        case LZMA_OK:
            return Step::progress;
        case LZMA_STREAM_END:
            return Step::member_end;
        case LZMA_BUF_ERROR:
            error_text = "truncated xz data";
            return Step::fault;
        case LZMA_MEM_ERROR:
            error_text = out_of_memory();
            return Step::fault;
        case LZMA_MEMLIMIT_ERROR:
            error_text = "xz data needs more than " + std::to_string(XZ_MEMORY_LIMIT >> 20) +
                         " MiB of memory to decompress";
            return Step::fault;
        default:
            error_text = corrupt(nullptr);
            return Step::fault;
        }
    }
    bool restart() override {
        error_text = corrupt("data after the end of the stream");
        return false;
    }

private:
    lzma_stream x = LZMA_STREAM_INIT;
};

class Bzip2_decoder : public Decoder {
public:
    explicit Bzip2_decoder(std::unique_ptr<Block_reader> source) : Decoder(std::move(source), "bzip2") {}
    ~Bzip2_decoder() override {
        if (started) BZ2_bzDecompressEnd(&b);
    }
    bool start() {
        memset(&b, 0, sizeof b);
        started = BZ2_bzDecompressInit(&b, 0, 0) == BZ_OK;
        return started;
    }

protected:
    Step decode(unsigned char *out, size_t n, bool, size_t &produced) override {
        b.next_in = (char *)in.get() + in_pos;
        b.avail_in = (unsigned)(in_count - in_pos);
        b.next_out = (char *)out;
        b.avail_out = (unsigned)n;
        int r = BZ2_bzDecompress(&b);
        in_pos = in_count - b.avail_in;
        produced = n - b.avail_out;
        switch (r) {
        case BZ_OK:
            return Step::progress;
        case BZ_STREAM_END:
            return Step::member_end;
        case BZ_MEM_ERROR:
            error_text = out_of_memory();
            return Step::fault;
        default:
            error_text = corrupt(nullptr);
            return Step::fault;
        }
    }
    // libbz2 decodes one stream per state; a concatenated stream gets a fresh one.
    bool restart() override {
        BZ2_bzDecompressEnd(&b);
        started = false;
        if (start()) return true;
        error_text = out_of_memory();
        return false;
    }

private:
    bz_stream b;
    bool started = false;
};

#ifdef KESTRUM_HAVE_ZSTD
class Zstd_decoder : public Decoder {
public:
    explicit Zstd_decoder(std::unique_ptr<Block_reader> source) : Decoder(std::move(source), "zstd") {}
    ~Zstd_decoder() override { ZSTD_freeDStream(d); }
    // The default window limit (128 MiB) stays: a frame asking for more is refused.
    bool start() {
        d = ZSTD_createDStream();
        return d && !ZSTD_isError(ZSTD_initDStream(d));
    }

protected:
    Step decode(unsigned char *out, size_t n, bool, size_t &produced) override {
        ZSTD_inBuffer ib = {in.get() + in_pos, in_count - in_pos, 0};
        ZSTD_outBuffer ob = {out, n, 0};
        size_t r = ZSTD_decompressStream(d, &ob, &ib);
        size_t keep = ib.pos < sizeof frame_head - head_count ? ib.pos : sizeof frame_head - head_count;
        memcpy(frame_head + head_count, in.get() + in_pos, keep);
        head_count += keep;
        in_pos += ib.pos;
        produced = ob.pos;
        frame_bytes += ob.pos;
        if (ZSTD_isError(r)) {
            error_text = corrupt(ZSTD_getErrorName(r));
            return Step::fault;
        }
        if (r != 0) return Step::progress;
        // 0: a frame is decoded and flushed; the next call starts the next frame. libzstd (1.5.4)
        // ends a frame whose last block is empty without comparing what it gave with the size its
        // header declares: a frame cut after its header and closed so reads as whole.
        unsigned long long declared = ZSTD_getFrameContentSize(frame_head, head_count);
        if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR && declared != frame_bytes) {
            error_text = corrupt(("frame of " + std::to_string(frame_bytes) + " bytes declares " +
                                  std::to_string(declared)).c_str());
            return Step::fault;
        }
        head_count = 0;
        frame_bytes = 0;
        return Step::member_end;
    }
    bool restart() override { return true; }

private:
    ZSTD_DStream *d = nullptr;
    // The current frame: its first bytes (a header has at most 18), and the bytes it gave so far.
    unsigned char frame_head[18];
    size_t head_count = 0;
    unsigned long long frame_bytes = 0;
};
#endif

template <class D> std::unique_ptr<Block_reader> decoded(std::unique_ptr<Block_reader> raw, Read_error &err) {
    std::unique_ptr<D> d(new D(std::move(raw)));
    if (d->start()) return d;
    err.text = std::string("cannot start the ") + d->name() + " decoder";
    return nullptr;
}

}  // namespace

std::unique_ptr<Block_reader> open_input(const char *path, Read_error &err) {
    err.file = path;
    err.line = 0;
    bool standard_input = strcmp(path, "-") == 0;
    int fd = standard_input ? 0 : open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err.text = strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Block_reader> file(new Fd_block_reader(fd, !standard_input));
    std::unique_ptr<Replay_reader> raw(new Replay_reader(std::move(file)));
    if (!raw->read_ahead()) {
        err.text = raw->error_text;
        return nullptr;
    }
    if (raw->starts_with("\x1f\x8b", 2)) return decoded<Gzip_decoder>(std::move(raw), err);
    if (raw->starts_with("\xfd" "7zXZ\0", 6)) return decoded<Xz_decoder>(std::move(raw), err);
    if (raw->starts_with("BZh", 3) && raw->head_byte(3) >= '1' && raw->head_byte(3) <= '9')
        return decoded<Bzip2_decoder>(std::move(raw), err);
    if (raw->starts_with("\x28\xb5\x2f\xfd", 4)) {
#ifdef KESTRUM_HAVE_ZSTD
        return decoded<Zstd_decoder>(std::move(raw), err);
#else
        err.text = "zstd input not supported by this build";
        return nullptr;
#endif
    }
    return raw;
}

bool compressed_rest_corrupt(Block_reader &r, std::string &text) {
    if (!dynamic_cast<Decoder *>(&r)) return false;
    std::unique_ptr<char[]> scratch(new char[IN_BLOCK]);
    for (;;) {
        long n = r.read_block(scratch.get(), IN_BLOCK);
        if (n == 0) return false;
        if (n < 0) {
            text = r.error_text;
            return true;
        }
    }
}

const char *compressed_input_names() {
#ifdef KESTRUM_HAVE_ZSTD
    return "gzip, xz, bzip2 and zstd";
#else
    return "gzip, xz and bzip2";
#endif
}
