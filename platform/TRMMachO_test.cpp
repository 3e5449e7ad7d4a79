/*
 * Builds small Mach-O and ELF images byte by byte, writes them to a temporary directory and checks
 * what the reader and the application model make of them. thinImage lays out one slice, universal
 * packs several behind a table, and write turns the bytes into a file to be mapped. The malformed
 * cases put offsets, counts and lengths just where a careless sum would wrap or run past the end.
 */
#include "platform/TRMMachO.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "base/fs/testing/TemporaryDirectory.h"
#include "platform/LOMApplication.h"
#include "platform/LOMApplicationIdentiferModel.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Host byte order, matching how the reader takes the fields of a thin image.
void putNative(Bytes& b, uint32_t v) {
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);
}

// Most significant byte first, as the universal header and its table require.
void putBig(Bytes& b, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) b.push_back(uint8_t(v >> shift));
}

// A thin 64-bit image with an LC_UUID (every byte `fill`) and a version-minimum command.
Bytes thinImage(int32_t cputype, int32_t cpusubtype, uint8_t fill, uint32_t minimum, uint32_t sdk) {
    Bytes b;
    // The eight header words take 32 bytes: magic, CPU type and subtype, file type 2 for an
    // executable, 2 commands with 40 bytes between them, then flags and a reserved word.
    for (uint32_t v : {0xFEEDFACFu, uint32_t(cputype), uint32_t(cpusubtype), 2u, 2u, 40u, 0u, 0u}) putNative(b, v);
    // The UUID command: its size of 24 is the two leading words plus the 16 bytes of the UUID.
    putNative(b, 27);
    putNative(b, 24);
    b.insert(b.end(), 16, fill);
    // Command 37 is the iPhone OS version minimum, 16 bytes long, which brings the whole image to
    // 72 bytes.
    for (uint32_t v : {37u, 16u, minimum, sdk}) putNative(b, v);
    return b;
}

// Puts the images at 256, 512 and so on. That holds while each image fits in 256 bytes and the
// table of 8 + 20n bytes does too, so for up to 12 slices.
Bytes universal(const std::vector<std::pair<std::pair<int32_t, int32_t>, Bytes>>& slices) {
    Bytes b;
    putBig(b, 0xCAFEBABE);
    putBig(b, uint32_t(slices.size()));
    uint32_t offset = 256;
    for (const auto& [cpu, image] : slices) {
        for (uint32_t v : {uint32_t(cpu.first), uint32_t(cpu.second), offset, uint32_t(image.size()), 0u}) putBig(b, v);
        offset += 256;
    }
    for (const auto& [cpu, image] : slices) {
        // Rounding up has to land on the offsets written in the table: two entries end at byte 48,
        // which becomes 256, and the first 72-byte image ends at 328, which becomes 512.
        b.resize(((b.size() + 255) / 256) * 256, 0);
        b.insert(b.end(), image.begin(), image.end());
    }
    return b;
}

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before its path is returned.
std::filesystem::path write(const base::testing::TemporaryDirectory& dir, const char* name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir / name;
}

constexpr int32_t kARM = 12, kARM64 = 0x0100000C;

}  // namespace

TEST(TRMMachO, UniversalFileGivesEachSliceInOrderAndThinFileOne) {
    base::testing::TemporaryDirectory dir;
    auto fat = write(dir, "fat", universal({{{kARM, 9}, thinImage(kARM, 9, 0xAA, 0x00070100, 0x00080000)},
                                            {{kARM64, 0}, thinImage(kARM64, 0, 0xBB, 0x00070100, 0x00080000)}}));
    TRMMachOFile file;
    ASSERT_TRUE(TRMMachOFileInitWithPath(&file, fat.c_str()));
    std::vector<std::string> names;
    TRMMachOFileEnumerateSlices(&file, [&](TRMMachOSlice s) { names.push_back(TRMMachOSliceGetArchitectureName(s)); });
    EXPECT_EQ((std::vector<std::string>{"armv7", "arm64"}), names);

    auto thin = write(dir, "thin", thinImage(kARM, 11, 0xCC, 0, 0));
    // Reuses the struct that still holds the universal file, which the call releases once the new
    // mapping stands.
    ASSERT_TRUE(TRMMachOFileInitWithPath(&file, thin.c_str()));
    int calls = 0;
    TRMMachOFileEnumerateSlices(&file, [&](TRMMachOSlice s) {
        ++calls;
        EXPECT_EQ("armv7s", TRMMachOSliceGetArchitectureName(s));
        EXPECT_TRUE(TRMMachOSliceIs64Bit(TRMMachOSlice{nullptr, kARM64, 0}));
        // thinImage writes the 64-bit magic for any CPU, so this shows that the answer follows the
        // CPU type and not the magic.
        EXPECT_FALSE(TRMMachOSliceIs64Bit(s));
    });
    EXPECT_EQ(1, calls);

    EXPECT_FALSE(TRMMachOFileInitWithPath(&file, (dir / "missing").c_str()));
    EXPECT_FALSE(TRMMachOFileInitWithPath(&file, dir.path().c_str()));  // not a regular file
    // One byte below the smallest size that is accepted.
    EXPECT_FALSE(TRMMachOFileInitWithPath(&file, write(dir, "tiny", Bytes(15, 0)).c_str()));
}

