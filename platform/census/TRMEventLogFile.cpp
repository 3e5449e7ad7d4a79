/*
 * Keeps a log file open for appending and tracks its size. Both fileWithURL factories clear a
 * directory out of the way and open the file; after that, appendData and resetFile need an open
 * handle, where -1 means closed. _fileSize changes only once a whole append or a reset has
 * succeeded, and a failed append uses it to cut the file back. Nothing here locks, so calls on one
 * object must not overlap.
 */
#include "platform/census/TRMEventLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/fs/FileManager.h"
#include "platform/LOMDebug.h"
#include "platform/census/TRMEventLogEvent.h"

namespace fs = std::filesystem;

namespace {
// Callers pass errno in before they log or close, since either call may change it.
base::Error posixError(int code, const fs::path& path) {
    return base::Error(std::string(base::POSIXErrorDomain), code,
                       base::Value::dictionary({{"NSFilePath", path.string()}}));
}


void removeBlockingDirectory(const fs::path& url) {
    std::error_code ec;
    if (!fs::is_directory(url, ec)) return;
    base::Error error;
    if (!base::FileManager::removeItem(url, &error))
        LOMDebugLog("[Tremor:Census] TRMEventLogFile: Unable to delete blocking directory %s [error: %s]", url.c_str(),
                    error.description().c_str());
}
}  // namespace

TRMEventLogFile::~TRMEventLogFile() { closeFileHandle(); }

base::Ref<TRMEventLogFile> TRMEventLogFile::fileWithURL(const fs::path& url) {
    auto file = base::make<TRMEventLogFile>(url);
    removeBlockingDirectory(url);
    return file->openFileHandleForWriting(nullptr) ? file : nullptr;
}

base::Ref<TRMEventLogEventFile> TRMEventLogEventFile::fileWithURL(const fs::path& url) {
    removeBlockingDirectory(url);
    auto file = base::make<TRMEventLogEventFile>(url);
    return file->openFileHandleForWriting(nullptr) ? file : nullptr;
}

bool TRMEventLogFile::openFileHandleForWriting(base::Error* error) {
    if (_fileHandle >= 0) return true;
    // Not waiting: a FIFO in the file's place would hold the open (and the events' queue) until a reader came. One
    // with a reader opens, and the seek below refuses it.
    const int fd = ::open(_fileURL.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const base::Error e = posixError(errno, _fileURL);
        LOMDebugLog("[Tremor:Census] TRMEventLogFile: Unable to get open file for writing at path %s [error: %s]",
                    _fileURL.c_str(), e.description().c_str());
        base::setError(error, e);
        return false;
    }
    // The seek yields the size of an existing file, e.g. 120 for 120 bytes. It does not decide
    // where writes go: O_APPEND puts each one at the end.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        const base::Error e = posixError(errno, _fileURL);
        LOMDebugLog("[Tremor:Census] TRMEventLogFile: Unable to get attributes for item at path %s [error: %s]",
                    _fileURL.c_str(), e.description().c_str());
        ::close(fd);
        base::setError(error, e);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Set only after both open and seek have worked, so a failure leaves the object closed.
    _fileHandle = fd;
    _fileSize = static_cast<uint64_t>(end);
    return true;
}

void TRMEventLogFile::closeFileHandle() {
    if (_fileHandle >= 0) ::close(_fileHandle);
    // The system may give the same number to another file, so a stale handle must not stay here.
    _fileHandle = -1;
}

bool TRMEventLogFile::appendData(const base::Data& data, base::Error* error) {
    if (_fileHandle < 0) {
        base::setError(error, posixError(EBADF, _fileURL));
        return false;
    }
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(_fileHandle, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno and could repeat for ever, so it ends the loop and is
        // reported as a full disk.
        if (n <= 0) {
            // Cut a partial line off again, so that the file stays a sequence of whole lines.
            const int code = n < 0 ? errno : ENOSPC;
            // With size 100 and 12 of 30 bytes written, this cuts the file from 112 back to 100.
            // The caller gets the write error whether or not the cut works.
            if (::ftruncate(_fileHandle, static_cast<off_t>(_fileSize)) != 0) {}
            base::setError(error, posixError(code, _fileURL));
            return false;
        }
        written += static_cast<size_t>(n);
    }
    _fileSize += data.size();
    return true;
}

bool TRMEventLogFile::resetFile(base::Error* error) {
    if (_fileHandle < 0 || ::ftruncate(_fileHandle, 0) != 0) {
        base::setError(error, posixError(_fileHandle < 0 ? EBADF : errno, _fileURL));
        return false;
    }
    // No seek is needed: with O_APPEND the next write starts at the new end, 0.
    _fileSize = 0;
    return true;
}

std::optional<base::Data> TRMEventLogFile::readFromFile(base::Error* error) {
    closeFileHandle();
    // Read before reopening, whose O_CREAT would make a missing file look like an empty one.
    auto data = base::FileManager::readFile(_fileURL);
    // Reopening also takes _fileSize afresh from the file. If it fails, the data is still
    // returned, but later appends fail with EBADF.
    if (!openFileHandleForWriting(nullptr))
        LOMDebugLog("[Tremor:Census] TRMEventLogFile: Unable to reopen file for writing at path %s [error: %s]",
                    _fileURL.c_str(), "");
    if (!data) base::setError(error, posixError(ENOENT, _fileURL));
    return data;
}

bool TRMEventLogEventFile::appendEvent(const TRMEventLogEvent& event, base::Error* error) {
    return appendData(event.eventData(), error);
}
