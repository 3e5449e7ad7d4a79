/*
 * Expands a small printf subset straight into write(2) calls from stack buffers, so formatting
 * needs neither stdio nor the heap. The descriptor sits in the shared writable context: a call
 * that finds it at -1 opens the log, and later calls reuse it. Text goes out piece by piece, so
 * messages from two threads can interleave.
 */
#include "crash/TRMSDKLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "crash/TRMContext.h"
#include "crash/TRMFile.h"
#include "crash/TRMSafe.h"

namespace {

// A short write resumes at the first unwritten byte; an error or a zero count drops the rest of
// this piece.
void put(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// 21 bytes fit the longest decimal, the 20 digits of 18446744073709551615, and the NUL that
// TRMFormatUnsigned adds.
void putNumber(int fd, uint64_t value, unsigned base) {
    char digits[21];
    put(fd, digits, TRMFormatUnsigned(value, base, digits));
}

}  // namespace

void TRMSDKLog(const char* format, ...) {
    TRMReadOnlyContext* readonly = TRMContext.readonly;
    TRMWritableContext* writable = TRMContext.writable;
    if (!readonly || !writable || !readonly->sdkLogPath) return;
    if (writable->sdkLogFD == -1) {
        writable->sdkLogFD = TRMFileOpenForWriting(readonly->sdkLogPath, O_WRONLY | O_APPEND);
    }
    const int fd = writable->sdkLogFD;
    if (fd < 0 || !format || !*format) return;

    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(fd, p, 1);
            continue;
        }
        const char* start = p;
        ++p;
        // Length modifiers select the argument's width; the conversions themselves are the short list.
        int wide = 0;
        // Consumes repeated modifiers, so "%llu" and "%zu" both end up reading one 64-bit
        // argument.
        while (*p == 'l' || *p == 'z') {
            wide = 1;
            ++p;
        }
        switch (*p) {
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                put(fd, s, strlen(s));
                break;
            }
            case 'p':
                put(fd, "0x", 2);
                putNumber(fd, reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16);
                break;
            case 'u':
            case 'x':
                putNumber(fd, wide ? va_arg(args, uint64_t) : va_arg(args, unsigned), *p == 'u' ? 10 : 16);
                break;
            case 'd': {
                const int64_t v = wide ? va_arg(args, int64_t) : va_arg(args, int);
                if (v < 0) put(fd, "-", 1);
                // Negating in unsigned arithmetic keeps the smallest int64_t from overflowing; -5
                // wraps to 2^64 - 5, and 0 minus that is 5.
                putNumber(fd, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), 10);
                break;
            }
            // The format ended inside a conversion; returning here keeps the loop's ++p from
            // stepping past the NUL.
            case 0:
                put(fd, start, static_cast<size_t>(p - start));
                va_end(args);
                return;
            default:
                // No argument is consumed: "%5d" prints "%5" here and "d" as plain text.
                put(fd, start, static_cast<size_t>(p - start + 1));
                break;
        }
    }
    va_end(args);
}

const char* TRMErrorText(int error) {
    const char* text = strerrordesc_np(error);
    return text ? text : "unknown error";
}
