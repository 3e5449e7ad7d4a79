// Reads the architecture slices, UUIDs and SDK versions of an executable: Mach-O files (thin or universal) and,
// for the running program here, ELF (the UUID is the first 16 bytes of the GNU build id). Any thread; a
// TRMMachOFile is a read-only mapping owned by whoever opened it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <array>

struct TRMMachOSlice {
    const uint8_t* startAddress = nullptr;
    int32_t cputype = 0;
    int32_t cpusubtype = 0;
};

struct TRMMachOVersion {
    uint32_t major = 0, minor = 0, patch = 0;
    bool operator==(const TRMMachOVersion&) const = default;
};

// A whole file mapped read-only; unmapped and closed by TRMMachOFileDestroy (or the destructor).
struct TRMMachOFile {
    int fd = -1;
    size_t size = 0;
    const uint8_t* data = nullptr;

    TRMMachOFile() = default;
    TRMMachOFile(const TRMMachOFile&) = delete;
    TRMMachOFile& operator=(const TRMMachOFile&) = delete;
    ~TRMMachOFile();
};

inline constexpr uint32_t TRMLoadCommandUUID = 27;
inline constexpr uint32_t TRMLoadCommandVersionMinMacOSX = 36;
inline constexpr uint32_t TRMLoadCommandVersionMinIPhoneOS = 37;

// The running program: its path is /proc/self/exe.
TRMMachOSlice TRMMachOSliceGetCurrent();
TRMMachOSlice TRMMachOSliceWithHeader(const uint8_t* address);
// False unless a regular file of at least 16 bytes could be mapped.
bool TRMMachOFileInitWithPath(TRMMachOFile* file, const char* path);
bool TRMMachOFileInitWithCurrent(TRMMachOFile* file);
void TRMMachOFileDestroy(TRMMachOFile* file);
// Every slice of a universal file in order; a thin file (or anything else) once.
void TRMMachOFileEnumerateSlices(const TRMMachOFile* file, const std::function<void(TRMMachOSlice)>& block);
// block(cmd, cmdsize, command) for each load command; fills the slice's CPU fields. Commands that would
// reach past `limit` bytes from the slice's start end the walk (0: no limit known).
void TRMMachOSliceEnumerateLoadCommands(TRMMachOSlice* slice, size_t limit,
                                        const std::function<void(uint32_t, uint32_t, const uint8_t*)>& block);
std::string TRMMachOSliceGetArchitectureName(const TRMMachOSlice& slice);
bool TRMMachOSliceIs64Bit(const TRMMachOSlice& slice);
const uint8_t* TRMMachOGetUUID(const uint8_t* command);
bool TRMMachOGetEncrypted(const uint8_t* command);
TRMMachOVersion TRMMachOGetMinimumOSVersion(const uint8_t* command);
TRMMachOVersion TRMMachOGetSDKVersion(const uint8_t* command);
TRMMachOVersion TRMMachOVersionFromWord(uint32_t word);
std::string TRMMachOFormatVersion(const TRMMachOVersion& version);

// An ELF file's architecture name ("x86_64", "arm64", …) and its build id's first 16 bytes; nothing for a
// file that is not ELF or carries no build id.
struct TRMELFIdentity {
    std::string architecture;
    std::optional<std::array<uint8_t, 16>> uuid;
};
std::optional<TRMELFIdentity> TRMELFReadIdentity(const TRMMachOFile* file);
