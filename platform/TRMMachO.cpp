/*
 * Maps an executable into memory and reads its identity straight from the bytes. For Mach-O, a
 * caller opens a file, enumerates its slices, walks a slice's load commands and hands the command
 * pointers to the small getters. ELF files take a separate path through the program headers to the
 * build id note. The slice and command pointers lead into the mapping, so they end with
 * TRMMachOFileDestroy, while names, versions and the ELF identity are copies.
 */
#include "platform/TRMMachO.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Each Cigam value is its magic with the bytes swapped, as a reader of the other byte order sees
// it.
constexpr uint32_t kMagic32 = 0xFEEDFACE, kCigam32 = 0xCEFAEDFE;
constexpr uint32_t kMagic64 = 0xFEEDFACF, kCigam64 = 0xCFFAEDFE;
constexpr uint32_t kFatMagic = 0xCAFEBABE, kFatCigam = 0xBEBAFECA;
constexpr int32_t kCPUTypeARM = 12;
constexpr int32_t kCPUTypeARM64 = 0x0100000C;
constexpr int32_t kCPUArchABI64 = 0x01000000;

// Copied instead of cast because the address may not be aligned. The value is taken in the host's
// byte order.
uint32_t readNative(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Universal headers are stored big-endian whatever the CPU: the bytes 00 00 01 00 give 256.
uint32_t readBig(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool isMachO(uint32_t magic) { return magic == kMagic32 || magic == kCigam32 || magic == kMagic64 || magic == kCigam64; }

}  // namespace

TRMMachOFile::~TRMMachOFile() { TRMMachOFileDestroy(this); }

// Carries no address, so the load command walk returns at once for this slice. On an architecture
// not listed here the CPU type stays 0.
TRMMachOSlice TRMMachOSliceGetCurrent() {
    TRMMachOSlice slice;
#if defined(__x86_64__)
    slice.cputype = 0x01000007;
    slice.cpusubtype = 3;
#elif defined(__aarch64__)
    slice.cputype = kCPUTypeARM64;
#endif
    return slice;
}

// The CPU fields stay 0 until the load command walk fills them from the header.
TRMMachOSlice TRMMachOSliceWithHeader(const uint8_t* address) { return TRMMachOSlice{address, 0, 0}; }

bool TRMMachOFileInitWithPath(TRMMachOFile* file, const char* path) {
    if (!file || !path) return false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // A directory can be opened for reading too, so the type has to be checked here. The minimum
    // size also rules out an empty file, which mmap refuses.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 16) {
        ::close(fd);
        return false;
    }
    void* mapping = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // The old mapping is let go only once the new one exists, so a struct can be reused and a
    // failed call leaves its earlier contents in place.
    TRMMachOFileDestroy(file);
    file->fd = fd;
    file->size = static_cast<size_t>(info.st_size);
    file->data = static_cast<const uint8_t*>(mapping);
    return true;
}

bool TRMMachOFileInitWithCurrent(TRMMachOFile* file) { return TRMMachOFileInitWithPath(file, "/proc/self/exe"); }

// Resetting the fields makes a second call do nothing, which the destructor relies on after a file
// was destroyed by hand.
void TRMMachOFileDestroy(TRMMachOFile* file) {
    if (!file) return;
    if (file->data && file->size > 0) munmap(const_cast<uint8_t*>(file->data), file->size);
    if (file->fd >= 0) ::close(file->fd);
    file->data = nullptr;
    file->size = 0;
    file->fd = -1;
}

// The slice carries no length, so a caller that goes on to the load commands has to work out the
// limit itself.
void TRMMachOFileEnumerateSlices(const TRMMachOFile* file, const std::function<void(TRMMachOSlice)>& block) {
    if (!file || !file->data || file->size < 8 || !block) return;
    const uint8_t* data = file->data;
    uint32_t magic = readNative(data);
    if (magic == kFatMagic || magic == kFatCigam) {
        uint32_t count = readBig(data + 4);
        for (uint32_t i = 0; i < count; ++i) {
            // The table follows the 8-byte header in entries of 20 bytes, so entry 2 starts at
            // byte 48. Type, subtype and offset are its words at 0, 4 and 8.
            size_t entry = 8 + size_t(i) * 20;
            if (entry + 20 > file->size) return;  // a truncated table ends the walk
            uint32_t offset = readBig(data + entry + 8);
            // One entry that points outside the file is passed over; the entries after it are
            // still visited.
            if (offset >= file->size) continue;
            block(TRMMachOSlice{data + offset, static_cast<int32_t>(readBig(data + entry)),
                                static_cast<int32_t>(readBig(data + entry + 4))});
        }
        return;
    }
    if (isMachO(magic) && file->size >= 12) {
        block(TRMMachOSlice{data, static_cast<int32_t>(readNative(data + 4)), static_cast<int32_t>(readNative(data + 8))});
        return;
    }
    // An unrecognised file is still reported once, with CPU type 0, for which the architecture
    // name is "unknown".
    block(TRMMachOSlice{data, 0, 0});
}

