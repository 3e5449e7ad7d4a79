/*
 * Serves request bodies from memory or from a file behind one interface. The two streams here
 * start as NotOpen, give bytes only while Open, and are not rewound: unread() asks copy() for a
 * fresh stream instead. Copies of a memory stream share the same constant bytes, while a file copy
 * opens the path anew.
 */
#include "base/net/InputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

class DataInputStream final : public InputStream {
public:
    explicit DataInputStream(std::shared_ptr<const Data> data) : _data(std::move(data)) {}

    void open() override {
        // Empty data goes straight to AtEnd, so the first read gives 0 and hasBytesAvailable() is
        // false from the start.
        if (_status == Status::NotOpen) _status = _data->empty() ? Status::AtEnd : Status::Open;
    }
    ssize_t read(uint8_t* buffer, size_t length) override {
        if (_status != Status::Open) return _status == Status::AtEnd ? 0 : -1;
        // With 10 bytes, an offset of 8 and a length of 4, n is 2; the offset reaches 10 and the
        // status turns AtEnd in the same call.
        size_t n = std::min(length, _data->size() - _offset);
        std::memcpy(buffer, _data->data() + _offset, n);
        _offset += n;
        if (_offset == _data->size()) _status = Status::AtEnd;
        return static_cast<ssize_t>(n);
    }
    void close() override { _status = Status::Closed; }
    bool hasBytesAvailable() const override { return _status == Status::Open; }
    Status status() const override { return _status; }
    int64_t length() const override { return static_cast<int64_t>(_data->size()); }
    Ref<InputStream> copy() const override { return make<DataInputStream>(_data); }

private:
    std::shared_ptr<const Data> _data;
    size_t _offset = 0;
    Status _status = Status::NotOpen;
};

class FileInputStream final : public InputStream {
public:
    explicit FileInputStream(std::string path) : _path(std::move(path)) {}
    ~FileInputStream() override { close(); }

    void open() override {
        if (_status != Status::NotOpen) return;
        _fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (_fd < 0) {
            fail();
            return;
        }
        _status = Status::Open;
    }
    ssize_t read(uint8_t* buffer, size_t length) override {
        if (_status == Status::AtEnd) return 0;
        if (_status != Status::Open) return -1;
        ssize_t n;
        // A signal may interrupt the read before any byte arrives; that is no error.
        do {
            n = ::read(_fd, buffer, length);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            fail();
            return -1;
        }
        // The end of the file shows up as a read of 0, so hasBytesAvailable() can still be true
        // once the last byte is out.
        if (n == 0) _status = Status::AtEnd;
        return n;
    }
    void close() override {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
        // An error outlasts close(), so status() and streamError() still tell of it afterwards.
        if (_status != Status::Error) _status = Status::Closed;
    }
    bool hasBytesAvailable() const override { return _status == Status::Open; }
    Status status() const override { return _status; }
    std::string streamError() const override { return _error; }
    int64_t length() const override {
        // Asks by path, so the length is known before open(); pipes, devices and missing files
        // give -1.
        struct stat st {};
        return ::stat(_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    }
    Ref<InputStream> copy() const override { return make<FileInputStream>(_path); }

private:
    void fail() {
        _error = _path + ": " + std::strerror(errno);
        _status = Status::Error;
    }

    std::string _path;
    int _fd = -1;
    Status _status = Status::NotOpen;
    std::string _error;
};

}  // namespace

Ref<InputStream> InputStream::withData(Data data) {
    return make<DataInputStream>(std::make_shared<const Data>(std::move(data)));
}
Ref<InputStream> InputStream::withFile(std::string path) { return make<FileInputStream>(std::move(path)); }

Ref<InputStream> InputStream::unread(const Ref<InputStream>& stream) {
    if (!stream || stream->status() == Status::NotOpen) return stream;
    Ref<InputStream> fresh = stream->copy();
    return fresh ? fresh : stream;
}

}  // namespace base
