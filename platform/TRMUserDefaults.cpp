#include "platform/TRMUserDefaults.h"

#include <mutex>
#include <optional>

#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/text/Log.h"
#include "base/value/DefaultsChanges.h"
#include "base/value/PropertyListSerialization.h"

namespace {

std::mutex sharedMutex;
base::Ref<TRMUserDefaults>& sharedInstance() {  // Guarded by sharedMutex.
    static auto& value = *new base::Ref<TRMUserDefaults>;
    return value;
}

}  // namespace

TRMUserDefaults* TRMUserDefaults::standardUserDefaults() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance())
        sharedInstance() = base::make<TRMUserDefaults>(base::applicationSupportDirectory() / "com.tremor");
    return sharedInstance().get();
}

void TRMUserDefaults::resetStandardUserDefaultsForTesting() {
    std::lock_guard lock(sharedMutex);
    sharedInstance() = nullptr;
}

TRMUserDefaults::TRMUserDefaults(std::filesystem::path directory, base::Ref<base::UserDefaults> systemDefaults)
    : _directory(std::move(directory)),
      _file(_directory / "TRMUserDefaults.plist"),
      _systemDefaults(std::move(systemDefaults)),
      _serialDictionaryQueue(base::DispatchQueue::create("com.tremor.TRMUserDefaults.access")),
      _synchronizationQueue(base::DispatchQueue::create("com.tremor.TRMUserDefaults.io")) {
    _serialDictionaryQueue->sync([this] { _dataDictionary = loadDefaults(); });
}

base::Ref<base::UserDefaults> TRMUserDefaults::systemDefaults() const {
    return _systemDefaults ? _systemDefaults : base::UserDefaults::standardUserDefaults();
}

base::Value::Dictionary TRMUserDefaults::loadDefaults() {
    base::Value::Dictionary loaded;
    _synchronizationQueue->sync([&] {
        // A write killed before its rename left its temporary file. Nothing of ours writes yet, but another copy of
        // the game started with the same home may: a temporary changed lately may be its save in progress.
        base::FileManager::removeAbandonedTemporaryFiles(_file, base::FileManager::abandonedTemporaryAge);
        bool isDirectory = false;
        if (!base::FileManager::fileExists(_file, &isDirectory)) return;
        if (isDirectory) {
            base::checkedLog("[Loom:UserDefaults] found directory where file expected. Removing conflicting directory");
            base::Error error;
            if (!base::FileManager::removeItem(_file, &error))
                base::checkedLog("[Loom:UserDefaults] error removing conflicting directory: {error = %s}",
                                     error.description().c_str());
            return;
        }
        std::optional<base::Value::Dictionary> stored = base::readDictionary(_file);
        if (!stored) {
            base::checkedLog("[Loom:UserDefaults] failed to read existing UserDefaults file");
            return;
        }
        loaded = std::move(*stored);
    });
    return loaded;
}

base::Value TRMUserDefaults::objectForKey(std::string_view key) const {
    base::Value result;
    _serialDictionaryQueue->sync([&] {
        auto it = _dataDictionary.find(std::string(key));
        if (it != _dataDictionary.end()) result = it->second;
    });
    return result;
}

