#include "engine/support/GXZipUtils.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct GzCloser {
    void operator()(gzFile_s* f) const { gzclose(f); }
};

// A zlib stream ended whatever way the function leaves.
class InflateStream {
public:
    z_stream z{};
    bool begin() { return started = inflateInit2(&z, 15 + 32) == Z_OK; }
    int end() {
        if (!started) return Z_OK;
        started = false;
        return inflateEnd(&z);
    }
    ~InflateStream() { end(); }

private:
    bool started = false;
};

uint32_t bigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

int32_t inflateMemoryWithHint(const uint8_t* in, uint32_t inLength, std::vector<uint8_t>& out,
                              uint32_t hint, uint32_t maxLength) {
    out.clear();
    auto fail = [&out] {
        out = {};
        return 0;
    };
    if (in == nullptr || hint == 0 || hint > maxLength) return fail();
    InflateStream stream;
    stream.z.next_in = const_cast<Bytef*>(in);
    stream.z.avail_in = inLength;
    if (!stream.begin()) return fail();
    // zlib writes into a block of its own, appended to the output as it fills: the output holds only what the
    // stream gave (its capacity doubling), and nothing is zeroed ahead of the stream.
    std::array<uint8_t, 16 * 1024> block;
    const size_t blockLength = std::min<size_t>(block.size(), hint);
    for (;;) {
        const size_t room = std::min<size_t>(blockLength, maxLength - out.size());
        stream.z.next_out = block.data();
        stream.z.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream.z, Z_NO_FLUSH);
        out.insert(out.end(), block.data(), block.data() + (room - stream.z.avail_out));
        if (status == Z_STREAM_END) {
            if (stream.end() != Z_OK) return fail();
            return static_cast<int32_t>(out.size());
        }
        // A stream that stops short (no input left, no progress) is truncated, not "more to come".
        if (status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_NEED_DICT ||
            status == Z_STREAM_ERROR || (status == Z_BUF_ERROR && stream.z.avail_out > 0))
            return fail();
        if (out.size() >= maxLength) return fail();
    }
}

int32_t inflateMemory(const uint8_t* in, uint32_t inLength, std::vector<uint8_t>& out) {
    return inflateMemoryWithHint(in, inLength, out, kGXInflateDefaultHint);
}

int32_t inflateGzipFile(const std::string& path, std::vector<uint8_t>& out) {
    out = {};
    std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), "rb"));
    if (!file) return -1;
    // Read a block at a time and appended, as inflating in memory does: the output holds only what the file
    // gave, and nothing is zeroed ahead of it.
    std::array<uint8_t, 16 * 1024> block;
    std::vector<uint8_t> bytes;
    int got;
    while ((got = gzread(file.get(), block.data(), static_cast<unsigned>(block.size()))) > 0) {
        if (bytes.size() + static_cast<size_t>(got) > kGXInflateMaxLength) return -1;
        bytes.insert(bytes.end(), block.data(), block.data() + got);
    }
    if (got < 0) return -1;
    // A stream cut short reads as a short file; only the stream's error tells it apart.
    int error = Z_OK;
    gzerror(file.get(), &error);
    if (error != Z_OK) return -1;
    out = std::move(bytes);
    return static_cast<int32_t>(out.size());
}

int32_t loadFileIntoMemory(const std::string& path, std::vector<uint8_t>& out, size_t maxLength) {
    out = {};
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat status {};
    // Only a regular file has a length to read whole (a folder opens too).
    if (!file || fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    const auto length = static_cast<uint64_t>(status.st_size);
    if (length > std::min<uint64_t>(maxLength, INT32_MAX)) return kGXFileTooLarge;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return -1;
    out = std::move(bytes);
    return static_cast<int32_t>(length);
}

int32_t inflateGxzFile(const std::string& path, std::vector<uint8_t>& out) {
    constexpr size_t kHeader = 16;
    std::vector<uint8_t> file;
    out = {};
    // No larger file can hold a picture within the inflate limit: refused before it is read.
    if (loadFileIntoMemory(path, file, kHeader + compressBound(kGXInflateMaxLength)) < 0) return -1;
    if (file.size() < kHeader) return -1;
    const uint8_t* h = file.data();
    if (h[0] != 'G' || h[1] != 'X' || h[2] != 'Z' || h[3] != '!') return -1;
    if (bigEndian(h + 4, 2) != 0 || bigEndian(h + 6, 2) >= 3) return -1;
    const uint32_t length = bigEndian(h + 12, 4);
    // Deflate expands at most 1032 times: a larger claim is a lie, refused before allocating it.
    constexpr size_t kMaxDeflateRatio = 1032;
    if (length > kGXInflateMaxLength || length > (file.size() - kHeader) * kMaxDeflateRatio + 64) return -1;
    std::vector<uint8_t> bytes(length);
    uLongf produced = length;
    // A zero-length destination needs a valid pointer for zlib.
    uint8_t none = 0;
    if (uncompress(length ? bytes.data() : &none, &produced, h + kHeader, file.size() - kHeader) != Z_OK ||
        produced != length)
        return -1;
    out = std::move(bytes);
    return static_cast<int32_t>(length);
}
