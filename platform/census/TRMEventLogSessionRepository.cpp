/*
 * Builds, lists and prunes a directory tree of log files in which the state, session and fragment
 * are all encoded in the path. Nothing is cached: each call works from the disk, and the one
 * member is the fixed root, so results reflect what other copies of the game did meanwhile. A
 * fragment is written under ACTIVE, gets a ".prep" twin under PACKAGED, and becomes a finished one
 * by losing that suffix. Removal works from the inside out, file to fragment to session to state,
 * and never takes the version directory. Failures come back as an empty path, an empty optional or
 * false, with the error filled in.
 */
#include "platform/census/TRMEventLogSessionRepository.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"

namespace fs = std::filesystem;
using Path = TRMEventLogSessionRepository::Path;

namespace {
// The path travels with the system's message, because a text such as "Permission denied" does not
// say which entry failed.
base::Error fsError(const std::error_code& ec, const Path& path) {
    return base::Error(std::string(base::POSIXErrorDomain), ec.value(),
                       base::Value::dictionary({{"NSFilePath", path.string()}, {"NSLocalizedDescription", ec.message()}}));
}

base::Error invalidNameError(const std::string& name) {
    return base::Error(std::string(base::POSIXErrorDomain), EINVAL,
                       base::Value::dictionary({{"NSLocalizedDescription", "invalid directory name: " + name}}));
}

// A missing path, a non-directory and a directory that can't be read all give false, so callers
// that delete on true leave alone whatever they could not inspect.
bool isEmptyDirectory(const Path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && fs::is_empty(path, ec) && !ec;
}

// Deletes a whole tree, or a single file. A path that is already gone is a success, since
// remove_all reports no error for it; symbolic links are removed, not followed.
bool removePath(const Path& path, base::Error* error) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
        base::setError(error, fsError(ec, path));
        return false;
    }
    return true;
}

// A directory found empty goes only while it still is: another copy of the game sharing the store may have put its
// new session or fragment into it meanwhile, and that stays.
bool removeIfStillEmpty(const Path& path, base::Error* error) {
    std::error_code ec;
    // True means "nothing went wrong", not "it was removed". fs::remove returns false without an
    // error when the path is already gone, and a directory that has gained an entry is refused by
    // the system itself, which leaves no gap between check and removal.
    if (fs::remove(path, ec) || !ec) return true;
    if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists ||
        ec == std::errc::no_such_file_or_directory)
        return true;
    base::setError(error, fsError(ec, path));
    return false;
}

// After a fragment went: its session, and then its state, go when that left them empty.
bool removeEmptiedSessionAndState(const Path& session, base::Error* error) {
    // A session that still has entries, or is already gone, ends the climb here, so the state is
    // looked at only after its session was found empty.
    if (!isEmptyDirectory(session)) return true;
    if (!removeIfStillEmpty(session, error)) return false;
    const Path state = session.parent_path();
    return !isEmptyDirectory(state) || removeIfStillEmpty(state, error);
}
}  // namespace

std::optional<std::string> TRMEventLogSessionRepository::activeEventLogFileNameForPriority(long priority) {
    if (priority < 0 || priority > 2) return std::nullopt;
    return std::to_string(priority) + ".log";
}

// Compares the name as it is and with one extension taken off: "1.log" matches directly,
// "1.log.zip" has the stem "1.log" and also gives 1, while "2.txt" has the stem "2" and gives -1.
long TRMEventLogSessionRepository::priorityForEventLogFileWithName(const std::string& name) {
    for (long p = 0; p <= 2; ++p) {
        const std::string active = std::to_string(p) + ".log";
        if (name == active || Path(name).stem().string() == active) return p;
    }
    return -1;
}

std::string TRMEventLogSessionRepository::sessionDirectoryNameWithIdentifier(const std::string& identifier,
                                                                            uint64_t timestamp) {
    // Identifiers are ours, but the previous session's comes back from a file: keep it inside its state.
    if (identifier.find('/') != std::string::npos || identifier.find('\0') != std::string::npos) return {};
    // The timestamp and underscore come first, so even the identifier ".." yields an ordinary name
    // such as "5_..", not a step up the tree. The result is never empty here, which lets callers
    // read an empty string as a refusal.
    const std::string name = std::to_string(static_cast<unsigned long long>(timestamp)) + "_" + identifier;
    return name;
}

