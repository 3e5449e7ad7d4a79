/*
 * Gives the crash capture small primitives that report failure through their result instead of
 * faulting. Memory is probed by asking the kernel to copy from this same process, and the string
 * check builds on that copy one byte at a time. TRMSDKLog formats its numbers with
 * TRMFormatUnsigned while other functions here log through TRMSDKLog, so TRMFormatUnsigned itself
 * must not log.
 */
#include "crash/TRMSafe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crash/TRMSDKLog.h"

bool TRMReadMemory(const void* source, void* destination, size_t length) {
    if (!TRMIsValidAddress(source)) return false;
    if (length == 0) return true;
    iovec local{destination, length};
    iovec remote{const_cast<void*>(source), length};
    // A partial copy counts as failure too, so destination is only to be used after true.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

bool TRMSafeStringAtAddress(const void* source, const char** out, size_t maxLength) {
    if (!TRMIsValidAddress(out)) return false;
    if (maxLength == 0) {
        *out = static_cast<const char*>(source);
        return true;
    }
    // Reading byte by byte stops at the NUL and never touches a following page that may be
    // unmapped. If maxLength readable bytes hold no NUL the answer is still true, so callers must
    // bound their own reading.
    const char* p = static_cast<const char*>(source);
    for (size_t i = 0; i < maxLength; ++i) {
        if (!TRMIsValidAddress(p + i)) return false;
        char c = 0;
        if (!TRMReadMemory(p + i, &c, 1)) return false;
        if (c == 0) break;
    }
    *out = p;
    return true;
}

// 0xa7 gives 'a' then '7'; no NUL is written.
void TRMHexFromByte(uint8_t byte, char out[2]) {
    static const char digits[] = "0123456789abcdef";
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 0xf];
}

void TRMHexEncode(const uint8_t* bytes, size_t length, char* out) {
    // Clearing first terminates the text and leaves an empty string when bytes is null.
    memset(out, 0, 2 * length + 1);
    if (!bytes) return;
    for (size_t i = 0; i < length; ++i) TRMHexFromByte(bytes[i], out + 2 * i);
}

bool TRMUnlinkIfExists(const char* path) {
    // A file that is already gone counts as success.
    return unlink(path) == 0 || errno == ENOENT;
}

uint32_t TRMHostGetPageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    if (size <= 0) {
        TRMSDKLog("%s: sysconf failed while trying to get the page size\n", __func__);
        return 4096;
    }
    // Never answers less than 4096, the same value used when sysconf fails.
    return size < 4096 ? 4096 : static_cast<uint32_t>(size);
}

bool TRMProcessDebuggerAttached() {
    FILE* status = fopen("/proc/self/status", "re");
    if (!status) {
        TRMSDKLog("%s: unable to read the process status\n", __func__);
        return false;
    }
    char line[256];
    bool traced = false;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            // TracerPid is 0 when no process traces this one; atoi skips the blank after the
            // colon.
            traced = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    return traced;
}

void TRMDladdrWithBlock(const void* address, const std::function<void(const char*, const char*)>& block) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) {
        block(nullptr, nullptr);
        return;
    }
    // dladdr can find the image yet no symbol, which leaves dli_sname null.
    block(info.dli_sname ? info.dli_sname : "unknown", info.dli_fname ? info.dli_fname : "unknown");
}

size_t TRMFormatUnsigned(uint64_t value, unsigned base, char out[21]) {
    static const char digits[] = "0123456789abcdef";
    char reversed[21];
    size_t count = 0;
    // Digits come out lowest first and are reversed below: 26 in base 16 yields 'a', '1', then
    // "1a". Testing at the end makes 0 print as "0", and the cap of 20 leaves room for the NUL.
    do {
        reversed[count++] = digits[value % base];
        value /= base;
    } while (value != 0 && count < 20);
    for (size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    out[count] = 0;
    return count;
}
