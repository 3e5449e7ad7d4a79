// A peer on 127.0.0.1 that answers each connection's request with the same bytes, as they are, and closes it:
// for answers the test HTTP server cannot write (a head folded or broken, no HTTP at all).
// Owned by the test; stopped and joined when destroyed.
#pragma once

#include <string>
#include <thread>

#include "base/net/URL.h"

namespace base::testing {

class RawPeer {
public:
    explicit RawPeer(std::string answer);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // "http://127.0.0.1:<port>/".
    [[nodiscard]] URL url() const;
    [[nodiscard]] bool listening() const { return _port != 0; }

private:
    void serve();

    std::string _answer;
    int _listener;
    int _port = 0;
    std::thread _thread;
};

}  // namespace base::testing
