// Small settings that survive launches: a persisted dictionary over volatile registered defaults.
// Any thread. The standard instance lives for the process; its file is
// Library/Preferences/<bundle identifier>.plist (binary), written atomically.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

namespace base {

// Posted on the default notification centre, with the defaults as object, after a value is set or
// removed (on the thread that changed it, outside the lock).
inline constexpr const char* UserDefaultsDidChangeNotification = "UserDefaultsDidChangeNotification";

class UserDefaults : public Object {
public:
    // The shared instance over the current home's preferences file, made on first use.
    [[nodiscard]] static Ref<UserDefaults> standardUserDefaults();
    // Writes pending changes of the shared instance and forgets it, so the next standardUserDefaults()
    // reads again from the (possibly moved) home. For tests.
    static void resetStandardUserDefaults();

    // Defaults over the given property-list file; it is read now. A missing file is an empty store; a
    // corrupt one is logged once and treated as empty (it is replaced at the next write). One that stands
    // there but cannot be read is logged and kept: the defaults work in memory, and no write goes over it.
    explicit UserDefaults(std::filesystem::path file);
    // Writes pending changes.
    ~UserDefaults() override;

    // Merges the entries of a dictionary into the registered defaults: seen when nothing is set for a
    // key, never written to disk.
    void registerDefaults(const Value& dictionary);

    // The set value, else the registered one, else null.
    [[nodiscard]] Value objectForKey(std::string_view key) const;
    // A string, or a number's stringValue; nothing otherwise.
    [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers and strings coerced as Value does; 0 / false otherwise.
    [[nodiscard]] std::int64_t integerForKey(std::string_view key) const;
    [[nodiscard]] bool boolForKey(std::string_view key) const;
    [[nodiscard]] float floatForKey(std::string_view key) const;
    [[nodiscard]] double doubleForKey(std::string_view key) const;
    // The value when it is of that kind, else null.
    [[nodiscard]] Value dictionaryForKey(std::string_view key) const;
    [[nodiscard]] Value arrayForKey(std::string_view key) const;
    [[nodiscard]] Value dataForKey(std::string_view key) const;
    // Everything set, over everything registered.
    [[nodiscard]] Value dictionaryRepresentation() const;

    // A null value removes the key. A value a property list cannot hold (an object, a null inside a
    // collection, an integer above INT64_MAX) is refused with a log line and changes nothing.
    void setObject(const Value& value, std::string_view key);
    void setInteger(std::int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setFloat(float value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void removeObjectForKey(std::string_view key) { setObject(Value(), key); }

    // Writes pending changes now. Changes are otherwise written shortly after they are made, on a
    // writer thread, and when the defaults are destroyed. False (and a log line) when the write fails or
    // the file stands there but cannot be read; the changes stay pending. Another process may share the file (a second launch): each write
    // puts only the keys changed here over what the file holds then, under a lock on its folder,
    // and reads the rest back from it.
    bool synchronize();

    [[nodiscard]] const std::filesystem::path& file() const noexcept { return _file; }

private:
    void load();
    void scheduleWrite();
    void writerLoop();
    void notifyChange();

    const std::filesystem::path _file;

    mutable std::mutex _mutex;
    Value::Dictionary _values;      // Guarded by _mutex
    Value::Dictionary _registered;  // Guarded by _mutex
    Value::Dictionary _changed;     // Guarded by _mutex; keys changed since the last write, null when removed
    std::uint64_t _generation = 0;  // Guarded by _mutex; counts changes
    std::uint64_t _written = 0;     // Guarded by _mutex; the generation on disk

    // Serialises file writes (the writer thread and synchronize()).
    std::mutex _writeMutex;

    std::condition_variable _wake;
    bool _stopping = false;  // Guarded by _mutex
    std::thread _writer;     // started with the first change
};

}  // namespace base
