#include "crash/TRMBinaryImage.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "base/thread/DispatchQueue.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"

namespace {

std::string executablePath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Signal-safe: reads the loaded image's own headers and writes only into the given record.
void fillBuildID(const dl_phdr_info* info, char uuidString[33], char buildID[65]) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
        const char* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const char* name = p + sizeof(ElfW(Nhdr));
            const char* desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && memcmp(name, "GNU", 4) == 0 &&
                desc + note->n_descsz <= end) {
                const size_t length = note->n_descsz > 32 ? 32 : note->n_descsz;
                TRMHexEncode(reinterpret_cast<const uint8_t*>(desc), length, buildID);
                TRMHexEncode(reinterpret_cast<const uint8_t*>(desc), length > 16 ? 16 : length, uuidString);
                return;
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
}

// Signal-safe. Base and text extent of the image; a zero base when it has no loaded segment.
TRMBinaryImageNode nodeFor(const dl_phdr_info* info) {
    TRMBinaryImageNode node{};
    uintptr_t lowest = UINTPTR_MAX, textEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < lowest) lowest = start;
        if ((ph.p_flags & PF_X) && start + ph.p_memsz > textEnd) textEnd = start + ph.p_memsz;
    }
    if (lowest != UINTPTR_MAX) {
        node.baseAddress = reinterpret_cast<const void*>(lowest);
        node.textSize = textEnd > lowest ? textEnd - lowest : 0;
    }
    return node;
}

bool isTrackable(const TRMBinaryImageNode& node) { return TRMIsValidAddress(node.baseAddress) && node.textSize > 0; }

TRMBinaryImageDetails detailsFor(const dl_phdr_info* info, bool first) {
    TRMBinaryImageDetails details{};
    details.slide = static_cast<intptr_t>(info->dlpi_addr);
    details.node = nodeFor(info);
    fillBuildID(info, details.uuidString, details.buildID);
    // The loader lists the main program first, without a name.
    details.path = (info->dlpi_name && *info->dlpi_name) ? info->dlpi_name : (first ? executablePath() : "");
    return details;
}

std::vector<TRMBinaryImageDetails> loadedImages() {
    std::vector<TRMBinaryImageDetails> images;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* list = static_cast<std::vector<TRMBinaryImageDetails>*>(data);
            TRMBinaryImageDetails details = detailsFor(info, list->empty());
            if (isTrackable(details.node)) list->push_back(details);
            return 0;
        },
        &images);
    return images;
}