TEST(TRMMachO, ArchitectureNamesAndVersions) {
    struct Case {
        int32_t type, subtype;
        const char* name;
    } cases[] = {{kARM64, 0, "arm64"}, {kARM, 11, "armv7s"}, {kARM, 12, "armv7k"}, {kARM, 9, "armv7"},
                 {0x01000007, 3, "x86_64"}, {7, 3, "i386"}, {99, 0, "unknown"}};
    // Covers the direct matches, the table lookups and, with type 99, the name for a CPU that is
    // not known.
    for (const auto& c : cases) EXPECT_EQ(c.name, TRMMachOSliceGetArchitectureName({nullptr, c.type, c.subtype}));
    EXPECT_EQ((TRMMachOVersion{7, 1, 0}), TRMMachOVersionFromWord(0x00070100));
    EXPECT_EQ("7.1.0", TRMMachOFormatVersion(TRMMachOVersionFromWord(0x00070100)));
}

TEST(TRMMachO, MalformedLoadCommandsEndTheWalkInsteadOfReadingPastTheFile) {
    Bytes image = thinImage(kARM64, 0, 0x11, 0, 0);
    uint32_t huge = 1000;  // ncmds far beyond what is there
    // Byte 16 of the header holds the number of commands.
    std::memcpy(image.data() + 16, &huge, 4);
    uint32_t zero = 0;
    Bytes zeroSize = image;
    // Byte 4 of the first command, right after the 32-byte header, is its size.
    std::memcpy(zeroSize.data() + 32 + 4, &zero, 4);  // a command of size 0 would never advance
    for (const Bytes& bytes : {image, zeroSize}) {
        TRMMachOSlice slice = TRMMachOSliceWithHeader(bytes.data());
        int seen = 0;
        // The byte count passed as the limit is what stops the walk. With 1000 commands claimed,
        // two are seen and the third would start at byte 72, the end of the image; with size 0
        // none is seen.
        TRMMachOSliceEnumerateLoadCommands(&slice, bytes.size(), [&](uint32_t, uint32_t, const uint8_t*) { ++seen; });
        EXPECT_LE(seen, 2);
        EXPECT_EQ(kARM64, slice.cputype);
    }
}

TEST(TRMMachO, ELFProgramHeadersOutsideTheFileAreNotRead) {
    base::testing::TemporaryDirectory dir;
    // The first two offsets lie so near the top of 64 bits that adding the headers' sizes wraps to
    // a small number: the four 56-byte headers of the second would end at byte 55. The third is
    // merely far outside. From 200 the first header just fits the 256 bytes, and the second does
    // not.
    for (uint64_t phoff : {~uint64_t(0) - 10, ~uint64_t(0) - 56 * 3, uint64_t(1) << 40, uint64_t(200)}) {
        Elf64_Ehdr header{};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_machine = EM_X86_64;
        header.e_phoff = phoff;
        header.e_phentsize = sizeof(Elf64_Phdr);
        header.e_phnum = 4;
        Bytes bytes(reinterpret_cast<const uint8_t*>(&header), reinterpret_cast<const uint8_t*>(&header) + sizeof header);
        bytes.resize(256, 0);
        TRMMachOFile file;
        ASSERT_TRUE(TRMMachOFileInitWithPath(&file, write(dir, "elf", bytes).c_str()));
        const auto identity = TRMELFReadIdentity(&file);
        // The architecture comes from the ELF header alone, so an unreadable program table costs
        // only the build id.
        ASSERT_TRUE(identity) << phoff;
        EXPECT_EQ(identity->architecture, "x86_64");
        EXPECT_FALSE(identity->uuid) << phoff;
        TRMMachOFileDestroy(&file);
    }
}

