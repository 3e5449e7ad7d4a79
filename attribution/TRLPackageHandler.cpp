#include "attribution/TRLPackageHandler.h"

#include "attribution/TRLActivityHandler.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLRequestHandler.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TRLUtil.h"
#include "base/fs/FileManager.h"

base::Ref<TRLPackageHandler> TRLPackageHandler::handlerWithActivityHandler(TRLActivityHandler* activityHandler,
                                                                           bool startPaused) {
    auto handler = base::make<TRLPackageHandler>();
    handler->initWithActivityHandler(activityHandler, startPaused);
    return handler;
}

void TRLPackageHandler::initWithActivityHandler(TRLActivityHandler* activityHandler, bool startPaused) {
    _internalQueue = base::DispatchQueue::create("io.trail.PackageQueue");
    _activityHandler = base::Weak<TRLActivityHandler>(activityHandler);
    base::Ref<TRLPackageHandler> self(this);
    _internalQueue->async([self, startPaused] { self->initInternal(startPaused); });
}

void TRLPackageHandler::initInternal(bool startPaused) {
    _paused = startPaused;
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

void TRLPackageHandler::waitUntilStored() {
    base::Ref<TRLPackageHandler> self(this);
    _internalQueue->sync([self] { self->writeIfChanged(); });
}

std::vector<base::Ref<TRLActivityPackage>> TRLPackageHandler::packages() {
    std::vector<base::Ref<TRLActivityPackage>> copy;
    _internalQueue->sync([&] { copy = _packageQueue; });
    return copy;
}

void TRLPackageHandler::addInternal(base::Ref<TRLActivityPackage> package) {
    if (package->activityKind == TRLActivityKindClick && !_packageQueue.empty()) {
        _packageQueue.insert(_packageQueue.begin() + 1, package);
    } else {
        _packageQueue.push_back(package);
    }
    _logger->debug("Added package %d (%s)", static_cast<int>(_packageQueue.size()), package->description().c_str());
    _logger->verbose("%s", package->extendedString().c_str());
    // The file format has no append: each write is the whole queue. Adds that arrive together are
    // written once, with the last of them.
    _queueChanged = true;
    if (--_pendingAdds == 0) writePackageQueue();
}

void TRLPackageHandler::writeIfChanged() {
    if (_queueChanged) writePackageQueue();
}

void TRLPackageHandler::sendFirstInternal() {
    if (_packageQueue.empty()) return;
    if (_paused) {
        _logger->debug("Package handler is paused");
        return;
    }
    if (!_sendingSemaphore->wait(0)) {
        _logger->verbose("Package handler is already sending");
        return;
    }
    // Nothing is sent before it is on disk.
    writeIfChanged();
    _requestHandler->sendPackage(_packageQueue.front());
}

void TRLPackageHandler::sendNextInternal() {
    if (!_packageQueue.empty()) _packageQueue.erase(_packageQueue.begin());
    writePackageQueue();
    _sendingSemaphore->signal();
    sendFirstInternal();
}

void TRLPackageHandler::readPackageQueue() {
    _packageQueue.clear();
    if (int removed = base::FileManager::removeAbandonedTemporaryFiles(TRLUtil::getFullFilename(kPackageQueueFilename))) {
        _logger->debug("Removed %d unfinished writes of the package queue", removed);
    }
    bool found = false;
    base::Error error;
    base::Value archive = TRLUtil::readArchive(kPackageQueueFilename, &found, &error);
    if (!found) {
        _logger->verbose("Package queue file not found");
        return;
    }
    if (error) {
        _logger->error("Failed to read package queue (%s)", error.localizedDescription().c_str());
        return;
    }
    if (!archive.isArray()) {
        _logger->error("Failed to read package queue");
        return;
    }
    for (const auto& item : archive.asArray()) {
        // An entry that is not a package is dropped here rather than blocking the queue's head.
        if (auto package = TRLActivityPackage::decode(item)) {
            _packageQueue.push_back(package);
        } else {
            _logger->error("Failed to read activity package");
        }
    }
    _logger->debug("Package handler read %d packages", static_cast<int>(_packageQueue.size()));
}

void TRLPackageHandler::writePackageQueue() {
    base::Value archive = base::Value::array();
    for (const auto& package : _packageQueue) archive.append(package->encode());
    if (!TRLUtil::writeArchive(archive, kPackageQueueFilename)) {
        _logger->error("Failed to write package queue");
        return;
    }
    _queueChanged = false;
    _logger->debug("Package handler wrote %d packages", static_cast<int>(_packageQueue.size()));
}