void storeNode(bool added, const TRMBinaryImageNode& node) {
    TRMWritableContext* writable = TRMContext.writable;
    if (!writable) {
        TRMSDKLog("%s: Error: Writable context is NULL\n", "TRMBinaryImageStoreNode");
        return;
    }
    TRMBinaryImageNode* nodes = writable->binaryImage.nodes;
    for (int i = 0; i < TRMMaxBinaryImages; ++i) {
        const void* expected = added ? nullptr : node.baseAddress;
        if (__atomic_load_n(&nodes[i].baseAddress, __ATOMIC_SEQ_CST) != expected) continue;
        const void* desired = added ? node.baseAddress : nullptr;
        if (__atomic_compare_exchange_n(&nodes[i].baseAddress, &expected, desired, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            nodes[i].textSize = added ? node.textSize : 0;
            nodes[i].crashInfoAddress = added ? node.crashInfoAddress : nullptr;
            return;
        }
        if (!added) {
            TRMSDKLog("%s: Error: Failed to swap during image unload\n", "TRMBinaryImageStoreNode");
            return;
        }
    }
    TRMSDKLog("%s: Error: Unable to track a %s node %p\n", "TRMBinaryImageStoreNode", added ? "loaded" : "unloaded",
              node.baseAddress);
}

bool openIfNeeded(bool* opened) {
    *opened = false;
    if (!TRMContext.readonly || !TRMContext.writable) return false;
    TRMFile* file = &TRMContext.writable->binaryImage.file;
    if (TRMFileIsOpen(file)) return true;
    if (!TRMFileInit(file, TRMContext.readonly->binaryImage.path, false)) {
        TRMSDKLog("%s: Error: unable to open binary image log file\n", "TRMBinaryImageOpenIfNeeded");
        return false;
    }
    TRMFileEndUnfinishedLine(file);
    *opened = true;
    return true;
}

void recordDetails(TRMFile* file, const char* uuidString, const TRMBinaryImageNode& node) {
    TRMFileWriteHashEntryString(file, "uuid", uuidString);
    TRMFileWriteHashEntryUint64(file, "base", reinterpret_cast<uint64_t>(node.baseAddress));
    TRMFileWriteHashEntryUint64(file, "size", node.textSize);
}

// Signal-safe. One load or unload section.
void recordImage(TRMFile* file, bool added, const char* path, const char* uuidString, const TRMBinaryImageNode& node) {
    TRMFileWriteSectionStart(file, added ? "load" : "unload");
    TRMFileWriteHashStart(file);
    // A raw path that is not plain text would break its line: such a path is written as null.
    const bool plain = path && *path && TRMFileIsPlainText(path);
    TRMFileWriteHashEntryString(file, "path", plain ? path : nullptr);
    recordDetails(file, uuidString, node);
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

void recordSlice(const TRMBinaryImageDetails& details, bool added) {
    bool opened = false;
    if (!openIfNeeded(&opened)) {
        TRMSDKLog("%s: Error: unable to open binary image log file\n", "TRMBinaryImageRecordSlice");
        return;
    }
    TRMFile* file = &TRMContext.writable->binaryImage.file;
    recordImage(file, added, details.path.c_str(), details.uuidString, details.node);
    if (opened) TRMFileClose(file);
}

// The crash-time pass over the loaded images: the record file, opened on the first image to add.
struct UnseenImages {
    TRMFile file;
    bool opened;
    bool failed;
};

bool isInTable(const TRMBinaryImageNode& node) {
    const TRMBinaryImageNode* nodes = TRMContext.writable->binaryImage.nodes;
    for (int i = 0; i < TRMMaxBinaryImages; ++i) {
        // The extent too: an image unloaded since, with another loaded at its address, is not the same.
        if (__atomic_load_n(&nodes[i].baseAddress, __ATOMIC_SEQ_CST) == node.baseAddress &&
            nodes[i].textSize == node.textSize) {
            return true;
        }
    }
    return false;
}

// Opens the record for appending; a line left unfinished is ended first.
bool openForCrash(UnseenImages* scan) {
    if (scan->opened || scan->failed) return scan->opened;
    const char* path = TRMContext.readonly->binaryImage.path;
    if (!path || !TRMFileInit(&scan->file, path, false)) {
        scan->failed = true;
        return false;
    }
    TRMFileEndUnfinishedLine(&scan->file);
    scan->opened = true;
    return true;
}

int recordUnseenImage(dl_phdr_info* info, size_t, void* data) {
    auto* scan = static_cast<UnseenImages*>(data);
    const TRMBinaryImageNode node = nodeFor(info);
    if (!isTrackable(node) || isInTable(node) || !openForCrash(scan)) return 0;
    char uuidString[33] = {};
    char buildID[65] = {};
    fillBuildID(info, uuidString, buildID);
    recordImage(&scan->file, true, info->dlpi_name, uuidString, node);
    return 0;
}

}  // namespace

void TRMBinaryImageChanged(bool added, const TRMBinaryImageDetails& details) {
    storeNode(added, details.node);
    crash::binaryImagesQueue()->async([details, added] { recordSlice(details, added); });
}

void TRMBinaryImageRescan() {
    if (!TRMContext.writable) return;
    const std::vector<TRMBinaryImageDetails> images = loadedImages();
    const TRMBinaryImageNode* nodes = TRMContext.writable->binaryImage.nodes;
    for (int i = 0; i < TRMMaxBinaryImages; ++i) {
        const void* base = __atomic_load_n(&nodes[i].baseAddress, __ATOMIC_SEQ_CST);
        if (!base) continue;
        bool present = false;
        for (const auto& image : images) present = present || image.node.baseAddress == base;
        if (!present) {
            TRMBinaryImageDetails gone{};
            gone.node = nodes[i];
            gone.node.baseAddress = base;
            TRMBinaryImageChanged(false, gone);
        }
    }
    for (const auto& image : images) {
        bool known = false;
        for (int i = 0; i < TRMMaxBinaryImages && !known; ++i) known = nodes[i].baseAddress == image.node.baseAddress;
        if (!known) TRMBinaryImageChanged(true, image);
    }
}

void TRMBinaryImageInit(TRMBinaryImageReadOnlyContext* readonly, TRMBinaryImageWritableContext* writable) {
    *writable = TRMBinaryImageWritableContext{};
    const char* path = readonly->path;
    crash::binaryImagesQueue()->async([path] {
        if (!TRMUnlinkIfExists(path)) {
            TRMSDKLog("%s: Unable to reset the binary image log file %s\n", "TRMBinaryImageInit", strerror(errno));
        }
        bool opened = false;
        if (!openIfNeeded(&opened)) {
            TRMSDKLog("%s: Error: Unable to open the binary image log file during init\n", "TRMBinaryImageInit");
        }
    });
    TRMBinaryImageRescan();
    crash::binaryImagesQueue()->async([] {
        if (TRMContext.writable) TRMFileClose(&TRMContext.writable->binaryImage.file);
    });
}

void TRMBinaryImageRecordUnseenImages() {
    if (!TRMContext.readonly || !TRMContext.writable) return;
    UnseenImages scan{};
    dl_iterate_phdr(recordUnseenImage, &scan);
    if (scan.opened) TRMFileClose(&scan.file);
}

bool TRMBinaryImageRecordMainExecutable(TRMFile* file) {
    const std::vector<TRMBinaryImageDetails> images = loadedImages();
    if (images.empty()) return false;
    const TRMBinaryImageDetails& main = images.front();
    TRMFileWriteSectionStart(file, "executable");
    TRMFileWriteHashStart(file);
    TRMFileWriteHashEntryString(file, "architecture", "x86_64");
    recordDetails(file, main.uuidString, main.node);
    TRMFileWriteHashEntryBoolean(file, "encrypted", false);
    // ELF images carry no SDK versions.
    TRMFileWriteHashEntryString(file, "minimum_sdk_version", "0.0.0");
    TRMFileWriteHashEntryString(file, "built_sdk_version", "0.0.0");
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
    return true;
}

bool TRMBinaryImageFindImageForUUID(const char* uuid, TRMBinaryImageDetails* out) {
    if (!uuid || !out) {
        TRMSDKLog("%s: null input\n", __func__);
        return false;
    }
    for (const auto& image : loadedImages()) {
        if (image.uuidString[0] && strncmp(image.uuidString, uuid, 33) == 0) {
            *out = image;
            return true;
        }
    }
    return false;
}
