// A fresh directory under the system's temporary folder, removed with its contents when it goes, and once more
// when the process exits: work a test left running (a queue's late write, a cache holding its folder) may make it
// again after it went. For tests. One thread; owned by the test that makes it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace base::testing {

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "darir-XXXXXX").string();
        if (mkdtemp(pattern.data())) _path = pattern;
        if (!_path.empty()) removeAtExit(_path);
    }
    ~TemporaryDirectory() {
        std::error_code ec;
        if (!_path.empty()) std::filesystem::remove_all(_path, ec);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Empty when the directory could not be made.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return _path; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& p) const { return _path / p; }

private:
    // Only the process that made a directory removes it: a forked child (a death test) that exits leaves its
    // parent's alone. Never destroyed: the exit handler reads the list after static destructors may have run.
    static void removeAtExit(const std::filesystem::path& path) {
        static auto* const made = new std::vector<std::pair<pid_t, std::filesystem::path>>;
        static auto* const mutex = new std::mutex;
        static std::once_flag registered;
        std::call_once(registered, [] {
            atexit([] {
                std::lock_guard<std::mutex> lock(*mutex);
                std::error_code ec;
                for (const auto& [owner, path] : *made) {
                    if (owner == getpid()) std::filesystem::remove_all(path, ec);
                }
            });
        });
        std::lock_guard<std::mutex> lock(*mutex);
        made->emplace_back(getpid(), path);
    }

    std::filesystem::path _path;
};

}  // namespace base::testing
