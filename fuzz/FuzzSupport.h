// Small helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Stops the run with a message: a property every input must keep did not hold.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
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
