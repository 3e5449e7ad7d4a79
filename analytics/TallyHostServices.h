// The platform's background tasks and network activity indicator, which a desktop does not have: a task
// is only a token (nothing suspends the process) and the indicator only a recorded flag. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class TallyHostServices {
public:
    using BackgroundTaskIdentifier = uint64_t;
    static constexpr BackgroundTaskIdentifier InvalidBackgroundTask = 0;

    // A new valid identifier; the expiry handler is kept until the task ends and never runs here.
    static BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    static void endBackgroundTask(BackgroundTaskIdentifier task);
    [[nodiscard]] static size_t runningBackgroundTasks();

    static void setNetworkActivityIndicatorVisible(bool visible);
    [[nodiscard]] static bool isNetworkActivityIndicatorVisible();
};