Path TRMEventLogSessionRepository::prepDirectoryForDirectoryURL(const Path& url) {
    Path prep = url;
    // += appends to the last component without a separator: "2_F" becomes "2_F.prep", a sibling of
    // the finished fragment. With /= it would become a child.
    prep += ".prep";
    return prep;
}

bool TRMEventLogSessionRepository::isPrepDirectoryURL(const Path& url) { return url.extension() == ".prep"; }

// Judges the name alone, by its last extension: "0.log.zip" counts through ".zip". Callers that
// need a real file check the type as well.
bool TRMEventLogSessionRepository::isLogFileURL(const Path& url) {
    return url.extension() == ".log" || url.extension() == ".zip";
}

bool TRMEventLogSessionRepository::createDirectoryWithURL(const Path& url, base::Error* error) {
    std::error_code ec;
    if (fs::exists(url, ec) && !fs::is_directory(url, ec)) {
        // A file standing where the directory should be is deleted to make room. This covers the
        // last component only; a file in place of a parent makes create_directories fail.
        if (!removePath(url, error)) return false;
    }
    fs::create_directories(url, ec);
    // The error code decides, not the return value: create_directories also returns false when the
    // directory was already there, which is a success here.
    if (ec) {
        base::setError(error, fsError(ec, url));
        return false;
    }
    return true;
}

Path TRMEventLogSessionRepository::statesDirectoryURL(base::Error* error) {
    const Path url = _rootDirectoryURL / versionDirectoryName();
    return createDirectoryWithURL(url, error) ? url : Path();
}

// Asking for a state also creates it. Listing a state that was never used therefore gives an empty
// list rather than an error, and leaves its directory behind.
Path TRMEventLogSessionRepository::stateDirectoryURLForStateName(const std::string& state, base::Error* error) {
    const Path url = _rootDirectoryURL / versionDirectoryName() / state;
    return createDirectoryWithURL(url, error) ? url : Path();
}

Path TRMEventLogSessionRepository::sessionDirectoryURLForStateName(const std::string& state,
                                                                   const std::string& sessionIdentifier,
                                                                   uint64_t sessionTimestamp, base::Error* error) {
    const std::string name = sessionDirectoryNameWithIdentifier(sessionIdentifier, sessionTimestamp);
    if (name.empty()) {
        base::setError(error, invalidNameError(sessionIdentifier));
        return {};
    }
    const Path url = _rootDirectoryURL / versionDirectoryName() / state / name;
    return createDirectoryWithURL(url, error) ? url : Path();
}

Path TRMEventLogSessionRepository::sessionFragmentDirectoryURLForStateName(
    const std::string& state, const std::string& sessionIdentifier, uint64_t sessionTimestamp,
    const std::string& fragmentIdentifier, uint64_t fragmentTimestamp, base::Error* error) {
    const std::string session = sessionDirectoryNameWithIdentifier(sessionIdentifier, sessionTimestamp);
    const std::string fragment = sessionFragmentDirectoryNameWithIdentifier(fragmentIdentifier, fragmentTimestamp);
    // Both names are checked before anything is created, so a refused identifier leaves no
    // half-built path on disk.
    if (session.empty() || fragment.empty()) {
        base::setError(error, invalidNameError(session.empty() ? sessionIdentifier : fragmentIdentifier));
        return {};
    }
    const Path url = _rootDirectoryURL / versionDirectoryName() / state / session / fragment;
    return createDirectoryWithURL(url, error) ? url : Path();
}

