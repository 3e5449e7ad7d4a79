/*
 * Provides two byte sinks behind one interface, one growing a buffer and one writing to a file
 * descriptor. Both refuse writes with -1 until opened and after being closed.
 */
#include "platform/LOMOutputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

class MemoryOutputStream final : public LOMOutputStream {
public:
    void open() override { _open = true; }
    // The bytes stay after closing so that they can be read then; reopening appends to them.
    void close() override { _open = false; }
    ssize_t write(const uint8_t* bytes, size_t length) override {
        if (!_open) return -1;
        _data.insert(_data.end(), bytes, bytes + length);
        return static_cast<ssize_t>(length);
    }
    base::Data dataWrittenToMemory() const override { return _data; }

private:
    bool _open = false;
    base::Data _data;
};

class FileOutputStream final : public LOMOutputStream {
public:
    explicit FileOutputStream(std::filesystem::path path) : _path(std::move(path)) {}
    ~FileOutputStream() override { close(); }
    void open() override {
        // A second open() while open changes nothing, but opening again after close() truncates
        // the file. A failure leaves -1, which shows at the next write.
        if (_fd < 0) _fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    void close() override {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    ssize_t write(const uint8_t* bytes, size_t length) override {
        if (_fd < 0) return -1;
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::write(_fd, bytes + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            // Reports partial progress: if 6 of 10 bytes went out before an error, the result is
            // 6, so callers must compare it with the length.
            if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

private:
    const std::filesystem::path _path;
    int _fd = -1;
};

}  // namespace

base::Ref<LOMOutputStream> LOMOutputStream::outputStreamToMemory() { return base::make<MemoryOutputStream>(); }

base::Ref<LOMOutputStream> LOMOutputStream::outputStreamToFileAtPath(std::filesystem::path path) {
    return base::make<FileOutputStream>(std::move(path));
}