void TRMMachOSliceEnumerateLoadCommands(TRMMachOSlice* slice, size_t limit,
                                        const std::function<void(uint32_t, uint32_t, const uint8_t*)>& block) {
    if (!slice || !block || !slice->startAddress) return;
    const uint8_t* start = slice->startAddress;
    // 28 bytes is the smaller of the two header sizes, so with a known limit the header fields
    // below are read only if they fit.
    if (limit != 0 && limit < 28) return;
    uint32_t magic = readNative(start);
    if (!isMachO(magic)) return;
    // Set before the walk, so the caller has them even when the first command ends it.
    slice->cputype = static_cast<int32_t>(readNative(start + 4));
    slice->cpusubtype = static_cast<int32_t>(readNative(start + 8));
    uint32_t ncmds = readNative(start + 16);
    // The 64-bit header has one more word at its end, so its commands start 4 bytes later.
    size_t offset = (magic == kMagic64 || magic == kCigam64) ? 32 : 28;
    for (uint32_t i = 0; i < ncmds; ++i) {
        if (limit != 0 && offset + 8 > limit) return;
        uint32_t cmd = readNative(start + offset);
        uint32_t cmdsize = readNative(start + offset + 4);
        // A command shorter than its header or reaching past the file would loop or read out of bounds.
        if (cmdsize < 8 || (limit != 0 && offset + cmdsize > limit)) return;
        block(cmd, cmdsize, start + offset);
        offset += cmdsize;
    }
}

// Goes from exact pairs to the table and then to the family name, so an unlisted subtype of a
// known CPU still gets a usable answer.
std::string TRMMachOSliceGetArchitectureName(const TRMMachOSlice& slice) {
    if (slice.cputype == kCPUTypeARM64 && slice.cpusubtype == 0) return "arm64";
    if (slice.cputype == kCPUTypeARM) {
        if (slice.cpusubtype == 11) return "armv7s";
        if (slice.cpusubtype == 12) return "armv7k";
    }
    struct Known {
        int32_t type, subtype;
        const char* name;
    };
    static const Known known[] = {
        {7, 3, "i386"},          {0x01000007, 3, "x86_64"}, {0x01000007, 8, "x86_64h"}, {kCPUTypeARM, 5, "armv4t"},
        {kCPUTypeARM, 6, "armv6"}, {kCPUTypeARM, 7, "armv5"}, {kCPUTypeARM, 9, "armv7"},   {kCPUTypeARM, 10, "armv7f"},
        {kCPUTypeARM64, 2, "arm64e"},
    };
    // The top byte of the subtype holds capability flags and is masked off: 0x80000002 on ARM64 is
    // compared as 2 and gives "arm64e".
    for (const auto& k : known)
        if (k.type == slice.cputype && k.subtype == (slice.cpusubtype & 0x00FFFFFF)) return k.name;
    // The family name when only the type is known.
    if (slice.cputype == 7) return "i386";
    if (slice.cputype == 0x01000007) return "x86_64";
    if (slice.cputype == kCPUTypeARM) return "arm";
    if (slice.cputype == kCPUTypeARM64) return "arm64";
    return "unknown";
}

// 64-bit types are the 32-bit ones with this bit added: ARM is 12 and ARM64 is 0x0100000C.
bool TRMMachOSliceIs64Bit(const TRMMachOSlice& slice) { return (slice.cputype & kCPUArchABI64) != 0; }

// Skips the command and size words. The result points to 16 bytes inside the mapping, and the
// caller must have checked that this is a UUID command.
const uint8_t* TRMMachOGetUUID(const uint8_t* command) { return command ? command + 8 : nullptr; }

// Word 16 of an encryption info command is its encryption id, where 0 means not encrypted.
bool TRMMachOGetEncrypted(const uint8_t* command) { return command && readNative(command + 16) != 0; }

