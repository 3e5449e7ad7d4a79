/*
 * Streams source through zlib's deflate into destination in fixed-size chunks, so memory use does
 * not grow with the file. Each exit after deflateInit2 has succeeded calls deflateEnd, and neither
 * stream is closed here.
 */
#include "platform/census/TRMGzipFile.h"

#include <zlib.h>

#include <cstring>

namespace {
constexpr size_t kChunk = 5120;
}

int TRMGzipFile(FILE* source, FILE* destination) {
    if (!source || !destination) return -1;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // 31 is the largest window, 15, plus 16, which makes zlib write a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 4, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    unsigned char in[kChunk];
    unsigned char out[kChunk];
    int result = Z_OK;
    int flush = Z_NO_FLUSH;
    do {
        stream.avail_in = static_cast<uInt>(std::fread(in, 1, kChunk, source));
        if (std::ferror(source)) {
            deflateEnd(&stream);
            return -1;
        }
        // The end shows only once a read hits it: a 5120-byte source takes a second pass with 0
        // bytes and Z_FINISH. An empty source still gives a complete gzip stream.
        flush = std::feof(source) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in;
        // Deflate until this chunk is consumed: an incompressible chunk can produce more than one buffer.
        do {
            stream.avail_out = kChunk;
            stream.next_out = out;
            result = deflate(&stream, flush);
            // Z_BUF_ERROR is let through: it means a call had nothing to do, as when the one
            // before filled out exactly.
            if (result == Z_STREAM_ERROR) {
                deflateEnd(&stream);
                return -1;
            }
            const size_t produced = kChunk - stream.avail_out;
            if (std::fwrite(out, 1, produced, destination) != produced || std::ferror(destination)) {
                deflateEnd(&stream);
                return -1;
            }
        } while (stream.avail_out == 0);
        if (stream.avail_in != 0) {
            deflateEnd(&stream);
            return -1;
        }
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return -1;
    return std::fflush(destination) == 0 ? 0 : -1;
}
