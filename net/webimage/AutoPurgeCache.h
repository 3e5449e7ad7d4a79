// The memory half of the image cache: pictures by key with a cost, trimmed to a total-cost limit and a
// count limit (least recently used first), and emptied on every memory warning.
// Any thread. Owned by its WIImageCache; holds its pictures.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Picture.h"

class AutoPurgeCache : public base::Object {
public:
    explicit AutoPurgeCache(std::string name = {});
    ~AutoPurgeCache() override;

    [[nodiscard]] base::Ref<host::Picture> objectForKey(const std::string& key);
    void setObject(base::Ref<host::Picture> object, const std::string& key, size_t cost = 0);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();

    // 0 means no limit (the default for both).
    [[nodiscard]] size_t totalCostLimit() const;
    void setTotalCostLimit(size_t limit);
    [[nodiscard]] size_t countLimit() const;
    void setCountLimit(size_t limit);

    [[nodiscard]] size_t count() const;
    [[nodiscard]] size_t totalCost() const;
    [[nodiscard]] const std::string& name() const { return _name; }

private:
    struct Entry {
        std::string key;
        base::Ref<host::Picture> object;
        size_t cost;
    };
    void onMemoryWarning(base::Notification*) { removeAllObjects(); }
    void trimLocked();

    const std::string _name;
    mutable std::mutex _mutex;
    // Guarded by _mutex: most recently used first.
    std::list<Entry> _entries;
    std::unordered_map<std::string, std::list<Entry>::iterator> _index;
    size_t _totalCost = 0;
    size_t _totalCostLimit = 0;
    size_t _countLimit = 0;
};