std::optional<std::string> TRMUserDefaults::stringForKey(std::string_view key) const {
    base::Value v = objectForKey(key);
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

bool TRMUserDefaults::boolForKey(std::string_view key) const {
    base::Value v = objectForKey(key);
    return v.isNumber() && v.boolValue();
}

bool TRMUserDefaults::setObject(const base::Value& value, std::string_view key) {
    // One value the file cannot hold would make every later synchronize fail, and so lose every key.
    base::Error error;
    if (!value.isNull() &&
        !base::PropertyListSerialization::propertyListIsValid(base::Value::dictionary({{std::string(key), value}}),
                                                              &error, base::PropertyListFormat::XML)) {
        base::checkedLog("[Loom:UserDefaults] refused a value that cannot be stored for key %s: %s",
                         std::string(key).c_str(), error.description().c_str());
        return false;
    }
    _serialDictionaryQueue->sync([&] {
        if (value.isNull())
            _dataDictionary.erase(std::string(key));
        else
            _dataDictionary[std::string(key)] = value;
        _changed[std::string(key)] = value;
        ++_changeCount;
    });
    return true;
}

void TRMUserDefaults::removeAllObjects() {
    _serialDictionaryQueue->sync([&] {
        _dataDictionary.clear();
        _changed.clear();
        _clearedAt = ++_changeCount;
    });
}

base::Value TRMUserDefaults::dictionaryRepresentation() const {
    base::Value::Dictionary copy;
    bool clearPending = false;
    _serialDictionaryQueue->sync([&] {
        copy = _dataDictionary;
        clearPending = _clearedAt != 0;
    });
    return base::Value(std::move(copy));
}

bool TRMUserDefaults::synchronize() {
    // Copied first so that the two queues are never held together. Another save may take its copy later
    // and still reach the io queue first: the count of changes in each copy keeps the older one off the disk.
    base::Value::Dictionary copy, changes;
    std::uint64_t changeCount = 0;
    bool cleared = false;
    _serialDictionaryQueue->sync([&] {
        copy = _dataDictionary;
        changes = _changed;
        cleared = _clearedAt != 0;
        changeCount = _changeCount;
    });
    if (_willWriteForTesting) _willWriteForTesting();
    bool written = false, writtenHere = false;
    _synchronizationQueue->sync([&] {
        if (_writtenChangeCount > changeCount) {
            written = true;  // the file already holds these changes and newer ones
            return;
        }
        // Another copy of the game may have written since this one read the file: only the keys changed here go
        // over what it holds now. A file that cannot be read is replaced by what this copy holds.
        const base::FolderLock lock = lockDirectory();
        std::optional<base::Value::Dictionary> stored = cleared ? base::Value::Dictionary() : base::readDictionary(_file);
        if (stored) base::applyChanges(*stored, changes);
        if (!writeFile(stored ? std::move(*stored) : std::move(copy))) return;
        _writtenChangeCount = changeCount;
        written = writtenHere = true;
    });
    if (!writtenHere) return written;
    _serialDictionaryQueue->sync([&] {
        // A newer write has cleaned up already (its copy holds these changes too).
        if (changeCount <= _cleanedChangeCount) return;
        _cleanedChangeCount = changeCount;
        // What changed again meanwhile is still to be written.
        base::forgetWrittenChanges(_changed, changes);
        if (_clearedAt <= changeCount) _clearedAt = 0;
    });
    return true;
}

base::FolderLock TRMUserDefaults::lockDirectory() const {
    base::Error error;
    if (!base::FileManager::fileExists(_directory) && !base::FileManager::createDirectory(_directory, true, &error))
        base::checkedLog("[Loom:UserDefaults] failed to create directory with error:%s", error.description().c_str());
    return base::FolderLock(_directory);
}

bool TRMUserDefaults::writeFile(base::Value::Dictionary contents) const {
    base::Error error;
    base::Data bytes = base::PropertyListSerialization::dataWithPropertyList(base::Value(std::move(contents)),
                                                                          base::PropertyListFormat::XML, &error);
    if (bytes.empty() || !base::FileManager::writeAtomically(_file, bytes, &error)) {
        base::checkedLog("[Loom:UserDefaults] Unable to open file for writing at path %s", _file.c_str());
        return false;
    }
    // File protection classes do not exist here: nothing to set.
    return true;
}

std::string TRMUserDefaults::stringForKeyMadeOnce(std::string_view key, const std::function<std::string()>& make,
                                                  bool* made) {
    if (made) *made = false;
    if (std::optional<std::string> held = stringForKey(key); held && !held->empty()) return *held;
    base::Value::Dictionary copy;
    bool clearPending = false;
    _serialDictionaryQueue->sync([&] {
        copy = _dataDictionary;
        clearPending = _clearedAt != 0;
    });
    std::string value;
    _synchronizationQueue->sync([&] {
        // Another copy of the game starting at the same time may have made it since this one read the file.
        const base::FolderLock lock = lockDirectory();
        std::optional<base::Value::Dictionary> stored = base::readDictionary(_file);
        if (stored) {
            const auto found = stored->find(std::string(key));
            if (found != stored->end() && found->second.isString() && !found->second.asString().empty()) {
                value = found->second.asString();
                return;
            }
        }
        value = make();
        if (made) *made = true;
        base::Value::Dictionary contents = stored ? std::move(*stored) : std::move(copy);
        contents[std::string(key)] = base::Value(value);
        writeFile(std::move(contents));  // a failed write keeps the value for this launch, as a failed save would
    });
    // Written already: not a change still to write, unless a removal of every key still to write would take it
    // off the file again, or was to write when this began (a save on another thread may have written it meanwhile,
    // after the value; writing the value once more costs nothing).
    _serialDictionaryQueue->sync([&] {
        _dataDictionary[std::string(key)] = base::Value(value);
        if (_clearedAt == 0 && !clearPending) return;
        _changed[std::string(key)] = base::Value(value);
        ++_changeCount;
    });
    return value;
}

base::Value TRMUserDefaults::objectForKeyByMigratingFromNSUserDefaults(std::string_view key) {
    if (key.empty()) return {};
    base::Value stored = objectForKey(key);
    if (!stored.isNull()) return stored;
    auto system = systemDefaults();
    base::Value old = system->objectForKey(key);
    if (old.isNull()) return {};
    // The system's copy goes only once ours is on disk: otherwise the next launch would find it nowhere.
    if (!setObject(old, key) || !synchronize()) return old;
    system->removeObjectForKey(key);
    system->synchronize();
    return old;
}

void TRMUserDefaults::migrateFromNSUserDefaults(const std::vector<std::string>& keys) {
    auto system = systemDefaults();
    std::vector<std::string> moved;
    for (const auto& key : keys) {
        base::Value old = system->objectForKey(key);
        if (old.isNull()) continue;
        if (setObject(old, key)) moved.push_back(key);  // a refused value stays only there
    }
    if (moved.empty() || !synchronize()) return;
    for (const auto& key : moved) system->removeObjectForKey(key);
    system->synchronize();
}