Path TRMEventLogSessionRepository::eventLogFileURLForStateName(const std::string& state,
                                                               const std::string& sessionIdentifier,
                                                               uint64_t sessionTimestamp,
                                                               const std::string& fragmentIdentifier,
                                                               uint64_t fragmentTimestamp, long priority,
                                                               base::Error* error) {
    // The priority is checked first: a value outside 0 to 2 fails without creating the fragment
    // directory.
    const auto name = activeEventLogFileNameForPriority(priority);
    if (!name) {
        base::setError(error, invalidNameError(std::to_string(priority)));
        return {};
    }
    const Path fragment = sessionFragmentDirectoryURLForStateName(state, sessionIdentifier, sessionTimestamp,
                                                                  fragmentIdentifier, fragmentTimestamp, error);
    return fragment.empty() ? Path() : fragment / *name;
}

Path TRMEventLogSessionRepository::prepSessionFragmentDirectoryURLForStateName(const std::string& state,
                                                                               const Path& fragmentDirectory,
                                                                               base::Error* error) {
    const Path fragment = fragmentDirectory.filename();
    const Path session = fragmentDirectory.parent_path().filename();
    // At least three components are required, so the session name has something above it:
    // "1_S/2_F" has two and is refused, "ACTIVE/1_S/2_F" passes. A trailing slash makes filename()
    // empty and is refused too.
    if (std::distance(fragmentDirectory.begin(), fragmentDirectory.end()) < 3 || fragment.empty() || session.empty()) {
        base::setError(error, invalidNameError(fragmentDirectory.string()));
        return {};
    }
    // Session and fragment keep their names across states: .../ACTIVE/1_S/2_F gives
    // .../PACKAGED/1_S/2_F.prep. The source directory is neither read nor changed.
    const Path url = prepDirectoryForDirectoryURL(_rootDirectoryURL / versionDirectoryName() / state / session / fragment);
    return createDirectoryWithURL(url, error) ? url : Path();
}

Path TRMEventLogSessionRepository::removePrepStatusFromSessionFragmentDirectoryURL(const Path& url, base::Error* error) {
    if (!isPrepDirectoryURL(url)) {
        base::setError(error, invalidNameError(url.string()));
        return {};
    }
    Path target = url;
    // Only the last extension goes, so an identifier with a dot of its own survives: "2_F.a.prep"
    // becomes "2_F.a".
    target.replace_extension();
    std::error_code ec;
    // An earlier result under the final name gives way, because a rename onto a directory that has
    // entries fails. Renaming last means the final name appears only with the contents already in
    // place.
    if (fs::exists(target, ec) && !removePath(target, error)) return {};
    fs::rename(url, target, ec);
    if (ec) {
        base::setError(error, fsError(ec, url));
        return {};
    }
    return target;
}

std::optional<std::vector<Path>> TRMEventLogSessionRepository::contentsOfDirectoryURL(const Path& url,
                                                                                      base::Error* error) {
    std::error_code ec;
    std::vector<Path> entries;
    // A failed increment ends the loop with the code set, so the partial list is dropped below
    // instead of being taken for the whole directory.
    for (fs::directory_iterator it(url, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) continue;
        entries.push_back(it->path());
    }
    if (ec) {
        base::setError(error, fsError(ec, url));
        return std::nullopt;
    }
    // Directory iteration has no defined order; sorting makes it repeatable. The order is by text,
    // not by number: "10_S" comes before "9_S", so it is chronological only among timestamps with
    // equally many digits.
    std::sort(entries.begin(), entries.end());
    return entries;
}

namespace {
// Strays are passed over without an error, as is an entry whose type can't be read; deleting them
// is left to the clean-up.
std::vector<Path> directoriesOnly(std::vector<Path> urls) {
    std::erase_if(urls, [](const Path& p) {
        std::error_code ec;
        return !fs::is_directory(p, ec);
    });
    return urls;
}
}  // namespace

std::optional<std::vector<Path>> TRMEventLogSessionRepository::sessionDirectoryURLsForStateName(const std::string& state,
                                                                                                base::Error* error) {
    const Path dir = stateDirectoryURLForStateName(state, error);
    if (dir.empty()) return std::nullopt;
    auto entries = contentsOfDirectoryURL(dir, error);
    if (!entries) return std::nullopt;
    return directoriesOnly(std::move(*entries));
}

