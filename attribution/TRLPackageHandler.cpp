#include "attribution/TRLPackageHandler.h"

#include <algorithm>

#include "attribution/TRLActivityHandler.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLRequestHandler.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TRLUtil.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/net/HTTPHeaders.h"

namespace {

// Whether the package can be sent. One read back from a damaged or edited queue file may name no address at all,
// or another server, which must not be sent the device's identifiers; or carry a client header that no request may
// hold, which would be refused at every try.
bool sendable(const TRLActivityPackage& package) {
    const base::URL server = TRLUtil::baseUrl();
    const std::optional<base::URL> address = base::URL::fromString(package.path, server);
    return address && address->scheme() == server.scheme() && address->host() == server.host() &&
           address->port() == server.port() && base::HTTPHeaders::fitsOnLine(package.clientSdk);
}

// A click goes right behind the head (which may be in flight); anything else at the end.
void enqueue(std::vector<base::Ref<TRLActivityPackage>>& queue, base::Ref<TRLActivityPackage> package) {
    if (package->activityKind == TRLActivityKindClick && !queue.empty()) {
        queue.insert(queue.begin() + 1, std::move(package));
    } else {
        queue.push_back(std::move(package));
    }
}

}  // namespace

base::Ref<TRLPackageHandler> TRLPackageHandler::handlerWithActivityHandler(TRLActivityHandler* activityHandler,
                                                                           bool startPaused) {
    auto handler = base::make<TRLPackageHandler>();
    handler->initWithActivityHandler(activityHandler, startPaused);
    return handler;
}

void TRLPackageHandler::initWithActivityHandler(TRLActivityHandler* activityHandler, bool startPaused) {
    _internalQueue = base::DispatchQueue::create("io.trail.PackageQueue");
    _activityHandler = base::Weak<TRLActivityHandler>(activityHandler);
    // Set here, not on the queue: reading the queue file may wait for another copy of the game, and a
    // pause or resume given meanwhile must not be undone when the set-up runs.
    _paused = startPaused;
    base::Ref<TRLPackageHandler> self(this);
    _internalQueue->async([self] { self->initInternal(); });
}

void TRLPackageHandler::initInternal() {
    _requestHandler = TRLTrailFactory::requestHandlerForPackageHandler(this);
    _logger = TRLTrailFactory::logger();
    _sendingSemaphore = base::make<base::DispatchSemaphore>(1);
    readPackageQueue();
}

void TRLPackageHandler::addPackage(base::Ref<TRLActivityPackage> package) {
    ++_pendingAdds;
    base::Ref<TRLPackageHandler> self(this);
    _internalQueue->async([self, package = std::move(package)] { self->addInternal(package); });
}

void TRLPackageHandler::sendFirstPackage() {
    base::Ref<TRLPackageHandler> self(this);
    _internalQueue->async([self] { self->sendFirstInternal(); });
}

void TRLPackageHandler::sendNextPackage() {
    base::Ref<TRLPackageHandler> self(this);
    _internalQueue->async([self] { self->sendNextInternal(); });
}

void TRLPackageHandler::closeFirstPackage() { _sendingSemaphore->signal(); }

void TRLPackageHandler::finishedTracking(const base::Value& response) {
    if (auto handler = _activityHandler.lock()) handler->finishedTracking(response);
}

bool TRLPackageHandler::waitUntilStored() {
    base::Ref<TRLPackageHandler> self(this);
    bool stored = false;
    _internalQueue->sync([self, &stored] { stored = self->writeIfChanged(); });
    return stored;
}

std::vector<base::Ref<TRLActivityPackage>> TRLPackageHandler::packages() {
    std::vector<base::Ref<TRLActivityPackage>> copy;
    _internalQueue->sync([&] { copy = _packageQueue; });
    return copy;
}

void TRLPackageHandler::addInternal(base::Ref<TRLActivityPackage> package) {
    enqueue(_packageQueue, package);
    _unstoredChanges.push_back({UnstoredChange::Added, package});
    _logger->debug("Added package %d (%s)", static_cast<int>(_packageQueue.size()), package->description().c_str());
    _logger->verbose("%s", package->extendedString().c_str());
    // The file format has no append: each write is the whole queue. Adds that arrive together are
    // written once, with the last of them.
    _queueChanged = true;
    if (--_pendingAdds == 0) writePackageQueue();
}

bool TRLPackageHandler::writeIfChanged() { return !_queueChanged || writePackageQueue(); }

void TRLPackageHandler::sendFirstInternal() {
    // Each trigger tries again a queue file that could not be read, so that its packages are sent once it reads.
    if (_storedUnread) writePackageQueue();
    if (_packageQueue.empty()) return;
    if (_paused) {
        _logger->debug("Package handler is paused");
        return;
    }
    if (!_sendingSemaphore->wait(0)) {
        _logger->verbose("Package handler is already sending");
        return;
    }
    // A package read back from a damaged or edited file that cannot be sent (no address, another server's, a broken
    // client header) goes, rather than staying first and holding back every package behind it. All such packages at
    // the head go in one pass and one write, however many a damaged file holds.
    size_t unsendable = 0;
    while (unsendable < _packageQueue.size() && !sendable(*_packageQueue[unsendable])) {
        _logger->error("Failed to read activity package");
        _unstoredChanges.push_back({UnstoredChange::Delivered, _packageQueue[unsendable]});
        ++unsendable;
    }
    if (unsendable > 0) {
        _packageQueue.erase(_packageQueue.begin(), _packageQueue.begin() + static_cast<std::ptrdiff_t>(unsendable));
        writePackageQueue();
        if (_packageQueue.empty()) {
            _sendingSemaphore->signal();
            return;
        }
    }
    // Nothing is sent before it is on disk.
    writeIfChanged();
    _requestHandler->sendPackage(_packageQueue.front());
}

