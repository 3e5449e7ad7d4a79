/*
 * Keeps a dictionary of set values over registered ones and carries changes to a property-list
 * file. A setter updates memory under _mutex, records the key as changed and wakes a writer
 * thread, which waits briefly and calls synchronize(). That call snapshots the pending changes,
 * lays them over what the file holds now, writes the result and takes it back as the set values.
 * _writeMutex is taken before _mutex, and _mutex is not held during file work, so getters need not
 * wait for the disk. A change is pending while _generation differs from _written.
 */
#include "base/value/UserDefaults.h"

#include <chrono>
#include <optional>

#include "base/core/NotificationCenter.h"
#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/text/Log.h"
#include "base/value/DefaultsChanges.h"
#include "base/value/PropertyListSerialization.h"

namespace base {

namespace {

// How long the writer waits after a change for more changes to write with it.
constexpr auto coalesceDelay = std::chrono::milliseconds(100);

std::mutex standardMutex;
Ref<UserDefaults>* standardInstance = nullptr;  // Guarded by standardMutex

}  // namespace

Ref<UserDefaults> UserDefaults::standardUserDefaults() {
    std::lock_guard<std::mutex> guard(standardMutex);
    // After a reset the holder exists but is empty, so both cases build a new instance.
    if (!standardInstance || !*standardInstance) {
        std::string name = Bundle::mainBundle()->bundleIdentifier();
        if (name.empty()) name = "darir";
        Ref<UserDefaults> made = make<UserDefaults>(preferencesDirectory() / (name + ".plist"));
        if (standardInstance) {
            *standardInstance = std::move(made);
        } else {
            // Kept for the life of the process; never destroyed, so no exit-time ordering issue.
            standardInstance = new Ref<UserDefaults>(std::move(made));
            // Registered only in the branch that allocates the holder, so a reset followed by a
            // new instance does not add a second exit handler.
            std::atexit([] {
                std::lock_guard<std::mutex> g(standardMutex);
                // The holder is empty here if a reset was the last thing done to it.
                if (*standardInstance) (*standardInstance)->synchronize();
            });
        }
    }
    return *standardInstance;
}

void UserDefaults::resetStandardUserDefaults() {
    Ref<UserDefaults> old;
    {
        std::lock_guard<std::mutex> guard(standardMutex);
        // Swapped out under the lock but written after it is released, so the file work does not
        // hold up other callers of standardUserDefaults().
        if (standardInstance) old = std::exchange(*standardInstance, nullptr);
    }
    if (old) old->synchronize();
}

UserDefaults::UserDefaults(std::filesystem::path file) : _file(std::move(file)) { load(); }

UserDefaults::~UserDefaults() {
    {
        // Set under _mutex so the writer cannot miss it between testing its condition and going to
        // sleep. The lock is released before the join because the writer needs it to wake and
        // return.
        std::lock_guard<std::mutex> guard(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_writer.joinable()) _writer.join();
    // The writer returns on _stopping without writing, even in the middle of its delay, so what it
    // left pending is written here, once no other thread uses the members.
    synchronize();
}

// Runs only from the constructor, before any other thread can hold the object, so it takes no
// lock. Where it returns early _values stays empty and both counters stay 0, so nothing is written
// until a first change.
void UserDefaults::load() {
    if (!FileManager::fileExists(_file)) return;
    Error error;
    std::optional<Data> data = FileManager::readFile(_file, &error);
    if (!data) {
        // Not an empty store: it may hold every value set so far. It stays; changes wait in memory until it reads.
        checkedLog("UserDefaults: keeping the preferences file %s, which cannot be read: %s", _file.c_str(),
                   error.localizedDescription().c_str());
        return;
    }
    Value plist = PropertyListSerialization::propertyListWithData(*data, nullptr, &error);
    // Data that parses to something else, such as an array, leaves no parser error to log, so one
    // is made here. A null result keeps the error the parser gave.
    if (!plist.isNull() && !plist.isDictionary()) {
        error = Error::withDescription(std::string(SerializationErrorDomain), SerializationReadCorruptError,
                                      "the top level is not a dictionary");
    }
    if (!plist.isDictionary()) {
        checkedLog("UserDefaults: ignoring the corrupt preferences file %s: %s", _file.c_str(),
                   error.localizedDescription().c_str());
        return;
    }
    _values = plist.asDictionary();
}

void UserDefaults::registerDefaults(const Value& dictionary) {
    std::lock_guard<std::mutex> guard(_mutex);
    for (const auto& [key, value] : dictionary.asDictionary()) _registered.insert_or_assign(key, value);
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> guard(_mutex);
    if (auto it = _values.find(key); it != _values.end()) return it->second;
    if (auto it = _registered.find(key); it != _registered.end()) return it->second;
    return {};
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (v.isString() || v.isNumber()) return v.stringValue();
    return std::nullopt;
}

namespace {
// Keeps arrays, dictionaries, data and dates away from the numeric conversions; their getters then
// give 0 or false.
bool coercible(const Value& v) { return v.isNumber() || v.isString(); }
}  // namespace

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    return coercible(v) ? v.integerValue() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    return coercible(v) && v.boolValue();
}

float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }

double UserDefaults::doubleForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    return coercible(v) ? v.doubleValue() : 0;
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isDictionary() ? v : Value();
}

