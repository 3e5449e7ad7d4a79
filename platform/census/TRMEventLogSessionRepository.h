// The on-disk event store: <root>/v1/{ACTIVE,PACKAGED}/<ms>_<session>/<ms>_<fragment>[.prep]/{0,1,2}.log[.zip].
// No lock: the controller calls it from its maintenance and priority queues. Owned by the controller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/value/Error.h"

class TRMEventLogSessionRepository : public base::Object {
public:
    using Path = std::filesystem::path;
    static constexpr const char* kActive = "ACTIVE";
    static constexpr const char* kPackaged = "PACKAGED";

    explicit TRMEventLogSessionRepository(Path rootDirectoryURL) : _rootDirectoryURL(std::move(rootDirectoryURL)) {}

    // Naming.
    [[nodiscard]] static std::optional<std::string> activeEventLogFileNameForPriority(long priority);
    // 0, 1 or 2 for "N.log" and its packaged "N.log.zip"; -1 otherwise.
    [[nodiscard]] static long priorityForEventLogFileWithName(const std::string& name);
    // "%llu_%@"; empty when the identifier could leave its directory (contains "/" or is "." or "..").
    [[nodiscard]] static std::string sessionDirectoryNameWithIdentifier(const std::string& identifier, uint64_t timestamp);
    [[nodiscard]] static std::string sessionFragmentDirectoryNameWithIdentifier(const std::string& identifier,
                                                                                uint64_t timestamp) {
        return sessionDirectoryNameWithIdentifier(identifier, timestamp);
    }
    [[nodiscard]] static Path prepDirectoryForDirectoryURL(const Path& url);
    [[nodiscard]] static bool isPrepDirectoryURL(const Path& url);
    [[nodiscard]] static std::string versionDirectoryName() { return "v1"; }

    // Directories, created on demand; an empty path with the error on failure.
    Path statesDirectoryURL(base::Error* error = nullptr);
    Path stateDirectoryURLForStateName(const std::string& state, base::Error* error = nullptr);
    Path sessionDirectoryURLForStateName(const std::string& state, const std::string& sessionIdentifier,
                                         uint64_t sessionTimestamp, base::Error* error = nullptr);
    Path sessionFragmentDirectoryURLForStateName(const std::string& state, const std::string& sessionIdentifier,
                                                 uint64_t sessionTimestamp, const std::string& fragmentIdentifier,
                                                 uint64_t fragmentTimestamp, base::Error* error = nullptr);
    // The fragment directory is created; the file is not.
    Path eventLogFileURLForStateName(const std::string& state, const std::string& sessionIdentifier,
                                     uint64_t sessionTimestamp, const std::string& fragmentIdentifier,
                                     uint64_t fragmentTimestamp, long priority, base::Error* error = nullptr);
    // state/<session>/<fragment>.prep for the last two components of the given fragment directory.
    Path prepSessionFragmentDirectoryURLForStateName(const std::string& state, const Path& fragmentDirectory,
                                                     base::Error* error = nullptr);
    Path removePrepStatusFromSessionFragmentDirectoryURL(const Path& url, base::Error* error = nullptr);

    // Listing (hidden entries skipped); nothing with the error on failure.
    std::optional<std::vector<Path>> sessionDirectoryURLsForStateName(const std::string& state,
                                                                      base::Error* error = nullptr);
    std::optional<std::vector<Path>> sessionFragmentDirectoryURLsForSessionDirectory(const Path& session,
                                                                                     base::Error* error = nullptr);
    std::optional<std::vector<Path>> sessionFragmentDirectoryURLsForStateName(const std::string& state,
                                                                              base::Error* error = nullptr);
    std::optional<std::vector<Path>> logFileURLsForSessionFragmentDirectory(const Path& fragment,
                                                                            base::Error* error = nullptr);
    std::optional<std::vector<Path>> logFileURLsForAllStates(base::Error* error = nullptr);

    // Removal; emptied fragment, session and state directories go too.
    bool removeLogFile(const Path& file, base::Error* error = nullptr);
    bool removeSessionFragmentDirectory(const Path& fragment, base::Error* error = nullptr);
    // Leaves the prep directories another copy of the game has locked (it is packaging into them).
    bool purgePrepSessionFragmentDirectoriesForStateName(const std::string& state, base::Error* error = nullptr);

    // Removes what does not belong: anything but ACTIVE/PACKAGED in v1, non-directories, and in fragments
    // anything but .log/.zip files; emptied directories go. The open fragment, the fragments another copy of the
    // game sharing the store has locked (open there), and v1 stay.
    bool cleanUpEventLogRepositoryIgnoringSessionFragmentDirectoryURL(const Path& openFragment,
                                                                      base::Error* error = nullptr);

    [[nodiscard]] const Path& rootDirectoryURL() const { return _rootDirectoryURL; }

    // Helpers.
    static std::optional<std::vector<Path>> contentsOfDirectoryURL(const Path& url, base::Error* error = nullptr);
    static bool createDirectoryWithURL(const Path& url, base::Error* error = nullptr);
    static bool isLogFileURL(const Path& url);

private:
    // What the clean-up does with an item: a stray goes whole; a directory it emptied goes only while still empty.
    enum class Removal { Keep, Remove, RemoveIfEmpty };
    bool cleanUpDirectoryURL(const Path& url, Removal& removal, base::Error* error,
                             const std::function<bool(const Path& child, Removal& removal, base::Error* error)>& block);

    const Path _rootDirectoryURL;
};
