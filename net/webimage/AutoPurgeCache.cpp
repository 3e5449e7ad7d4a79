/*
 * Keeps pictures in a list ordered by use, with a hash index from key to list node, so lookup,
 * reordering and removal need no scan. The list, the index and the running cost change together
 * under one mutex, and both storing and lowering a limit end in the same trimming loop. A memory
 * warning reaches the cache through the notification center and empties it.
 */
#include "net/webimage/AutoPurgeCache.h"

#include "host/Application.h"

AutoPurgeCache::AutoPurgeCache(std::string name) : _name(std::move(name)) {
    base::NotificationCenter::defaultCenter()->addObserver(this, &AutoPurgeCache::onMemoryWarning,
                                                           host::UIApplicationDidReceiveMemoryWarningNotification,
                                                           nullptr);
}

AutoPurgeCache::~AutoPurgeCache() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

base::Ref<host::Picture> AutoPurgeCache::objectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto it = _index.find(key);
    if (it == _index.end()) return nullptr;
    // Splicing moves the node to the front without copying it, so the iterator held in _index
    // stays valid.
    _entries.splice(_entries.begin(), _entries, it->second);
    return it->second->object;
}

void AutoPurgeCache::setObject(base::Ref<host::Picture> object, const std::string& key, size_t cost) {
    if (!object) {
        // Done before the lock is taken, because removeObjectForKey locks the same non-recursive
        // mutex.
        removeObjectForKey(key);
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    // A stored key is taken out first, so its old cost is not counted twice: replacing cost 30
    // with 50 in a total of 80 gives 50, then 100.
    if (const auto it = _index.find(key); it != _index.end()) {
        _totalCost -= it->second->cost;
        _entries.erase(it->second);
        _index.erase(it);
    }
    _entries.push_front({key, std::move(object), cost});
    _index[key] = _entries.begin();
    _totalCost += cost;
    trimLocked();
}

void AutoPurgeCache::removeObjectForKey(const std::string& key) {
    base::Ref<host::Picture> released;  // let go of outside the lock
    std::lock_guard<std::mutex> lock(_mutex);
    const auto it = _index.find(key);
    if (it == _index.end()) return;
    released = std::move(it->second->object);
    _totalCost -= it->second->cost;
    _entries.erase(it->second);
    _index.erase(it);
}

void AutoPurgeCache::removeAllObjects() {
    // Declared before the lock, so it is destroyed after the unlock and the pictures are released
    // without holding the mutex.
    std::list<Entry> released;
    std::lock_guard<std::mutex> lock(_mutex);
    released.swap(_entries);
    _index.clear();
    _totalCost = 0;
}

size_t AutoPurgeCache::totalCostLimit() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _totalCostLimit;
}

void AutoPurgeCache::setTotalCostLimit(size_t limit) {
    std::lock_guard<std::mutex> lock(_mutex);
    _totalCostLimit = limit;
    trimLocked();
}

size_t AutoPurgeCache::countLimit() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _countLimit;
}

void AutoPurgeCache::setCountLimit(size_t limit) {
    std::lock_guard<std::mutex> lock(_mutex);
    _countLimit = limit;
    trimLocked();
}

size_t AutoPurgeCache::count() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries.size();
}

size_t AutoPurgeCache::totalCost() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _totalCost;
}

// Needs _mutex held by the caller. With a cost limit of 100 and costs 30, 50, 40 from newest to
// oldest, the total of 120 drops to 80 once the 40 goes, and the loop stops.
void AutoPurgeCache::trimLocked() {
    // The newest entry stays even when it alone is over the cost limit, so a store is never lost at once.
    while (_entries.size() > 1 && ((_totalCostLimit && _totalCost > _totalCostLimit) ||
                                   (_countLimit && _entries.size() > _countLimit))) {
        _totalCost -= _entries.back().cost;
        // The key is read from the entry itself, so the index is cleared before pop_back destroys
        // it.
        _index.erase(_entries.back().key);
        _entries.pop_back();
    }
}