TEST(TRMMachO, ELFNoteLengthsNearTheirLimitDoNotReadPastTheNote) {
    // A build-id note whose header and name fill its segment: a descriptor length that wraps when rounded up
    // to whole words would otherwise let the bytes after the segment pass for the build id.
    base::testing::TemporaryDirectory dir;
    // Rounded up in 32 bits, the first three lengths all become 0, which would make the note
    // appear to fit. The plain 16 needs no wrap and must still be refused, since it reaches 16
    // bytes past the segment.
    for (uint32_t descsz : {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu, 16u}) {
        Elf64_Ehdr header{};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_machine = EM_X86_64;
        header.e_phoff = sizeof(Elf64_Ehdr);
        header.e_phentsize = sizeof(Elf64_Phdr);
        header.e_phnum = 1;
        Elf64_Phdr note{};
        note.p_type = PT_NOTE;
        // The note starts at byte 64 + 56 = 120 and its segment is 16 bytes long, so it ends at
        // 136, just where a descriptor would begin.
        note.p_offset = sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr);
        note.p_filesz = sizeof(Elf64_Nhdr) + 4;
        const Elf64_Nhdr noteHeader{4, descsz, NT_GNU_BUILD_ID};
        Bytes bytes(reinterpret_cast<const uint8_t*>(&header), reinterpret_cast<const uint8_t*>(&header) + sizeof header);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&note), reinterpret_cast<const uint8_t*>(&note) + sizeof note);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&noteHeader),
                     reinterpret_cast<const uint8_t*>(&noteHeader) + sizeof noteHeader);
        bytes.insert(bytes.end(), {'G', 'N', 'U', 0});
        bytes.insert(bytes.end(), 32, 0x5A);  // past the segment: no part of the note
        TRMMachOFile file;
        ASSERT_TRUE(TRMMachOFileInitWithPath(&file, write(dir, "elf", bytes).c_str()));
        const auto identity = TRMELFReadIdentity(&file);
        ASSERT_TRUE(identity) << descsz;
        EXPECT_FALSE(identity->uuid) << descsz;
    }
}

TEST(LOMApplicationIdentiferModel, MapAndInstanceIdentifierFromAUniversalExecutable) {
    platformtest::PlatformTestEnvironment env(base::Value::dictionary({{"CFBundleIdentifier", "com.example.party"}}));
    base::testing::TemporaryDirectory dir;
    // Builds a model from a file whose two slices differ in UUID and versions, so that a test can
    // vary one UUID and leave the rest alone.
    auto build = [&](uint8_t armv7, uint8_t arm64, const char* name) {
        return LOMApplicationIdentiferModel::modelWithExecutable(
            write(dir, name, universal({{{kARM, 9}, thinImage(kARM, 9, armv7, 0x00060000, 0x00070100)},
                                        {{kARM64, 0}, thinImage(kARM64, 0, arm64, 0x00070000, 0x00080100)}})),
            "INSTALL", nullptr);
    };
    auto model = build(0xAA, 0xBB, "one");
    ASSERT_TRUE(model);
    // Sixteen bytes of 0xAA written in hex are 32 letters a.
    std::string armv7(32, 'a'), arm64(32, 'b');
    EXPECT_EQ((std::map<std::string, std::string>{{"armv7", armv7}, {"arm64", arm64}}), model->architectureUUIDMap());
    // The file lists armv7 first, so this order comes from sorting and not from the slices. The
    // digest is taken over the hex text, not the raw UUID bytes.
    std::string joined = arm64 + armv7;  // names in ascending order
    EXPECT_EQ(LOMSHA1HexStringFromData({reinterpret_cast<const uint8_t*>(joined.data()), joined.size()}),
              model->instanceIdentifier());
    EXPECT_EQ("7.0.0", model->minimumSDKString());  // the later slice wins
    EXPECT_EQ("8.1.0", model->builtSDKString());
    EXPECT_EQ("INSTALL", model->installID());
    EXPECT_EQ("com.example.party", model->bundleIdentifier());

    // The same contents under another file name keep the identifier, while a new UUID in a single
    // slice changes it.
    EXPECT_EQ(model->instanceIdentifier(), build(0xAA, 0xBB, "same")->instanceIdentifier());
    EXPECT_NE(model->instanceIdentifier(), build(0xAA, 0xBC, "rebuilt")->instanceIdentifier());
    EXPECT_FALSE(LOMApplicationIdentiferModel::modelWithExecutable(dir / "missing", "I", nullptr));
}

// Here the UUID comes from the ELF build id, so the test needs a program that was linked with one.
TEST(LOMApplicationIdentiferModel, RunningProgramIsDescribedByItsBuildId) {
    platformtest::PlatformTestEnvironment env;
    auto model = LOMApplicationIdentiferModel::modelWithInstallID("INSTALL");
    ASSERT_TRUE(model) << "the test program carries no build id";
    // An ELF file holds a single architecture, so the map has one entry where a universal file has
    // several. The assertion also guards the begin() below.
    ASSERT_EQ(1u, model->architectureUUIDMap().size());
    const auto& [architecture, uuid] = *model->architectureUUIDMap().begin();
    EXPECT_NE("unknown", architecture);
    EXPECT_EQ(32u, uuid.size());
    EXPECT_EQ(40u, model->instanceIdentifier().size());
}