// The major number takes the upper 16 bits and the others 8 each: 0x00070100 is 7.1.0.
TRMMachOVersion TRMMachOVersionFromWord(uint32_t word) { return {word >> 16, (word >> 8) & 0xFF, word & 0xFF}; }

// Expects a version-minimum command, which keeps the minimum at byte 8 and the SDK at byte 12.
// Null gives 0.0.0.
TRMMachOVersion TRMMachOGetMinimumOSVersion(const uint8_t* command) {
    return command ? TRMMachOVersionFromWord(readNative(command + 8)) : TRMMachOVersion{};
}

TRMMachOVersion TRMMachOGetSDKVersion(const uint8_t* command) {
    return command ? TRMMachOVersionFromWord(readNative(command + 12)) : TRMMachOVersion{};
}

std::string TRMMachOFormatVersion(const TRMMachOVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

namespace {

// One walk serves both ELF widths because their structs share field names. The first matching note
// wins, and a longer build id is cut to 16 bytes.
template <typename Ehdr, typename Phdr, typename Nhdr>
std::optional<std::array<uint8_t, 16>> elfBuildId(const uint8_t* data, size_t size) {
    if (size < sizeof(Ehdr)) return std::nullopt;
    Ehdr header;
    std::memcpy(&header, data, sizeof header);
    // The offset check must come first, since the subtractions below would wrap if it exceeded the
    // size. Entries may be larger than the struct, so the loop steps by the file's own entry size.
    if (header.e_phentsize < sizeof(Phdr) || header.e_phoff > size) return std::nullopt;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        // Compared by what is left after the offset, so that no sum can wrap past the end.
        if (i * header.e_phentsize > size - header.e_phoff ||
            sizeof(Phdr) > size - header.e_phoff - i * header.e_phentsize) {
            return std::nullopt;
        }
        const size_t at = header.e_phoff + i * header.e_phentsize;
        Phdr program;
        std::memcpy(&program, data + at, sizeof program);
        // A note segment that does not fit in the file is skipped, unlike a program header outside
        // it, which ends the search.
        if (program.p_type != PT_NOTE || program.p_offset > size || program.p_filesz > size - program.p_offset) continue;
        size_t offset = program.p_offset, end = program.p_offset + program.p_filesz;
        while (offset + sizeof(Nhdr) <= end) {
            Nhdr note;
            std::memcpy(&note, data + offset, sizeof note);
            size_t name = offset + sizeof note;
            // Rounded up in the width of size_t: in the lengths' own 32 bits a length near 4 GiB wraps to 0.
            size_t desc = name + ((size_t(note.n_namesz) + 3) & ~size_t(3));
            size_t next = desc + ((size_t(note.n_descsz) + 3) & ~size_t(3));
            // Checked before the name and descriptor are read, so both lie inside the segment.
            // With a 12-byte header, a 4-byte name and a 20-byte id, the next note is 36 bytes on.
            if (next > end) break;
            // The name length of 4 counts the terminating zero, which the comparison covers as
            // well.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(data + name, "GNU", 4) == 0 &&
                note.n_descsz >= 16) {
                std::array<uint8_t, 16> uuid{};
                std::memcpy(uuid.data(), data + desc, 16);
                return uuid;
            }
            offset = next;
        }
    }
    return std::nullopt;
}

}  // namespace

// An ELF file without a build id still gives an identity, with its architecture set and uuid
// empty.
std::optional<TRMELFIdentity> TRMELFReadIdentity(const TRMMachOFile* file) {
    if (!file || !file->data || file->size < EI_NIDENT || std::memcmp(file->data, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    bool is64 = file->data[EI_CLASS] == ELFCLASS64;
    if (file->size < (is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) return std::nullopt;
    uint16_t machine;
    // The machine field is at byte 18 in both widths, so it can be read before the header type is
    // chosen.
    std::memcpy(&machine, file->data + 18, 2);
    TRMELFIdentity identity;
    switch (machine) {
        case EM_X86_64: identity.architecture = "x86_64"; break;
        case EM_AARCH64: identity.architecture = "arm64"; break;
        case EM_386: identity.architecture = "i386"; break;
        case EM_ARM: identity.architecture = "armv7"; break;
        default: identity.architecture = "unknown"; break;
    }
    identity.uuid = is64 ? elfBuildId<Elf64_Ehdr, Elf64_Phdr, Elf64_Nhdr>(file->data, file->size)
                         : elfBuildId<Elf32_Ehdr, Elf32_Phdr, Elf32_Nhdr>(file->data, file->size);
    return identity;
}
