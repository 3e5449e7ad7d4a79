/*
 * Works on plain dictionaries in which a null value stands for a removal until applyChanges
 * carries it out; nothing here locks, so callers sharing a dictionary between threads must guard
 * it.
 */
#include "base/value/DefaultsChanges.h"

#include <iterator>

#include "base/fs/FileManager.h"
#include "base/value/PropertyListSerialization.h"

namespace base {

std::optional<Value::Dictionary> readDictionary(const std::filesystem::path& file, Error* readError) {
    Error error;
    std::optional<Data> data = FileManager::readFile(file, &error);
    if (!data) {
        // Existence is checked only once the read has failed, so a missing file leaves readError
        // untouched.
        if (readError && FileManager::fileExists(file)) *readError = error;
        return std::nullopt;
    }
    Value plist = PropertyListSerialization::propertyListWithData(*data);
    if (!plist.isDictionary()) return std::nullopt;
    return plist.asDictionary();
}

void applyChanges(Value::Dictionary& values, const Value::Dictionary& changes) {
    for (const auto& [key, value] : changes) {
        if (value.isNull()) {
            values.erase(key);
        } else {
            values.insert_or_assign(key, value);
        }
    }
}

void forgetWrittenChanges(Value::Dictionary& pending, const Value::Dictionary& written) {
    for (auto it = pending.begin(); it != pending.end();) {
        auto writtenChange = written.find(it->first);
        // With pending {a:1, b:3} and written {a:1, b:2}, a is dropped and b stays. Erasing yields
        // the next iterator, so the loop must not advance again.
        it = writtenChange != written.end() && writtenChange->second == it->second ? pending.erase(it) : std::next(it);
    }
}

}  // namespace base
