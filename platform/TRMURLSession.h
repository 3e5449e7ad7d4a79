// The platform's URL-session factory: the system session (base::URLSession) is always usable here, so every
// factory hands out base's sessions and configurations. Any thread; callers own what they get.
#pragma once

#include <string>

#include "base/core/Ref.h"
#include "base/net/URLSession.h"
#include "base/net/URLSessionConfiguration.h"
#include "base/thread/OperationQueue.h"

// The wrapper's task classes. Its tasks stand in for the system's only where the system session is
// missing, which it never is here: the sessions handed out make the system's tasks, named so.
using TRMURLSessionTask = base::URLSessionTask;
using TRMURLSessionDataTask = base::URLSessionDataTask;
using TRMURLSessionUploadTask = base::URLSessionUploadTask;
using TRMURLSessionDownloadTask = base::URLSessionDownloadTask;

class TRMURLSessionConfiguration {
public:
    [[nodiscard]] static base::Ref<base::URLSessionConfiguration> defaultSessionConfiguration();
    [[nodiscard]] static base::Ref<base::URLSessionConfiguration> ephemeralSessionConfiguration();
    [[nodiscard]] static base::Ref<base::URLSessionConfiguration> backgroundSessionConfigurationWithIdentifier(
        const std::string& identifier);
};

class TRMURLSession {
public:
    // Whether the system session is usable: always here.
    [[nodiscard]] static bool NSURLSessionShouldBeUsed() { return true; }
    // Null for a null configuration. A null queue with a delegate gets newDefaultDelegateQueue().
    [[nodiscard]] static base::Ref<base::URLSession> sessionWithConfiguration(
        base::Ref<base::URLSessionConfiguration> configuration, base::URLSessionDelegate* delegate = nullptr,
        base::OperationQueue* delegateQueue = nullptr);
    // A queue running one operation at a time.
    [[nodiscard]] static base::Ref<base::OperationQueue> newDefaultDelegateQueue();
};