std::optional<std::vector<Path>> TRMEventLogSessionRepository::sessionFragmentDirectoryURLsForSessionDirectory(
    const Path& session, base::Error* error) {
    auto entries = contentsOfDirectoryURL(session, error);
    if (!entries) return std::nullopt;
    return directoriesOnly(std::move(*entries));
}

// Joins the fragments of the sessions in listing order. Prep directories are included, so a caller
// that wants one kind must test isPrepDirectoryURL. One unreadable session fails the whole call
// rather than giving a short list.
std::optional<std::vector<Path>> TRMEventLogSessionRepository::sessionFragmentDirectoryURLsForStateName(
    const std::string& state, base::Error* error) {
    auto sessions = sessionDirectoryURLsForStateName(state, error);
    if (!sessions) return std::nullopt;
    std::vector<Path> fragments;
    for (const Path& session : *sessions) {
        auto list = sessionFragmentDirectoryURLsForSessionDirectory(session, error);
        if (!list) return std::nullopt;
        fragments.insert(fragments.end(), list->begin(), list->end());
    }
    return fragments;
}

std::optional<std::vector<Path>> TRMEventLogSessionRepository::logFileURLsForSessionFragmentDirectory(
    const Path& fragment, base::Error* error) {
    auto entries = contentsOfDirectoryURL(fragment, error);
    if (!entries) return std::nullopt;
    // Only files are packaged and sent: opening a FIFO in their place to read would wait for a writer for good,
    // and with it every later maintenance. The clean-up removes what is not a file.
    std::erase_if(*entries, [](const Path& p) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link to a log is left out as well.
        return !isLogFileURL(p) || !fs::is_regular_file(fs::symlink_status(p, ec));
    });
    return entries;
}

std::optional<std::vector<Path>> TRMEventLogSessionRepository::logFileURLsForAllStates(base::Error* error) {
    std::vector<Path> files;
    // Active files come before packaged ones, whatever their timestamps.
    for (const char* state : {kActive, kPackaged}) {
        auto fragments = sessionFragmentDirectoryURLsForStateName(state, error);
        if (!fragments) return std::nullopt;
        for (const Path& fragment : *fragments) {
            auto list = logFileURLsForSessionFragmentDirectory(fragment, error);
            if (!list) return std::nullopt;
            files.insert(files.end(), list->begin(), list->end());
        }
    }
    return files;
}

bool TRMEventLogSessionRepository::removeLogFile(const Path& file, base::Error* error) {
    if (!removePath(file, error)) return false;
    const Path fragment = file.parent_path();
    // Parents are considered only once the last entry went. With 0.log and 1.log in a fragment,
    // removing 0.log stops here; removing 1.log then takes the fragment and goes on to the session
    // and state.
    if (!isEmptyDirectory(fragment)) return true;
    return removeIfStillEmpty(fragment, error) && removeEmptiedSessionAndState(fragment.parent_path(), error);
}

bool TRMEventLogSessionRepository::removeSessionFragmentDirectory(const Path& fragment, base::Error* error) {
    return removePath(fragment, error) && removeEmptiedSessionAndState(fragment.parent_path(), error);
}

bool TRMEventLogSessionRepository::purgePrepSessionFragmentDirectoriesForStateName(const std::string& state,
                                                                                   base::Error* error) {
    auto fragments = sessionFragmentDirectoryURLsForStateName(state, error);
    if (!fragments) return false;
    for (const Path& fragment : *fragments) {
        if (!isPrepDirectoryURL(fragment)) continue;
        // Another copy of the game sharing the store holds the prep directory it is packaging into: no leftover.
        const base::FolderLock leftover(fragment, base::FolderLock::Wait::Never);
        // The lock object lives to the end of this pass, so the directory stays locked while it is
        // deleted. A session emptied this way remains; the clean-up takes it.
        if (leftover.held() && !removePath(fragment, error)) return false;
    }
    return true;
}

