#include "crash/TRMBinaryImage.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMProcess.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"

namespace {

// Signal-safe: the program's own path into buf, ended with a zero; its length, 0 when unknown.
size_t readExecutablePath(char (&buf)[PATH_MAX]) {
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    buf[length] = '\0';
    return length;
}

std::string executablePath() {
    char buf[PATH_MAX];
    return std::string(buf, readExecutablePath(buf));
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

// A load's place in the node table: its node, and the number of the load that took it (the node may be taken
// by another load since). Index -1 for none.
struct TableEntry {
    int index;
    uint32_t load;
};

// Signal-safe.
bool isRecorded(TableEntry entry) {
    if (entry.index < 0) return false;
    const TRMBinaryImageNode& node = TRMContext.writable->binaryImage.nodes[entry.index];
    return __atomic_load_n(&node.load, __ATOMIC_SEQ_CST) == entry.load &&
           __atomic_load_n(&node.recorded, __ATOMIC_SEQ_CST) == entry.load;
}

// Signal-safe. Notes that the load's section is in the record file, unless another load took its node since.
void markRecorded(TableEntry entry) {
    if (entry.index < 0) return;
    TRMBinaryImageNode& node = TRMContext.writable->binaryImage.nodes[entry.index];
    if (__atomic_load_n(&node.load, __ATOMIC_SEQ_CST) == entry.load) {
        __atomic_store_n(&node.recorded, entry.load, __ATOMIC_SEQ_CST);
    }
}

TableEntry storeNode(bool added, const TRMBinaryImageNode& node) {
    TRMWritableContext* writable = TRMContext.writable;
    if (!writable) {
        TRMSDKLog("%s: Error: Writable context is NULL\n", "TRMBinaryImageStoreNode");
        return {-1, 0};
    }
    TRMBinaryImageNode* nodes = writable->binaryImage.nodes;
    for (int i = 0; i < TRMMaxBinaryImages; ++i) {
        const void* expected = added ? nullptr : node.baseAddress;
        if (__atomic_load_n(&nodes[i].baseAddress, __ATOMIC_SEQ_CST) != expected) continue;
        const void* desired = added ? node.baseAddress : nullptr;
        if (__atomic_compare_exchange_n(&nodes[i].baseAddress, &expected, desired, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            uint32_t load = 0;
            if (added) {
                while (load == 0) load = __atomic_add_fetch(&writable->binaryImage.loads, 1, __ATOMIC_SEQ_CST);
                // Numbered before the extent is stored: a crash path that finds the image finds its number.
                __atomic_store_n(&nodes[i].load, load, __ATOMIC_SEQ_CST);
                __atomic_store_n(&nodes[i].recorded, 0u, __ATOMIC_SEQ_CST);
            }
            __atomic_store_n(&nodes[i].textSize, added ? node.textSize : 0, __ATOMIC_SEQ_CST);
            nodes[i].crashInfoAddress = added ? node.crashInfoAddress : nullptr;
            return {added ? i : -1, load};
        }
        if (!added) {
            TRMSDKLog("%s: Error: Failed to swap during image unload\n", "TRMBinaryImageStoreNode");
            return {-1, 0};
        }
    }
    TRMSDKLog("%s: Error: Unable to track a %s node %p\n", "TRMBinaryImageStoreNode", added ? "loaded" : "unloaded",
              node.baseAddress);
    return {-1, 0};
}

// Signal-safe. The record file is written by one thread at a time, which holds the writer word.
bool claimFile(int32_t me) {
    int32_t expected = 0;
    return __atomic_compare_exchange_n(&TRMContext.writable->binaryImage.writer, &expected, me, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Signal-safe. Gives the file back, unless another writer took it over meanwhile.
void releaseFile(int32_t me) {
    int32_t expected = me;
    __atomic_compare_exchange_n(&TRMContext.writable->binaryImage.writer, &expected, 0, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
}

// The queue's turn with the file: it waits while the crash path writes, and gives up only when that never ends.
bool claimFileForQueue(int32_t me) {
    if (TRMWaitUntil([me] { return claimFile(me); }, 2000)) return true;
    TRMSDKLog("%s: Error: the binary image log file stayed with the crash handler\n", "TRMBinaryImageRecordSlice");
    return false;
}

// Signal-safe. The crash path's turn: it waits for a section being written to end rather than cut it. A writer
// that does not end in time (stopped, or this very thread crashed while writing) is passed over; its cut line is
// ended before anything is appended.
void claimFileForCrash(int32_t me) {
    int32_t* writer = &TRMContext.writable->binaryImage.writer;
    const bool claimed = TRMWaitUntil(
        [me, writer] {
            if (claimFile(me) || __atomic_load_n(writer, __ATOMIC_SEQ_CST) == me) return true;
            if (void (*waits)() = __atomic_load_n(&TRMBinaryImageHooks.crashWaits, __ATOMIC_ACQUIRE)) waits();
            return false;
        },
        250);
    if (!claimed) __atomic_store_n(writer, me, __ATOMIC_SEQ_CST);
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

// Signal-safe. One load or unload section; `started` (a test seam) runs once its first bytes are written.
void recordImage(TRMFile* file, bool added, const char* path, const char* uuidString, const TRMBinaryImageNode& node,
                 void (*started)() = nullptr) {
    TRMFileWriteSectionStart(file, added ? "load" : "unload");
    if (started) started();
    TRMFileWriteHashStart(file);
    // A raw path that is not plain text would break its line: such a path is written as null.
    const bool plain = path && *path && TRMFileIsPlainText(path);
    TRMFileWriteHashEntryString(file, "path", plain ? path : nullptr);
    recordDetails(file, uuidString, node);
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

void recordSlice(const TRMBinaryImageDetails& details, bool added, TableEntry entry) {
    if (!TRMContext.writable) return;
    const int32_t me = TRMCurrentThreadID();
    if (!claimFileForQueue(me)) return;
    // A crash path that came first wrote the load already.
    if (!(added && isRecorded(entry))) {
        bool opened = false;
        if (openIfNeeded(&opened)) {
            TRMFile* file = &TRMContext.writable->binaryImage.file;
            const bool failedBefore = file->writeFailed;
            recordImage(file, added, details.path.c_str(), details.uuidString, details.node,
                        __atomic_load_n(&TRMBinaryImageHooks.sectionStarted, __ATOMIC_ACQUIRE));
            if (added && !file->writeFailed) markRecorded(entry);
            // On the queue, not in a crash: said where it is seen, as the kit's own log lies on the same disk. Once,
            // as nothing more reaches the file while it stays open.
            if (file->writeFailed && !failedBefore) {
                base::log("[Tremor:Crash] Unable to write %s", TRMContext.readonly->binaryImage.path);
            }
            if (opened) TRMFileClose(file);
        } else {
            TRMSDKLog("%s: Error: unable to open binary image log file\n", "TRMBinaryImageRecordSlice");
        }
    }
    releaseFile(me);
}

// The crash-time pass over the loaded images: the record file, opened on the first image to add.
struct UnseenImages {
    TRMFile file;
    bool opened;
    bool failed;
    bool pastProgram;  // the loader lists the program first, without a name
};

// Signal-safe. The table's entry of a loaded image, index -1 when it has none.
TableEntry findInTable(const TRMBinaryImageNode& node) {
    const TRMBinaryImageNode* nodes = TRMContext.writable->binaryImage.nodes;
    for (int i = 0; i < TRMMaxBinaryImages; ++i) {
        // The extent too: an image unloaded since, with another loaded at its address, is not the same.
        if (__atomic_load_n(&nodes[i].baseAddress, __ATOMIC_SEQ_CST) == node.baseAddress &&
            __atomic_load_n(&nodes[i].textSize, __ATOMIC_SEQ_CST) == node.textSize) {
            return {i, __atomic_load_n(&nodes[i].load, __ATOMIC_SEQ_CST)};
        }
    }
    return {-1, 0};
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

// Signal-safe. Writes the images whose load is not in the record file: those loaded since the last scan, and
// those whose section the queue has not written yet.
int recordUnseenImage(dl_phdr_info* info, size_t, void* data) {
    auto* scan = static_cast<UnseenImages*>(data);
    const bool program = !scan->pastProgram;
    scan->pastProgram = true;
    const TRMBinaryImageNode node = nodeFor(info);
    if (!isTrackable(node)) return 0;
    const TableEntry entry = findInTable(node);
    if (isRecorded(entry) || !openForCrash(scan)) return 0;
    char uuidString[33] = {};
    char buildID[65] = {};
    fillBuildID(info, uuidString, buildID);
    char programPath[PATH_MAX] = {};
    const char* path = info->dlpi_name;
    if (program && (!path || !*path) && readExecutablePath(programPath) > 0) path = programPath;
    recordImage(&scan->file, true, path, uuidString, node);
    if (!scan->file.writeFailed) markRecorded(entry);
    return 0;
}

}  // namespace

TRMBinaryImageTestHooks TRMBinaryImageHooks{};

void TRMBinaryImageChanged(bool added, const TRMBinaryImageDetails& details) {
    const TableEntry entry = storeNode(added, details.node);
    crash::binaryImagesQueue()->async([details, added, entry] { recordSlice(details, added, entry); });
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
        const int32_t me = TRMCurrentThreadID();
        if (!TRMContext.writable || !claimFileForQueue(me)) return;
        if (!TRMUnlinkIfExists(path)) {
            TRMSDKLog("%s: Unable to reset the binary image log file %s\n", "TRMBinaryImageInit", strerror(errno));
        }
        bool opened = false;
        if (!openIfNeeded(&opened)) {
            TRMSDKLog("%s: Error: Unable to open the binary image log file during init\n", "TRMBinaryImageInit");
        }
        releaseFile(me);
    });
    TRMBinaryImageRescan();
    crash::binaryImagesQueue()->async([] {
        if (TRMContext.writable) TRMFileClose(&TRMContext.writable->binaryImage.file);
    });
}

void TRMBinaryImageRecordUnseenImages() {
    if (!TRMContext.readonly || !TRMContext.writable) return;
    const int32_t me = TRMCurrentThreadID();
    claimFileForCrash(me);
    UnseenImages scan{};
    dl_iterate_phdr(recordUnseenImage, &scan);
    if (scan.opened) TRMFileClose(&scan.file);
    releaseFile(me);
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
