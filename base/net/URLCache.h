// The URL cache: responses kept in memory and on disk, with the HTTP rules
// for what may be stored and when a stored answer is still fresh.
// Any thread; shared through Ref; the shared cache lives for the process.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLRequest.h"
#include "base/net/URLResponse.h"

namespace base {

enum class URLCacheStoragePolicy { Allowed = 0, AllowedInMemoryOnly = 1, NotAllowed = 2 };

class CachedURLResponse : public Object {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    CachedURLResponse(Ref<URLResponse> response, Data data,
                      URLCacheStoragePolicy policy = URLCacheStoragePolicy::Allowed,
                      TimePoint storedAt = std::chrono::system_clock::now());

    [[nodiscard]] const Ref<URLResponse>& response() const { return _response; }
    [[nodiscard]] const Data& data() const { return _data; }
    [[nodiscard]] URLCacheStoragePolicy storagePolicy() const { return _policy; }
    // When the response was received; its age counts from here.
    [[nodiscard]] TimePoint storedAt() const { return _storedAt; }

private:
    Ref<URLResponse> _response;
    Data _data;
    URLCacheStoragePolicy _policy;
    TimePoint _storedAt;
};

class URLCache : public Object {
public:
    // 4 MB in memory and 20 MB on disk in the "URLCache" folder of the
    // application's Library/Caches.
    static URLCache* sharedURLCache();
    static void setSharedURLCache(Ref<URLCache> cache);

    // An empty diskPath keeps the cache in memory only. Capacities in bytes.
    URLCache(size_t memoryCapacity, size_t diskCapacity, std::optional<std::string> diskPath);

    // The stored answer for a GET of the request's URL, whatever its age.
    [[nodiscard]] Ref<CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
    void storeCachedResponse(Ref<CachedURLResponse> cached, const URLRequest& request);
    // Drops the stored answer for the request's URL, in memory and on disk.
    void removeCachedResponseForRequest(const URLRequest& request);

    [[nodiscard]] size_t memoryCapacity() const { return _memoryCapacity; }
    [[nodiscard]] size_t diskCapacity() const { return _diskCapacity; }
    [[nodiscard]] size_t currentDiskUsage() const;

    // HTTP caching rules (RFC 9111, private cache).
    // Whether a response to this request may be stored at all.
    [[nodiscard]] static bool isStorable(const URLRequest& request, const URLResponse& response);
    // The URLs whose stored answers this response makes stale: after a non-error answer to a method that may
    // change the resource (any but GET, HEAD, OPTIONS and TRACE), the request's URL and the same origin's
    // Location and Content-Location.
    [[nodiscard]] static std::vector<URL> invalidatedBy(const URLRequest& request, const HTTPURLResponse& response);
    // Whether a stored answer may be used without asking the server.
    [[nodiscard]] static bool isFresh(const CachedURLResponse& cached,
                                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // If-None-Match / If-Modified-Since for revalidating, or empty fields.
    [[nodiscard]] static HTTPHeaders validators(const CachedURLResponse& cached);
    // The stored answer made current by the 304 that answered its revalidation: the 304's header fields
    // replace the stored ones, except those that describe the stored body as it was received (its
    // length, coding, type and range) and those of the connection; its Date and Age are the 304's alone,
    // and its age counts from `now`. Same body and storage policy.
    [[nodiscard]] static Ref<CachedURLResponse> refreshed(const CachedURLResponse& stored,
                                                          const HTTPURLResponse& notModified,
                                                          std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

private:
    static std::string keyFor(const URLRequest& request);
    std::string fileFor(const std::string& key) const;
    void eraseMemoryLocked(const std::string& key);
    void insertMemoryLocked(const std::string& key, Ref<CachedURLResponse> cached);
    // Writes the entry to `file` through a temporary beside it; false when it is not there whole.
    bool writeEntry(const std::string& file, const CachedURLResponse& cached) const;
    void trimDiskLocked();

    const size_t _memoryCapacity, _diskCapacity;
    const std::optional<std::string> _diskPath;

    mutable std::mutex _mutex;
    // Guarded by _mutex: most recently used first.
    std::list<std::pair<std::string, Ref<CachedURLResponse>>> _lru;
    std::map<std::string, std::list<std::pair<std::string, Ref<CachedURLResponse>>>::iterator> _index;
    size_t _memoryUsage = 0;
};

}  // namespace base
