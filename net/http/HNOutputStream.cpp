/*
 * Provides two output streams behind the HNOutputStream factories, one that collects bytes in
 * memory and one that writes a file through stdio. Both must be opened before they are written and
 * cannot be opened again once closed. Each guards its state with its own mutex, so calls from
 * several threads are taken one at a time.
 */
#include "net/http/HNOutputStream.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

class MemoryOutputStream final : public HNOutputStream {
public:
    void open() override {
        std::lock_guard<std::mutex> lock(_mutex);
        // Only a new stream opens; after close() this does nothing and writes keep returning -1.
        if (_status == Status::NotOpen) _status = Status::Open;
    }
    ssize_t write(const uint8_t* bytes, size_t length) override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_status != Status::Open) return -1;
        _data.insert(_data.end(), bytes, bytes + length);
        return static_cast<ssize_t>(length);
    }
    void close() override {
        std::lock_guard<std::mutex> lock(_mutex);
        _status = Status::Closed;
    }
    Status status() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _status;
    }
    base::Error streamError() const override { return {}; }
    // Gives a copy in any state, so the bytes can still be fetched after close().
    std::optional<base::Data> memoryContents() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _data;
    }
    bool truncateToLength(uint64_t length) override {
        std::lock_guard<std::mutex> lock(_mutex);
        // Only ever shortens; a greater length must not pad the data with zeros. Unlike the file
        // stream, this works whether or not the stream is open.
        if (length < _data.size()) _data.resize(static_cast<size_t>(length));
        return true;
    }

private:
    mutable std::mutex _mutex;
    // Guarded by _mutex:
    Status _status = Status::NotOpen;
    base::Data _data;
};

class FileOutputStream final : public HNOutputStream {
public:
    FileOutputStream(std::string path, bool append) : _path(std::move(path)), _append(append) {}
    ~FileOutputStream() override { close(); }

    void open() override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_status != Status::NotOpen) return;
        // Append mode keeps what the file holds, the other mode empties it.
        _file = std::fopen(_path.c_str(), _append ? "ab" : "wb");
        if (!_file) return fail(errno);
        // Asked of the file instead of taken as 0, since a file opened for appending may already
        // have content.
        _offset = static_cast<uint64_t>(std::ftell(_file));
        _status = Status::Open;
    }
    ssize_t write(const uint8_t* bytes, size_t length) override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_status != Status::Open) return -1;
        const size_t written = std::fwrite(bytes, 1, length, _file);
        // Flushing each write brings errors such as a full disk out here rather than at close, and
        // keeps stdio from holding back bytes that were reported as written. A short write fails
        // as a whole and leaves _offset as it was. EIO stands in when errno was not set.
        if (written < length || std::fflush(_file) != 0) {
            fail(errno ? errno : EIO);
            return -1;
        }
        _offset += written;
        return static_cast<ssize_t>(written);
    }
    void close() override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_file) std::fclose(_file);
        _file = nullptr;
        // An error status is kept, so a failure can still be seen after closing. A second call
        // finds no file and changes nothing, which lets the destructor call this every time.
        if (_status == Status::Open) _status = Status::Closed;
    }
    Status status() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _status;
    }
    base::Error streamError() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _error;
    }
    std::optional<uint64_t> fileOffset() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _offset;
    }
    bool truncateToLength(uint64_t length) override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_status != Status::Open) return false;
        // Nothing to cut. With _offset at 100, a length of 100 or 150 leaves the file alone, while
        // 40 goes on to the steps below.
        if (length >= _offset) return true;
        // The order matters: buffered bytes go out first, so they cannot land after the cut, then
        // the file is shortened and the position moved back. Without the seek, a stream not in
        // append mode would write on at the old position and leave a gap of zeros.
        if (std::fflush(_file) != 0 || ::ftruncate(fileno(_file), static_cast<off_t>(length)) != 0 ||
            std::fseek(_file, static_cast<long>(length), SEEK_SET) != 0) {
            fail(errno ? errno : EIO);
            return false;
        }
        _offset = length;
        return true;
    }

private:
    // Called with _mutex held.
    void fail(int code) {
        // The file stays open until close(); the error status alone is enough to turn away later
        // writes and truncations.
        _status = Status::Error;
        _error = base::Error::withDescription(std::string(base::POSIXErrorDomain), code, std::strerror(code));
    }

    const std::string _path;
    const bool _append;
    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::FILE* _file = nullptr;
    Status _status = Status::NotOpen;
    base::Error _error;
    // Zero until the file is opened, and left at its last value by close().
    uint64_t _offset = 0;
};

}  // namespace

// The stream comes back unopened, so a write before open() returns -1.
base::Ref<HNOutputStream> HNOutputStream::outputStreamToMemory() {
    return base::make<MemoryOutputStream>();
}

base::Ref<HNOutputStream> HNOutputStream::outputStreamToFileAtPath(std::string path, bool append) {
    return base::make<FileOutputStream>(std::move(path), append);
}