// Walks one level: the block judges each child, this method carries the verdict out, and the
// verdict on url itself goes back through removal to the level above. When it returns false,
// removal has not been decided.
bool TRMEventLogSessionRepository::cleanUpDirectoryURL(
    const Path& url, Removal& removal, base::Error* error,
    const std::function<bool(const Path&, Removal&, base::Error*)>& block) {
    std::error_code ec;
    if (!fs::is_directory(url, ec)) {
        removal = Removal::Remove;
        return true;
    }
    auto children = contentsOfDirectoryURL(url, error);
    if (!children) return false;
    // Hidden entries are not listed and so don't count as kept. A directory holding only ".x" is
    // reported as emptied, but the non-recursive removal then refuses it and it stays.
    bool keptAny = false;
    for (const Path& child : *children) {
        Removal childRemoval = Removal::Keep;
        if (!block(child, childRemoval, error)) return false;
        if (childRemoval == Removal::Remove) {
            if (!removePath(child, error)) return false;
        } else if (childRemoval == Removal::RemoveIfEmpty) {
            if (!removeIfStillEmpty(child, error)) return false;
        } else {
            keptAny = true;
        }
    }
    // Found emptied: it goes only while it stays so (another copy of the game may be putting a session into it).
    removal = keptAny ? Removal::Keep : Removal::RemoveIfEmpty;
    return true;
}

// Nests one walk per level: v1, state, session, fragment. The verdicts rise in the opposite
// direction, so a session that loses its last fragment goes in the same run, and its state after
// it.
bool TRMEventLogSessionRepository::cleanUpEventLogRepositoryIgnoringSessionFragmentDirectoryURL(
    const Path& openFragment, base::Error* error) {
    const Path v1 = statesDirectoryURL(error);
    if (v1.empty()) return false;
    // The comparison below is textual. The caller's path must be spelled from the same root and
    // without a trailing slash, which normalising keeps; an empty path means no fragment is open.
    const Path open = openFragment.lexically_normal();
    // The lock of the fragment being cleaned: held until its session has removed it or kept it, which happens
    // before the next fragment is asked about, so one lock (one descriptor) at a time is enough.
    std::optional<base::FolderLock> cleaning;
    const auto fragmentLevel = [this](const Path& fragment, Removal& removal, base::Error* e) {
        std::error_code ec;
        if (!fs::is_directory(fragment, ec)) {
            removal = Removal::Remove;
            return true;
        }
        return cleanUpDirectoryURL(fragment, removal, e, [](const Path& child, Removal& r, base::Error*) {
            std::error_code ec2;
            // A sub-directory goes whole, even with logs inside, since only regular files directly
            // in the fragment can stay.
            r = fs::is_regular_file(child, ec2) && isLogFileURL(child) ? Removal::Keep : Removal::Remove;
            return true;
        });
    };
    const auto sessionLevel = [&](const Path& session, Removal& removal, base::Error* e) {
        return cleanUpDirectoryURL(session, removal, e, [&](const Path& fragment, Removal& r, base::Error* e2) {
            // A fragment locked by another copy of the game sharing the store is still being written (and may be
            // empty so far): it stays, as the open one does.
            std::error_code ec;
            bool inUse = !open.empty() && fragment.lexically_normal() == open;
            if (!inUse && fs::is_directory(fragment, ec)) {
                // emplace destroys the previous lock before taking the next. The lock outlives
                // this block on purpose: the walk over the session deletes the fragment only after
                // the block has returned.
                cleaning.emplace(fragment, base::FolderLock::Wait::Never);
                inUse = !cleaning->held();
            }
            if (inUse) {
                r = Removal::Keep;
                return true;
            }
            return fragmentLevel(fragment, r, e2);
        });
    };
    const auto stateLevel = [&](const Path& state, Removal& removal, base::Error* e) {
        return cleanUpDirectoryURL(state, removal, e, sessionLevel);
    };
    // The verdict on v1 itself is discarded, which is why v1 stays even when everything in it
    // went.
    Removal unused = Removal::Keep;
    return cleanUpDirectoryURL(v1, unused, error, [&](const Path& child, Removal& r, base::Error* e) {
        const std::string name = child.filename().string();
        if (name != kActive && name != kPackaged) {
            r = Removal::Remove;
            return true;
        }
        return stateLevel(child, r, e);
    });
}
