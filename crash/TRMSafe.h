// Async-signal-safe helpers of the crash capture: memory reads through the kernel, hex, files.
// Any thread, also inside a signal handler (except where a comment says otherwise).
// Every address below 4096 counts as invalid.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>

inline bool TRMIsValidAddress(const void* address) { return reinterpret_cast<uintptr_t>(address) >= 4096; }

// Copies through the kernel, so an unmapped source fails instead of faulting.
bool TRMReadMemory(const void* source, void* destination, size_t length);
// YES when a readable NUL-terminated string (at most maxLength bytes) starts at source; stores source in out.
bool TRMSafeStringAtAddress(const void* source, const char** out, size_t maxLength);
void TRMHexFromByte(uint8_t byte, char out[2]);
// out must hold 2 * length + 1 characters.
void TRMHexEncode(const uint8_t* bytes, size_t length, char* out);
bool TRMUnlinkIfExists(const char* path);
uint32_t TRMHostGetPageSize();
// Not signal-safe: reads /proc/self/status.
bool TRMProcessDebuggerAttached();
// Not signal-safe. Calls block(symbolName, imageName), "unknown" for a missing part; (NULL, NULL) when the lookup fails.
void TRMDladdrWithBlock(const void* address, const std::function<void(const char*, const char*)>& block);
// Writes the decimal (base 10) or lower-case hex (base 16) digits of value; returns the count (at most 20).
size_t TRMFormatUnsigned(uint64_t value, unsigned base, char out[21]);

// Signal-safe. Checks done() every millisecond until it answers YES or `milliseconds` have passed; answers done's
// last answer.
template <typename Done>
bool TRMWaitUntil(Done done, long milliseconds) {
    for (long waited = 0; !done(); ++waited) {
        if (waited >= milliseconds) return done();
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}
