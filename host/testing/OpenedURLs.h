// Records, while it lives, every address handed to the desktop through host::URLOpener instead of
// opening it. Tests only; addresses may be handed over from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/URLOpener.h"

namespace hosttest {

class OpenedURLs {
public:
    OpenedURLs() {
        host::URLOpener::setLauncherForTesting([this](const std::string& address) {
            std::lock_guard lock(_mutex);
            _addresses.push_back(address);
        });
    }
    ~OpenedURLs() { host::URLOpener::setLauncherForTesting(nullptr); }
    OpenedURLs(const OpenedURLs&) = delete;
    OpenedURLs& operator=(const OpenedURLs&) = delete;

    [[nodiscard]] std::vector<std::string> addresses() const {
        std::lock_guard lock(_mutex);
        return _addresses;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _addresses;  // Guarded by _mutex.
};

}  // namespace hosttest
