// While it lives, processes this test starts (a death test's child is a fresh copy of the test binary) make their
// temporary folders inside a folder of this test's, removed with all in it when this goes: a child that ends by
// std::exit or a signal never runs its own folders' removal. Only around the starting of children, on one thread;
// this process's own temporary folders made meanwhile would go too.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "base/fs/testing/TemporaryDirectory.h"

namespace base::testing {

class ChildrenTemporaryFolder {
public:
    ChildrenTemporaryFolder() {
        if (const char* previous = getenv("TMPDIR")) _previous = previous;
        if (!_folder.path().empty()) setenv("TMPDIR", _folder.path().c_str(), 1);
    }
    ~ChildrenTemporaryFolder() {
        if (_previous) {
            setenv("TMPDIR", _previous->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ChildrenTemporaryFolder(const ChildrenTemporaryFolder&) = delete;
    ChildrenTemporaryFolder& operator=(const ChildrenTemporaryFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return _folder.path(); }

private:
    TemporaryDirectory _folder;  // made before TMPDIR points into it, removed after it no longer does
    std::optional<std::string> _previous;
};

}  // namespace base::testing