Value UserDefaults::arrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isArray() ? v : Value();
}

Value UserDefaults::dataForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isData() ? v : Value();
}

Value UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> guard(_mutex);
    // Starts from the registered values so that a set value with the same key replaces them.
    Value::Dictionary all = _registered;
    for (const auto& [key, value] : _values) all.insert_or_assign(key, value);
    return Value(std::move(all));
}

void UserDefaults::setObject(const Value& value, std::string_view key) {
    Error error;
    // Null means removal and skips the check. Other values are checked inside a one-entry
    // dictionary, the form in which they will stand in the file.
    if (!value.isNull() &&
        !PropertyListSerialization::propertyListIsValid(Value::dictionary({{std::string(key), value}}), &error)) {
        checkedLog("UserDefaults: refusing to store a value for the key \"%.*s\": %s", static_cast<int>(key.size()),
                   key.data(), error.localizedDescription().c_str());
        return;
    }
    bool changedHere = true;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (value.isNull()) {
            // Removed from the file too even when absent here: another launch may have set it since we read.
            changedHere = _values.erase(std::string(key)) > 0;
        } else {
            _values.insert_or_assign(std::string(key), value);
        }
        // Holds one entry per key, the latest, with null standing for a removal. Setting a key to
        // 1 and then 2 before a write leaves just 2 pending.
        _changed.insert_or_assign(std::string(key), value);
        ++_generation;
    }
    scheduleWrite();
    // Posted with _mutex released: it is not recursive, so an observer that read a value back
    // under it would deadlock. Setting an equal value again still posts.
    if (changedHere) notifyChange();
}

void UserDefaults::notifyChange() {
    NotificationCenter::defaultCenter()->postNotificationName(UserDefaultsDidChangeNotification, this);
}

void UserDefaults::scheduleWrite() {
    std::lock_guard<std::mutex> guard(_mutex);
    if (_stopping) return;
    // Tested and started under _mutex, so two threads making the first change together start one
    // writer.
    if (!_writer.joinable()) _writer = std::thread([this] { writerLoop(); });
    _wake.notify_all();
}

void UserDefaults::writerLoop() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || _generation != _written; });
        if (_stopping) return;
        // Let a burst of changes settle so that it costs one write.
        _wake.wait_for(lock, coalesceDelay, [this] { return _stopping; });
        if (_stopping) return;
        // Taken before unlocking, so a change that arrives during a failing write already differs
        // from it and the wait below ends at once.
        const std::uint64_t before = _generation;
        lock.unlock();
        const bool ok = synchronize();
        lock.lock();
        // A failed write waits for the next change (or synchronize) rather than retrying in a loop.
        if (!ok) {
            // After a failure _generation still differs from _written, so the wait at the top of
            // the loop would return immediately and the loop would spin.
            _wake.wait(lock, [this, before] { return _stopping || _generation != before; });
            if (_stopping) return;
        }
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> writing(_writeMutex);
    Value::Dictionary changes, values;
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // With nothing pending the file is not touched, so values written by another process are
        // not picked up by this call.
        if (_generation == _written) return true;
        changes = _changed;
        values = _values;
        // Copied in the same locked section as the changes, so the number describes exactly this
        // snapshot.
        generation = _generation;
    }
    Error error;
    if (!FileManager::createDirectory(_file.parent_path(), true, &error)) {
        checkedLog("UserDefaults: could not write %s: %s", _file.c_str(), error.localizedDescription().c_str());
        return false;
    }
    // Another process may have written since we read: our changes go over what is there now. A corrupt
    // file is replaced by what we hold; one that cannot be read is kept, and the changes stay pending.
    FolderLock lock(_file.parent_path());
    Error readError;
    std::optional<Value::Dictionary> merged = readDictionary(_file, &readError);
    if (readError) {
        checkedLog("UserDefaults: not writing over %s, which cannot be read: %s", _file.c_str(),
                   readError.localizedDescription().c_str());
        return false;
    }
    if (merged) {
        // With {kept: 1} in the file and {after: 5} pending, the result is {kept: 1, after: 5}.
        applyChanges(*merged, changes);
    } else {
        merged = std::move(values);
    }
    // Serialises a copy because merged itself is moved into _values once the write has succeeded.
    Data bytes = PropertyListSerialization::dataWithPropertyList(Value(*merged), PropertyListFormat::Binary, &error);
    const bool ok = !bytes.empty() && FileManager::writeAtomically(_file, bytes, &error);
    if (!ok) {
        checkedLog("UserDefaults: could not write %s: %s", _file.c_str(), error.localizedDescription().c_str());
        return false;
    }
    std::lock_guard<std::mutex> guard(_mutex);
    // What changed again while we wrote stays pending, over what the file now holds.
    forgetWrittenChanges(_changed, changes);
    // Brings in keys that others wrote, then puts newer local changes back on top. If x was 1 in
    // the snapshot and became 2 during the write, this sets x to 1 and the next line to 2.
    _values = std::move(*merged);
    applyChanges(_values, _changed);
    // Records the snapshot's generation, not the current one. If 5 was written and a change made
    // it 6 meanwhile, the two still differ and the writer goes round again.
    if (generation > _written) _written = generation;
    return true;
}

}  // namespace base
