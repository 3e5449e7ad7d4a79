// The persisted first-in-first-out queue of activity packages, sent one at a time. The queue and its
// file belong to "io.trail.PackageQueue"; the other calls may come from any thread.
// Owned by the activity handler, which it references weakly.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "attribution/TRLActivityPackage.h"
#include "attribution/TRLLogger.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/DispatchSemaphore.h"
#include "base/value/Value.h"

class TRLActivityHandler;
class TRLRequestHandler;

class TRLPackageHandler : public base::Object {
public:
    [[nodiscard]] static base::Ref<TRLPackageHandler> handlerWithActivityHandler(TRLActivityHandler* activityHandler,
                                                                                 bool startPaused);
    // Reads the queue file on the handler's queue; the pause holds at once.
    virtual void initWithActivityHandler(TRLActivityHandler* activityHandler, bool startPaused);

    // Queued: a click goes right behind the head (which may be in flight); anything else at the end.
    virtual void addPackage(base::Ref<TRLActivityPackage> package);
    // Queued: sends the head unless paused or a request is in flight.
    virtual void sendFirstPackage();
    // Queued: the head was delivered; drops it and sends the next.
    virtual void sendNextPackage();
    // The head failed: it stays first for the next try.
    virtual void closeFirstPackage();
    virtual void pauseSending() { _paused = true; }
    virtual void resumeSending() { _paused = false; }
    [[nodiscard]] bool paused() const { return _paused; }
    // Hands a delivered reply to the activity handler.
    virtual void finishedTracking(const base::Value& response);
    // Waits until the packages added so far are on disk; false when the write failed. The activity
    // handler stores its state only after they are, so that a process stopped in between never holds a
    // state that counts a session or event (or a transaction id) whose package it lost.
    virtual bool waitUntilStored();

    // The handler's queue, and (waiting for it) a snapshot of the packages; for tests and tools.
    [[nodiscard]] base::DispatchQueue* internalQueue() const { return _internalQueue.get(); }
    [[nodiscard]] std::vector<base::Ref<TRLActivityPackage>> packages();

    static constexpr const char* kPackageQueueFilename = "TrailIoPackageQueue";

private:
    void initInternal();
    void addInternal(base::Ref<TRLActivityPackage> package);
    void sendFirstInternal();
    void sendNextInternal();
    void readPackageQueue();
    // The packages the file holds; nothing when it is missing, damaged or unreadable (*unreadable: it stands there but
    // cannot be read).
    std::optional<std::vector<base::Ref<TRLActivityPackage>>> readStoredPackages(bool logging, bool* unreadable);
    // The packages of a file that could not be read at the start join the queue ahead of those added since (but
    // behind a head in flight).
    void takeUnreadPackages(const std::vector<base::Ref<TRLActivityPackage>>& unread);
    // Whether the queue reached the disk.
    bool writePackageQueue();
    bool writeIfChanged();

    std::atomic<bool> _paused{false};
    base::Ref<base::DispatchQueue> _internalQueue;
    base::Ref<base::DispatchSemaphore> _sendingSemaphore;
    base::Weak<TRLActivityHandler> _activityHandler;
    base::Ref<TRLRequestHandler> _requestHandler;
    base::Ref<TRLLogger> _logger;  // held: an injected one may have no other owner later
    std::vector<base::Ref<TRLActivityPackage>> _packageQueue;  // Owned by _internalQueue
    bool _queueChanged = false;                                // Owned by _internalQueue
    bool _storedUnread = false;  // Owned by _internalQueue: the file stood there but could not be read yet
    // Packages added and delivered here since the last write, in turn, to apply to the file as it then is.
    struct UnstoredChange {
        enum Kind { Added, Delivered } kind;
        base::Ref<TRLActivityPackage> package;
    };
    std::vector<UnstoredChange> _unstoredChanges;  // Owned by _internalQueue
    std::atomic<int> _pendingAdds{0};                          // added, not yet on _internalQueue
};