void TRLPackageHandler::sendNextInternal() {
    if (!_packageQueue.empty()) {
        _unstoredChanges.push_back({UnstoredChange::Delivered, _packageQueue.front()});
        _packageQueue.erase(_packageQueue.begin());
    }
    writePackageQueue();
    _sendingSemaphore->signal();
    sendFirstInternal();
}

void TRLPackageHandler::readPackageQueue() {
    const auto path = TRLUtil::getFullFilename(kPackageQueueFilename);
    // Under the lock no other copy of the game is writing, so a temporary file is a killed write's.
    base::FolderLock lock(path.parent_path());
    if (lock.held()) {
        if (int removed = base::FileManager::removeAbandonedTemporaryFiles(path)) {
            _logger->debug("Removed %d unfinished writes of the package queue", removed);
        }
    }
    _packageQueue.clear();
    if (auto stored = readStoredPackages(true, &_storedUnread)) {
        _packageQueue = std::move(*stored);
        _logger->debug("Package handler read %d packages", static_cast<int>(_packageQueue.size()));
    }
}

std::optional<std::vector<base::Ref<TRLActivityPackage>>> TRLPackageHandler::readStoredPackages(bool logging,
                                                                                                bool* unreadable) {
    bool found = false;
    base::Error error;
    base::Value archive = TRLUtil::readArchive(kPackageQueueFilename, &found, &error);
    *unreadable = false;
    if (!found) {
        if (logging) _logger->verbose("Package queue file not found");
        return std::nullopt;
    }
    if (TRLUtil::isReadError(error)) {
        if (logging) {
            _logger->error("Failed to read package queue file, which is kept (%s)",
                           error.localizedDescription().c_str());
        }
        *unreadable = true;
        return std::nullopt;
    }
    if (error) {
        if (logging) _logger->error("Failed to read package queue (%s)", error.localizedDescription().c_str());
        return std::nullopt;
    }
    if (!archive.isArray()) {
        if (logging) _logger->error("Failed to read package queue");
        return std::nullopt;
    }
    std::vector<base::Ref<TRLActivityPackage>> packages;
    for (const auto& item : archive.asArray()) {
        // An entry that is not a package is dropped here rather than blocking the queue's head.
        if (auto package = TRLActivityPackage::decode(item)) {
            packages.push_back(package);
        } else if (logging) {
            _logger->error("Failed to read activity package");
        }
    }
    return packages;
}

void TRLPackageHandler::takeUnreadPackages(const std::vector<base::Ref<TRLActivityPackage>>& unread) {
    // A head that may be in flight stays first: its delivery drops the first package.
    const bool inFlight = !_sendingSemaphore->wait(0);
    if (!inFlight) _sendingSemaphore->signal();
    const auto at = _packageQueue.begin() + (inFlight && !_packageQueue.empty() ? 1 : 0);
    _packageQueue.insert(at, unread.begin(), unread.end());
    _logger->debug("Package handler read %d packages", static_cast<int>(unread.size()));
}

bool TRLPackageHandler::writePackageQueue() {
    const auto path = TRLUtil::getFullFilename(kPackageQueueFilename);
    // Another copy of the game may share the file. Under the folder's lock, the packages this handler added and
    // delivered since its last write are applied in turn to what the file holds now, so that neither copy drops
    // what the other queued. A damaged file is replaced by this handler's queue; one that stands there but cannot be
    // read is left as it is, and the changes wait here for a write once it reads.
    base::FolderLock lock(path.parent_path());
    std::vector<base::Ref<TRLActivityPackage>> stored;
    bool unreadable = false;
    auto onDisk = readStoredPackages(false, &unreadable);
    if (unreadable) {
        _queueChanged = _queueChanged || !_unstoredChanges.empty();
        _logger->error("Package queue not written while its file cannot be read");
        return false;
    }
    if (_storedUnread) {
        _storedUnread = false;
        if (onDisk) takeUnreadPackages(*onDisk);
    }
    if (onDisk) {
        stored = std::move(*onDisk);
        for (const auto& [kind, package] : _unstoredChanges) {
            if (kind == UnstoredChange::Added) {
                enqueue(stored, package);
                continue;
            }
            const base::Value form = package->encode();
            auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& p) { return p->encode() == form; });
            if (it != stored.end()) stored.erase(it);
        }
    } else {
        stored = _packageQueue;
    }
    base::Value archive = base::Value::array();
    for (const auto& package : stored) archive.append(package->encode());
    if (!TRLUtil::writeArchive(archive, kPackageQueueFilename)) {
        // A delivered package dropped by the failed write would be sent again at the next launch: the queue stays
        // to be written (by the next wait, at the latest at termination).
        _queueChanged = true;
        _logger->error("Failed to write package queue");
        return false;
    }
    _unstoredChanges.clear();
    _queueChanged = false;
    _logger->debug("Package handler wrote %d packages", static_cast<int>(stored.size()));
    return true;
}
