// Ends a client's blocking requests early from another thread: a client that sends them on its own
// queue (analytics' decide and flush) hands one in, and the process on its way out cancels it, so
// that the queue reaches the work behind the request (the archive of the records) instead of
// waiting out a slow server's time-out.
#pragma once

#include <functional>
#include <mutex>

namespace base {

class RequestCancellation {
public:
    // Ends the request in flight with NSURLErrorCancelled; every later one fails so at once. Any thread.
    void cancel();

    // For the sender: the way to end the request in flight, or false (nothing kept) when already
    // cancelled. done() forgets it again.
    bool begin(std::function<void()> end);
    void done();

private:
    mutable std::mutex _mutex;
    bool _cancelled = false;
    std::function<void()> _end;
};

}  // namespace base
