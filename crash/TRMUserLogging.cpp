#include "crash/TRMUserLogging.h"

#include <execinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text/Hex.h"
#include "base/text/Log.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"

namespace {

// The text a value stands for: a string as it is, anything else as it describes itself.
std::optional<std::string> valueText(const base::Value& value) {
    if (value.isNull()) return std::nullopt;
    if (value.isString()) return value.asString();
    return value.description();
}

// The text as the compacted file holds it: a byte outside a UTF-8 character is '_' there, so that a key
// written again later folds into the same entry. A damaged file may hold a zero byte, where the mending
// of a C string stops: the text after each one is mended too.
std::optional<std::string> fromHex(const base::Value& value) {
    if (!value.isString()) return std::nullopt;
    const auto bytes = base::hexDecode(value.asString());
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    for (size_t at = 0; at < text.size(); at += strlen(text.c_str() + at) + 1) TRMFileMakeUTF8(text.data() + at);
    return text;
}

void writeCompactedEntry(TRMFile* file, const std::string& key, const std::string& value) {
    TRMFileWriteSectionStart(file, "kv");
    TRMFileWriteHashStart(file);
    TRMFileWriteHashEntryEscapedString(file, "key", key);
    TRMFileWriteHashEntryEscapedString(file, "value", value);
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

// A hidden name beside the file at `path`, ending in `suffix`.
std::string hiddenBeside(const char* path, const char* suffix) {
    const std::filesystem::path file(path);
    return (file.parent_path() / ("." + file.filename().string() + suffix)).string();
}

// Moves the directory at `path` aside under a hidden name. One moved there before keeps it: this one gets a
// name of its own, as a taken name would fail this rename, and the compaction with it, for good.
bool moveAside(const char* path) {
    const std::string aside = hiddenBeside(path, ".displaced");
    if (rename(path, aside.c_str()) == 0) return true;
    std::string unique = aside + "-XXXXXX";
    if (!mkdtemp(unique.data())) return false;
    if (rename(path, unique.c_str()) == 0) return true;
    const int error = errno;
    rmdir(unique.c_str());
    errno = error;
    return false;
}

base::Value readKV(const char* path) {
    return TRMFileReadSections(path, true, [](const base::Value& section) {
        return section.contains("kv") ? section["kv"] : base::Value();
    });
}

// Whether a read that gave nothing kept its file for a later one (no descriptor left): the reader removes every
// other regular file it cannot read, and what is no regular file (a directory it could not remove) holds no keys.
bool unreadButPresent(const base::Value& read, const char* path) {
    struct stat st{};
    return read.isNull() && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void writeDescriptionPairs(TRMFile* file, const char* key, const base::Value& dictionary) {
    if (!dictionary.isDictionary() || dictionary.empty()) return;
    TRMFileWriteHashKey(file, key);
    TRMFileWriteArrayStart(file);
    for (const std::string& name : dictionary.keys()) {
        const auto text = valueText(dictionary[name]);
        if (!text) continue;
        TRMFileWriteArrayStart(file);
        TRMFileWriteArrayEntryHexEncodedString(file, name.c_str());
        TRMFileWriteArrayEntryHexEncodedString(file, text->c_str());
        TRMFileWriteArrayEnd(file);
    }
    TRMFileWriteArrayEnd(file);
}

}  // namespace

void TRMUserLoggingInitializeStorage(TRMLoggingReadOnlyContext* storage, TRMLoggingWritableContext* counters) {
    counters->userKVCount = 0;
    counters->internalKVCount = 0;
    counters->errorsCount = 0;
    counters->activeLogPath = storage->logStorage.aPath;
    counters->activeErrorPath = storage->errorStorage.aPath;
    counters->activeCustomExceptionPath = storage->customExceptionStorage.aPath;
}

void TRMUserLoggingRecordUserKeyValue(const std::string& key, const base::Value& value) {
    if (!TRMContextIsInitialized()) return;
    TRMUserLoggingRecordKeyValue(key, value, &TRMContext.readonly->logging.userKVStorage,
                                 &TRMContext.writable->logging.userKVCount);
}

void TRMUserLoggingRecordInternalKeyValue(const std::string& key, const base::Value& value) {
    if (!TRMContextIsInitialized()) return;
    TRMUserLoggingRecordKeyValue(key, value, &TRMContext.readonly->logging.internalKVStorage,
                                 &TRMContext.writable->logging.internalKVCount);
}

void TRMUserLoggingRecordKeyValue(const std::string& key, const base::Value& value,
                                  const TRMUserLoggingKVStorage* storage, uint32_t* counter) {
    if (!TRMContextIsInitialized()) return;
    const std::optional<std::string> text = valueText(value);
    // Beyond this, some writes of such a value would make the key file too large to be read back, and every
    // key in it would be lost.
    if (key.size() > TRMMaxRecordTextBytes || (text && text->size() > TRMMaxRecordTextBytes)) {
        base::log("[Tremor:Crash] A custom key or value longer than %zu bytes is not recorded (key begins \"%.40s\")",
                  TRMMaxRecordTextBytes, key.c_str());
        return;
    }
    crash::loggingQueue()->sync([&] {
        TRMUserLoggingWriteKeyValue(key.c_str(), text ? text->c_str() : nullptr, storage, counter);
    });
}

void TRMUserLoggingWriteInternalKeyValue(const char* key, const char* value) {
    if (!TRMContextIsInitialized()) return;
    TRMUserLoggingWriteKeyValue(key, value, &TRMContext.readonly->logging.internalKVStorage,
                                &TRMContext.writable->logging.internalKVCount);
}

void TRMUserLoggingWriteKeyValue(const char* key, const char* value, const TRMUserLoggingKVStorage* storage,
                                 uint32_t* counter) {
    if (!storage || !counter || !key) {
        TRMSDKLog("%s: Bad parameters\n", "TRMUserLoggingWriteKeyValue");
        return;
    }
    TRMFile file;
    if (!TRMFileInit(&file, storage->incrementalPath, false)) {
        TRMSDKLog("%s: Unable to open k-v file\n", "TRMUserLoggingWriteKeyValue");
        return;
    }
    TRMFileEndUnfinishedLine(&file);
    TRMFileWriteSectionStart(&file, "kv");
    TRMFileWriteHashStart(&file);
    TRMFileWriteHashEntryHexEncodedString(&file, "key", key);
    TRMFileWriteHashEntryHexEncodedString(&file, "value", value);
    TRMFileWriteHashEnd(&file);
    TRMFileWriteSectionEnd(&file);
    if (!TRMFileClose(&file)) base::log("[Tremor:Crash] Unable to write a key to %s", storage->incrementalPath);
    *counter += 1;
    if (*counter >= storage->compactionThreshold) {
        *counter = 0;
        // The block owns copies: the storage may belong to a report object that is gone by then.
        crash::loggingQueue()->async([incremental = std::string(storage->incrementalPath),
                                      compacted = std::string(storage->compactedPath), copy = *storage]() mutable {
            copy.incrementalPath = incremental.c_str();
            copy.compactedPath = compacted.c_str();
            TRMUserLoggingCompactKVEntries(&copy);
        });
    }
}

void TRMUserLoggingCompactKVEntries(const TRMUserLoggingKVStorage* storage) {
    static const char* const fn = "TRMUserLoggingCompactKVEntries";
    if (!TRMIsValidAddress(storage)) {
        TRMSDKLog("%s: Error: storage invalid\n", fn);
        return;
    }
    // Keys in the order they were first set (a removed key set again counts as new); the oldest go first when there
    // are too many. A removed key's entry stays as a gap. The index finds a key at once: an incremental file left to
    // grow by failed compactions holds many keys, and a search of the list for each one took time quadratic in them.
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    std::unordered_map<std::string, size_t> index;
    auto set = [&](const std::string& key, const std::optional<std::string>& value) {
        const auto found = index.find(key);
        if (found == index.end()) {
            if (!value) return;
            index.emplace(key, entries.size());
            entries.emplace_back(key, value);
        } else if (value) {
            entries[found->second].second = value;
        } else {
            entries[found->second].second.reset();
            index.erase(found);
        }
    };
    const base::Value compacted = readKV(storage->compactedPath);
    const base::Value incremental = readKV(storage->incrementalPath);
    // A key file that is there but could not be read now (no descriptor left) waits for a later compaction: folding
    // the other one alone would replace or remove its keys.
    if (unreadButPresent(compacted, storage->compactedPath) || unreadButPresent(incremental, storage->incrementalPath)) {
        TRMSDKLog("%s: Error: Unable to read the k-v files, compaction postponed\n", fn);
        return;
    }
    for (size_t i = 0; i < compacted.size(); ++i) {
        if (compacted[i]["key"].isString() && compacted[i]["value"].isString()) {
            set(compacted[i]["key"].asString(), compacted[i]["value"].asString());
        }
    }
    for (size_t i = 0; i < incremental.size(); ++i) {
        const auto key = fromHex(incremental[i]["key"]);
        if (key) set(*key, fromHex(incremental[i]["value"]));
    }

    size_t oldestToDrop = index.size() > storage->maxCount ? index.size() - storage->maxCount : 0;
    if (oldestToDrop > 0) {
        TRMSDKLog("%s: Truncating KV set, which is above max %d\n", fn, static_cast<int>(storage->maxCount));
    }
    // Written beside the old file and renamed over it, so a failure keeps the keys it held. Hidden: a launch
    // killed mid-way leaves it behind, and a report carries only the visible files of its directory.
    const std::string temporary = hiddenBeside(storage->compactedPath, ".tmp");
    unlink(temporary.c_str());
    TRMFile file;
    if (!TRMFileInitWithPathMode(&file, temporary.c_str(), false, true)) {
        TRMSDKLog("%s: Error: Unable to open compacted k-v file\n", fn);
        return;
    }
    for (const auto& [key, value] : entries) {
        if (!value) continue;
        if (oldestToDrop > 0) {
            --oldestToDrop;
            continue;
        }
        writeCompactedEntry(&file, key, *value);
    }
    // Nothing of ours makes a directory in the compacted file's place, but one there fails every rename while the
    // incremental file grows towards the reader's bound, past which every key is lost. An empty one holds nothing and
    // goes; one with content moves aside under a hidden name (a report carries only its visible files) and stays
    // there with its report.
    struct stat st{};
    if (lstat(storage->compactedPath, &st) == 0 && S_ISDIR(st.st_mode) && rmdir(storage->compactedPath) != 0 &&
        !moveAside(storage->compactedPath)) {
        TRMSDKLog("%s: Error: Unable to move a directory out of the compacted KV store's place %s\n", fn,
                  strerror(errno));
    }
    if (!TRMFileClose(&file) || rename(temporary.c_str(), storage->compactedPath) != 0) {
        TRMSDKLog("%s: Error: Unable to remove compacted KV store before compaction %s\n", fn, strerror(errno));
        unlink(temporary.c_str());
        return;
    }
    if (!TRMUnlinkIfExists(storage->incrementalPath)) {
        TRMSDKLog("%s: Error: Unable to remove incremental KV store after compaction %s\n", fn, strerror(errno));
    }
}

void TRMUserLoggingRecordError(const base::Error& error, const base::Value& additionalUserInfo) {
    if (!TRMContextIsInitialized()) return;
    void* frames[128];
    const int count = backtrace(frames, 128);
    const time_t now = time(nullptr);
    TRMUserLoggingWriteAndCheckABFiles(
        &TRMContext.readonly->logging.errorStorage, &TRMContext.writable->logging.activeErrorPath, [&](TRMFile* file) {
            TRMFileWriteSectionStart(file, "error");
            TRMFileWriteHashStart(file);
            TRMFileWriteHashEntryHexEncodedString(file, "domain", error.domain().c_str());
            TRMFileWriteHashEntryInt64(file, "code", error.code());
            TRMFileWriteHashEntryUint64(file, "time", static_cast<uint64_t>(now));
            TRMFileWriteHashKey(file, "stacktrace");
            TRMFileWriteArrayStart(file);
            for (int i = 0; i < count; ++i) TRMFileWriteArrayEntryUint64(file, reinterpret_cast<uint64_t>(frames[i]));
            TRMFileWriteArrayEnd(file);
            writeDescriptionPairs(file, "info", error.userInfo());
            writeDescriptionPairs(file, "extra_info", additionalUserInfo);
            TRMFileWriteHashEnd(file);
            TRMFileWriteSectionEnd(file);
        });
}

void TRMUserLoggingWriteAndCheckABFiles(const TRMUserLoggingABStorage* storage, const char** activePath,
                                        const std::function<void(TRMFile*)>& block) {
    if (!storage || !activePath || !block) return;
    if ((storage->restrictBySize ? storage->maxBytes : storage->maxEntries) == 0) return;
    crash::loggingQueue()->sync([&] {
        // Read on the logging queue only: a swap running there changes it.
        if (!*activePath) return;
        TRMFile file;
        if (!TRMFileInit(&file, *activePath, false)) {
            TRMSDKLog("%s: Unable to open log file\n", "TRMUserLoggingWriteAndCheckABFiles");
            return;
        }
        TRMFileEndUnfinishedLine(&file);
        block(&file);
        uint64_t size = 0;
        if (!TRMFileCloseWithOffset(&file, &size)) base::log("[Tremor:Crash] Unable to write a record to %s", *activePath);
        if (!storage->restrictBySize && storage->entryCount) *storage->entryCount += 1;
        crash::loggingQueue()->async([storage, activePath, size] {
            TRMUserLoggingCheckAndSwapABFiles(storage, activePath, size);
        });
    });
}

void TRMUserLoggingCheckAndSwapABFiles(const TRMUserLoggingABStorage* storage, const char** activePath,
                                       uint64_t fileSize) {
    bool rotate = false;
    if (storage->restrictBySize) {
        rotate = fileSize > storage->maxBytes;
    } else if (!storage->entryCount) {
        TRMSDKLog("%s: Error: storage has invalid pointer, but is restricted by entry count\n",
                  "TRMUserLoggingCheckAndSwapABFiles");
        return;
    } else if (*storage->entryCount >= storage->maxEntries) {
        rotate = true;
        *storage->entryCount = 0;
    }
    if (!rotate) return;
    const char* other = *activePath == storage->aPath ? storage->bPath : storage->aPath;
    TRMUnlinkIfExists(other);
    *activePath = other;
}
