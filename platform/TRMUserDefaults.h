// The platform's own persistent key-value store: an XML property list "TRMUserDefaults.plist" in
// Application Support/com.tremor. Any thread: memory on the access queue, files on the io queue.
// The shared instance lives for the process; tests may make their own over another directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/fs/FolderLock.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/UserDefaults.h"
#include "base/value/Value.h"

class TRMUserDefaults : public base::Object {
public:
    [[nodiscard]] static TRMUserDefaults* standardUserDefaults();
    // Forgets the shared instance so that the next standardUserDefaults() reads the (possibly moved)
    // home again, and points migration back at the system's defaults. For tests.
    static void resetStandardUserDefaultsForTesting();

    // A store whose file lies in `directory` (created when first written); `systemDefaults` is where
    // older values are migrated from (null: the system's standard defaults).
    explicit TRMUserDefaults(std::filesystem::path directory, base::Ref<base::UserDefaults> systemDefaults = nullptr);

    [[nodiscard]] base::Value objectForKey(std::string_view key) const;
    // The value when it is a string.
    [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;
    // The value's boolValue when it is a number, else false.
    [[nodiscard]] bool boolForKey(std::string_view key) const;
    // A null value removes the key. Setters change memory only; synchronize() writes. A value the file
    // cannot hold (see PropertyListSerialization) is refused with a log line, keeping the key as it was,
    // and the call answers false.
    bool setObject(const base::Value& value, std::string_view key);
    void setString(const std::string& value, std::string_view key) { setObject(base::Value(value), key); }
    void setBool(bool value, std::string_view key) { setObject(base::Value(value), key); }
    void removeObjectForKey(std::string_view key) { setObject(base::Value(), key); }
    void removeAllObjects();
    [[nodiscard]] base::Value dictionaryRepresentation() const;

    // Writes the contents to the file now, atomically; false (and a log line) on failure. Another copy of the game
    // started with the same home may share the file: under the folder's lock, the keys changed (or removed) here
    // since the last write go over what the file holds then, so neither copy loses the other's keys (after
    // removeAllObjects, they replace it). Calls may race from any threads: a copy older than one already written
    // is not written over it.
    bool synchronize();
    // The non-empty string held for key, else the one the file holds now (another copy of the game starting at the
    // same time may have made it), else make()'s, written at once; made says whether it was made here. Under the
    // folder's lock, so that copies starting together agree on one value.
    std::string stringForKeyMadeOnce(std::string_view key, const std::function<std::string()>& make, bool* made);
    // Runs inside synchronize() between copying the contents and writing them (null: nothing). Set it before
    // the store is shared. For tests.
    void setWillWriteForTesting(std::function<void()> hook) { _willWriteForTesting = std::move(hook); }

    // Copies these keys from the system's defaults; when one was copied, writes and, once written, removes them there.
    void migrateFromNSUserDefaults(const std::vector<std::string>& keys);
    // The stored value, else one moved here from the system's defaults (left there too when it cannot be
    // written), else null.
    base::Value objectForKeyByMigratingFromNSUserDefaults(std::string_view key);

    [[nodiscard]] const std::filesystem::path& directoryURL() const { return _directory; }
    [[nodiscard]] const std::filesystem::path& fileURL() const { return _file; }

private:
    base::Value::Dictionary loadDefaults();
    // The folder's lock, made first when missing.
    [[nodiscard]] base::FolderLock lockDirectory() const;
    bool writeFile(base::Value::Dictionary contents) const;
    [[nodiscard]] base::Ref<base::UserDefaults> systemDefaults() const;

    const std::filesystem::path _directory;
    const std::filesystem::path _file;
    const base::Ref<base::UserDefaults> _systemDefaults;
    base::Ref<base::DispatchQueue> _serialDictionaryQueue;  // "com.tremor.TRMUserDefaults.access"
    base::Ref<base::DispatchQueue> _synchronizationQueue;   // "com.tremor.TRMUserDefaults.io"
    base::Value::Dictionary _dataDictionary;                // only on the access queue
    base::Value::Dictionary _changed;   // keys set (null: removed) since their last write; only on the access queue
    std::uint64_t _clearedAt = 0;       // the change that removed every key, until written; only on the access queue
    std::uint64_t _cleanedChangeCount = 0;  // the newest write _changed was cleaned after; only on the access queue
    std::uint64_t _changeCount = 0;                         // changes to _dataDictionary; only on the access queue
    std::uint64_t _writtenChangeCount = 0;                  // the newest copy on disk; only on the io queue
    std::function<void()> _willWriteForTesting;
};
