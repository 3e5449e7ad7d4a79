/*
 * Forwards session and configuration requests to base's URL session classes, adding one thing of
 * its own: a serial queue for a delegate that comes without one.
 */
#include "platform/TRMURLSession.h"

#include <cstdio>

base::Ref<base::URLSessionConfiguration> TRMURLSessionConfiguration::defaultSessionConfiguration() {
    return base::URLSessionConfiguration::defaultSessionConfiguration();
}

base::Ref<base::URLSessionConfiguration> TRMURLSessionConfiguration::ephemeralSessionConfiguration() {
    return base::URLSessionConfiguration::ephemeralSessionConfiguration();
}

base::Ref<base::URLSessionConfiguration> TRMURLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
    const std::string& identifier) {
    return base::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(identifier);
}

base::Ref<base::URLSession> TRMURLSession::sessionWithConfiguration(base::Ref<base::URLSessionConfiguration> configuration,
                                                                    base::URLSessionDelegate* delegate,
                                                                    base::OperationQueue* delegateQueue) {
    if (!configuration) return nullptr;
    // Owns a reference for the whole call, so a queue made below stays alive while its raw pointer
    // is passed on.
    base::Ref<base::OperationQueue> queue(delegateQueue);
    // Without a delegate no queue is made, and null goes through.
    if (!queue && delegate) queue = newDefaultDelegateQueue();
    return base::URLSession::sessionWithConfiguration(std::move(configuration), delegate, queue.get());
}

base::Ref<base::OperationQueue> TRMURLSession::newDefaultDelegateQueue() {
    auto queue = base::make<base::OperationQueue>();
    // Static, so its address, and with it the queue's name, is the same on each call within a
    // process.
    static const int classTag = 0;  // stands for the class pointer in the name
    // The prefix takes 14 characters and a 64-bit pointer printed as 0x plus 16 digits 18 more: 33
    // bytes with the terminator.
    char name[64];
    std::snprintf(name, sizeof name, "TRMURLSession %p", static_cast<const void*>(&classTag));
    queue->setName(name);
    queue->setMaxConcurrentOperationCount(1);
    return queue;
}
