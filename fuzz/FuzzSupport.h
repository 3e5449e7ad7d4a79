// Small helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/fs/testing/TemporaryDirectory.h"

namespace fuzz {

// Stops the run with a message: a property every input must keep did not hold.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Takes the input apart front to back; past the end every byte is 0 and every piece empty.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    [[nodiscard]] bool empty() const { return _at >= _size; }
    uint8_t byte() { return empty() ? 0 : _data[_at++]; }
    // Up to n bytes.
    std::string_view take(size_t n) {
        n = std::min(n, _size - std::min(_at, _size));
        const std::string_view piece(reinterpret_cast<const char*>(_data + _at), n);
        _at += n;
        return piece;
    }
    // A piece as long as the next byte says (0 to 255).
    std::string_view piece() { return take(byte()); }
    std::string_view rest() { return take(_size); }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

// A folder of this process for targets that keep files, made at the first call and removed with its contents
// when the process exits.
inline const std::filesystem::path& scratchFolder() {
    static const base::testing::TemporaryDirectory folder;
    if (folder.path().empty()) fail("cannot make a temporary folder");
    return folder.path();
}

// A file holding the input, for parsers that read files; removed when this goes.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size) {
        char pattern[] = "/tmp/darir-fuzz-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) fail("cannot make a temporary file");
        _path = pattern;
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) fail("cannot write the temporary file");
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    ~InputFile() { ::unlink(_path.c_str()); }
    [[nodiscard]] const std::string& path() const { return _path; }

private:
    std::string _path;
};

}  // namespace fuzz
