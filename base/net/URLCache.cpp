/*
 * Keeps responses by request URL in an in-memory list ordered by last use and, when a folder is
 * set, in one file per entry. A lookup tries memory first, then the file, whose parsed entry goes
 * back into memory; a store updates memory, then the file, then deletes the oldest files until the
 * folder fits its capacity. One mutex guards both levels, and the methods ending in Locked expect
 * the caller to hold it. Lookup and store judge neither freshness nor HTTP rules: isStorable,
 * isFresh, validators, refreshed and invalidatedBy work on their arguments alone, and the caller
 * combines them.
 */
#include "base/net/URLCache.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/net/detail/HTTPDate.h"
#include "base/text/Digest.h"
#include "base/text/StringUtils.h"

namespace base {

namespace {

namespace fs = std::filesystem;
using SysClock = std::chrono::system_clock;

// Lives for the process, like the caches loads may still be using at exit.
struct Shared {
    std::mutex mutex;
    Ref<URLCache> cache;  // Guarded by mutex.
};
Shared& shared() {
    static auto* s = new Shared();
    return *s;
}


// The directives of a Cache-Control field: name (lower case) to value.
std::map<std::string, std::string> directives(const std::optional<std::string>& field) {
    // For example, "max-age=60, no-cache" gives max-age the value "60" and no-cache an empty one.
    // Blank items between commas are skipped, and a name given twice keeps its last value.
    std::map<std::string, std::string> out;
    if (!field) return out;
    std::stringstream ss(*field);
    std::string item;
    while (std::getline(ss, item, ',')) {
        size_t b = item.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        item = item.substr(b);
        item.erase(item.find_last_not_of(" \t") + 1);
        size_t eq = item.find('=');
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        // Without a '=', eq is npos and substr(0, eq) takes the whole item as the name.
        out[asciiLowercase(item.substr(0, eq))] = value;
    }
    return out;
}

// From earlier to later, in seconds: dates at the clock's far ends are more nanoseconds apart than it counts.
double secondsBetween(SysClock::time_point earlier, SysClock::time_point later) {
    return std::chrono::duration<double>(later.time_since_epoch()).count() -
           std::chrono::duration<double>(earlier.time_since_epoch()).count();
}

// Accepts a non-negative integer that fills the whole string: "60" gives 60, while "60s", "-1" and
// "" give nothing. stoll throws on empty or overflowing text, hence the catch.
std::optional<long long> number(const std::string& s) {
    try {
        size_t used = 0;
        long long n = std::stoll(s, &used);
        if (used != s.size() || n < 0) return std::nullopt;
        return n;
    } catch (...) {
        return std::nullopt;
    }
}

// Writes the byte count, a newline, then the raw bytes, so "200" becomes "3", a newline and "200".
// Since the length comes first, a value may hold newlines or zero bytes without escaping.
void writeField(std::ostream& out, std::string_view s) { out << s.size() << '\n' << s; }

bool readField(std::istringstream& in, std::string& s) {
    size_t n = 0;
    // The newline is consumed here so that the read below starts at the first byte of the value.
    // Fields above 64 MiB are refused.
    if (!(in >> n) || in.get() != '\n' || n > (64u << 20)) return false;
    // A length past what the entry still holds is a broken entry, not a reason to reserve it.
    if (n > static_cast<size_t>(std::max<std::streamsize>(in.rdbuf()->in_avail(), 0))) return false;
    s.resize(n);
    return static_cast<bool>(in.read(s.data(), static_cast<std::streamsize>(n)));
}

// The order of fields is the format: deserialize reads them back in the same sequence. A change to
// either function has to be matched in the other, and a new layout needs a new first line so that
// old files are rejected rather than misread.
std::string serialize(const CachedURLResponse& c) {
    std::ostringstream out;
    out << "base.net.cache 1\n";
    // The count is in milliseconds, and deserialize reads it as such.
    auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(c.storedAt().time_since_epoch()).count();
    writeField(out, std::to_string(seconds));
    const URLResponse& r = *c.response();
    writeField(out, r.url().absoluteString());
    auto* http = dynamic_cast<const HTTPURLResponse*>(&r);
    // The status doubles as the type tag: -1 marks a response that is not HTTP and selects the
    // other set of fields when reading.
    writeField(out, std::to_string(http ? http->statusCode() : -1));
    if (http) {
        writeField(out, http->HTTPVersion());
        writeField(out, std::to_string(http->allHeaderFields().size()));
        for (const auto& [name, value] : http->allHeaderFields().fields()) {
            writeField(out, name);
            writeField(out, value);
        }
    } else {
        writeField(out, r.MIMEType());
        writeField(out, std::to_string(r.expectedContentLength()));
        writeField(out, r.textEncodingName().value_or(""));
    }
    writeField(out, std::string_view(reinterpret_cast<const char*>(c.data().data()), c.data().size()));
    return out.str();
}

// Returns null for anything malformed, which the lookup treats as a missing entry.
Ref<CachedURLResponse> deserialize(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    if (!std::getline(in, magic) || magic != "base.net.cache 1") return nullptr;
    std::string stored, urlText, status;
    if (!readField(in, stored) || !readField(in, urlText) || !readField(in, status)) return nullptr;
    auto url = URL::fromString(urlText);
    auto ms = number(stored);
    if (!url || !ms) return nullptr;
    Ref<URLResponse> response;
    try {
        // stoi rather than number(), because -1 is a legal value here. Text that is no number
        // throws and ends in the catch below.
        int code = std::stoi(status);
        if (code >= 0) {
            std::string version, count;
            if (!readField(in, version) || !readField(in, count)) return nullptr;
            auto n = number(count);
            if (!n) return nullptr;
            HTTPHeaders headers;
            for (long long i = 0; i < *n; ++i) {
                std::string name, value;
                if (!readField(in, name) || !readField(in, value)) return nullptr;
                headers.add(name, value);
            }
            response = make<HTTPURLResponse>(*url, code, version, std::move(headers));
        } else {
            std::string mime, length, encoding;
            if (!readField(in, mime) || !readField(in, length) || !readField(in, encoding)) return nullptr;
            // The length is parsed as signed, so a negative expected length survives the round
            // trip. An empty encoding field stands for no encoding.
            response = make<URLResponse>(*url, mime, std::stoll(length),
                                         encoding.empty() ? std::nullopt : std::optional<std::string>(encoding));
        }
    } catch (...) {
        return nullptr;
    }
    std::string body;
    if (!readField(in, body)) return nullptr;
    // A time the clock cannot hold is a broken entry.
    constexpr long long latest = std::chrono::duration_cast<std::chrono::milliseconds>(SysClock::duration::max()).count();
    if (*ms > latest) return nullptr;
    // The policy is not in the file; Allowed is right because storeCachedResponse writes no entry
    // with another policy.
    return make<CachedURLResponse>(response, Data(body.begin(), body.end()), URLCacheStoragePolicy::Allowed,
                                   SysClock::time_point(std::chrono::milliseconds(*ms)));
}

std::string defaultCacheFolder() { return (cachesDirectory() / "URLCache").string(); }

}  // namespace

CachedURLResponse::CachedURLResponse(Ref<URLResponse> response, Data data, URLCacheStoragePolicy policy,
                                     TimePoint storedAt)
    : _response(std::move(response)), _data(std::move(data)), _policy(policy), _storedAt(storedAt) {}

URLCache* URLCache::sharedURLCache() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    // Created on first use, and again after setSharedURLCache was given null: 4 MiB of bodies in
    // memory and 20 MiB on disk.
    if (!shared().cache) shared().cache = make<URLCache>(4u << 20, 20u << 20, defaultCacheFolder());
    // The pointer is borrowed. The shared slot owns the cache, so a caller that needs it beyond a
    // later setSharedURLCache must hold its own Ref.
    return shared().cache.get();
}

void URLCache::setSharedURLCache(Ref<URLCache> cache) {
    // Declared before the lock so that it is destroyed after the unlock: if this was the last
    // reference, the old cache is torn down without the mutex held.
    Ref<URLCache> old;
    std::lock_guard<std::mutex> lock(shared().mutex);
    old = std::move(shared().cache);
    shared().cache = std::move(cache);
}

URLCache::URLCache(size_t memoryCapacity, size_t diskCapacity, std::optional<std::string> diskPath)
    : _memoryCapacity(memoryCapacity),
      _diskCapacity(diskCapacity),
      _diskPath(diskPath && !diskPath->empty() ? diskPath : std::nullopt) {}

// URLs that differ only in their fragment share an entry. The method is not part of the key, so
// the GET test in isStorable is what keeps answers to other methods from taking a GET's place. A
// request without a URL gives an empty key, which callers treat as not cacheable.
std::string URLCache::keyFor(const URLRequest& request) {
    return request.url() ? request.url()->absoluteStringWithoutFragment() : std::string();
}

// Needs _diskPath to be set; callers test it first. Hashing turns a URL of any length, slashes
// included, into a fixed-length file name.
std::string URLCache::fileFor(const std::string& key) const {
    return (fs::path(*_diskPath) / sha256Hex(key)).string();
}

Ref<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
    std::string key = keyFor(request);
    if (key.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    if (auto it = _index.find(key); it != _index.end()) {
        // splice relinks the node at the front without copying it, and list iterators stay valid,
        // so _index needs no update.
        _lru.splice(_lru.begin(), _lru, it->second);
        return it->second->second;
    }
    if (!_diskPath) return nullptr;
    std::string file = fileFor(key);
    // Read without exceptions: a directory standing in the entry's place fails the read instead of throwing.
    const std::optional<Data> bytes = FileManager::readFile(file);
    if (!bytes) return nullptr;
    Ref<CachedURLResponse> cached = deserialize(std::string(bytes->begin(), bytes->end()));
    // The entry must also carry the URL it was looked up by; one that yields another key is
    // dropped like a broken one.
    if (!cached || cached->response()->url().absoluteStringWithoutFragment() != key) {
        std::error_code ec;
        fs::remove(file, ec);  // unreadable entries count as absent
        return nullptr;
    }
    insertMemoryLocked(key, cached);
    return cached;
}

void URLCache::eraseMemoryLocked(const std::string& key) {
    if (auto it = _index.find(key); it != _index.end()) {
        // The size and the list node are both reached through the iterator held in _index, so the
        // index entry has to go last.
        _memoryUsage -= it->second->second->data().size();
        _lru.erase(it->second);
        _index.erase(it);
    }
}

// Puts the entry at the front and evicts from the back until the bodies fit. With a capacity of
// 100 and bodies of 30 and, least recently used, 60, adding 50 makes 140; dropping the 60 leaves
// 80. Only body bytes are counted, not headers or keys.
void URLCache::insertMemoryLocked(const std::string& key, Ref<CachedURLResponse> cached) {
    eraseMemoryLocked(key);
    size_t size = cached->data().size();
    // Checked after the old entry is gone, so an oversized answer still displaces its predecessor.
    // It also means the new entry fits alone, and the loop below stops before evicting it.
    if (size > _memoryCapacity) return;
    _lru.emplace_front(key, std::move(cached));
    _index[key] = _lru.begin();
    _memoryUsage += size;
    while (_memoryUsage > _memoryCapacity && !_lru.empty()) {
        _memoryUsage -= _lru.back().second->data().size();
        // The key is read from the node, so this must come before pop_back.
        _index.erase(_lru.back().first);
        _lru.pop_back();
    }
}

void URLCache::storeCachedResponse(Ref<CachedURLResponse> cached, const URLRequest& request) {
    std::string key = keyFor(request);
    // A refused call changes nothing: an entry already stored under the key stays.
    if (!cached || key.empty() || cached->storagePolicy() == URLCacheStoragePolicy::NotAllowed) return;
    std::lock_guard<std::mutex> lock(_mutex);
    insertMemoryLocked(key, cached);
    if (!_diskPath) return;
    std::error_code ec;
    std::string file = fileFor(key);
    // One entry never crowds out the rest. An answer that does not reach the disk (kept in memory only, too large
    // for it, or a write that failed) still replaces the one stored there before: left, that older answer came
    // back once memory let go of the new.
    const bool toDisk =
        cached->storagePolicy() == URLCacheStoragePolicy::Allowed && cached->data().size() <= _diskCapacity / 20;
    // The limit is a twentieth of the disk capacity: with 20 MiB, a body of exactly 1 MiB is
    // written and one byte more stays in memory only.
    if (!toDisk || !writeEntry(file, *cached)) {
        fs::remove(file, ec);
        return;
    }
    trimDiskLocked();
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
    std::string key = keyFor(request);
    if (key.empty()) return;
    std::lock_guard<std::mutex> lock(_mutex);
    eraseMemoryLocked(key);
    if (!_diskPath) return;
    std::error_code ec;
    fs::remove(fileFor(key), ec);
}

// Writes to a temporary file and renames it over the entry, so a failure midway leaves no
// half-written entry under the final name. Returns false on failure, and the caller then removes
// the old entry.
bool URLCache::writeEntry(const std::string& file, const CachedURLResponse& cached) const {
    std::error_code ec;
    // An error here is not tested, since opening the file below fails if the folder is missing.
    fs::create_directories(*_diskPath, ec);
    std::string tmp = file + ".tmp";
    // An empty directory in the place of the entry or its temporary would fail every write of the entry.
    for (const std::string& path : {tmp, file}) FileManager::removeEmptyDirectory(path);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << serialize(cached);
        // Stream errors are sticky, so this one test after the flush also catches a failure of the
        // write above. The enclosing block closes the file before the rename.
        if (!out.flush()) {
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, file, ec);
    if (!ec) return true;
    fs::remove(tmp, ec);
    return false;
}

// Deletes by time of last write, oldest first. Lookups do not rewrite files, so frequent reading
// does not protect an entry here as it does in memory. With a capacity of 100 and files of 50, 40
// and 30 from oldest to newest, deleting the 50 brings 120 down to 70 and the loop stops.
void URLCache::trimDiskLocked() {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    size_t total = 0;
    for (const auto& entry : fs::directory_iterator(*_diskPath, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        total += entry.file_size(ec);
        files.emplace_back(entry.last_write_time(ec), entry.path());
    }
    if (total <= _diskCapacity) return;
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
        if (total <= _diskCapacity) break;
        // The min keeps the unsigned total from wrapping below zero if the size read now exceeds
        // what remains.
        total -= std::min<size_t>(total, fs::file_size(path, ec));
        fs::remove(path, ec);
    }
}

size_t URLCache::currentDiskUsage() const {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_diskPath) return 0;
    size_t total = 0;
    std::error_code ec;
    // With the error code overload, a folder that does not exist yet iterates as empty and gives
    // 0.
    for (const auto& entry : fs::directory_iterator(*_diskPath, ec))
        if (entry.is_regular_file(ec)) total += entry.file_size(ec);
    return total;
}

bool URLCache::isStorable(const URLRequest& request, const URLResponse& response) {
    if (request.HTTPMethod() != "GET") return false;
    if (directives(request.valueForHTTPHeaderField("Cache-Control")).count("no-store")) return false;
    auto* http = dynamic_cast<const HTTPURLResponse*>(&response);
    // Responses other than HTTP carry no caching rules, so a GET without no-store is enough.
    if (!http) return true;
    // 206 is absent, so part of a resource is not stored under the key of the whole.
    static const int kCacheable[] = {200, 203, 300, 301, 308, 410};
    if (std::find(std::begin(kCacheable), std::end(kCacheable), http->statusCode()) == std::end(kCacheable)) return false;
    auto cc = directives(http->valueForHTTPHeaderField("Cache-Control"));
    if (cc.count("no-store")) return false;
    if (http->valueForHTTPHeaderField("Vary").value_or("") == "*") return false;
    return true;
}

// Lists the URLs whose stored answers a successful change makes stale; removing them is left to
// the caller. A POST to /items answered 201 with Location: /items/7 yields both. Safe methods and
// statuses outside 200 to 399 yield none, while an unknown method counts as a change.
std::vector<URL> URLCache::invalidatedBy(const URLRequest& request, const HTTPURLResponse& response) {
    static constexpr std::string_view kSafe[] = {"GET", "HEAD", "OPTIONS", "TRACE"};
    const std::string& method = request.HTTPMethod();
    const int status = response.statusCode();
    if (!request.url() || status < 200 || status >= 400 || std::find(std::begin(kSafe), std::end(kSafe), method) != std::end(kSafe))
        return {};
    std::vector<URL> out{*request.url()};
    for (const char* field : {"Location", "Content-Location"}) {
        const auto value = response.valueForHTTPHeaderField(field);
        // A relative value is resolved against the request URL, and one that does not parse is
        // skipped.
        if (!value) continue;
        // Another origin's answers are not this server's to make stale.
        if (auto named = URL::fromString(*value, *request.url()); named && named->hasSameOrigin(*request.url()))
            out.push_back(*named);
    }
    return out;
}

// Compares the answer's age with a lifetime taken from the first source present: max-age, then
// Expires, then Last-Modified. With max-age=60 and Age: 20, an answer stored 30 seconds ago has
// age 50 and is fresh; at 40 seconds the age is 60 and it is stale.
bool URLCache::isFresh(const CachedURLResponse& cached, SysClock::time_point now) {
    auto* http = dynamic_cast<const HTTPURLResponse*>(cached.response().get());
    if (!http) return true;
    auto cc = directives(http->valueForHTTPHeaderField("Cache-Control"));
    if (cc.count("no-cache")) return false;
    auto date = netdetail::parseHTTPDate(http->valueForHTTPHeaderField("Date").value_or(""));
    double lifetime = 0;
    if (auto it = cc.find("max-age"); it != cc.end()) {
        auto n = number(it->second);
        // A malformed max-age counts as stale instead of falling through to Expires.
        if (!n) return false;
        lifetime = static_cast<double>(*n);
    } else if (auto expires = http->valueForHTTPHeaderField("Expires")) {
        auto e = netdetail::parseHTTPDate(*expires);
        if (!e) return false;  // an invalid Expires means already expired
        // Measured from the server's own Date where there is one, so a difference between the two
        // clocks does not alter the lifetime. An Expires before that date gives a negative
        // lifetime.
        lifetime = secondsBetween(date.value_or(cached.storedAt()), *e);
    } else if (auto lm = netdetail::parseHTTPDate(http->valueForHTTPHeaderField("Last-Modified").value_or(""))) {
        // The usual heuristic: a tenth of the time since the last change.
        lifetime = 0.1 * secondsBetween(*lm, date.value_or(cached.storedAt()));
    } else {
        return false;
    }
    double age = secondsBetween(cached.storedAt(), now);
    // Time the answer had already spent in other caches before it arrived here; a missing or
    // malformed Age adds nothing.
    if (auto a = number(http->valueForHTTPHeaderField("Age").value_or(""))) age += static_cast<double>(*a);
    return age < lifetime;
}

// Gives the headers that make a repeat request conditional, with the stored values sent back
// unchanged. The result is empty when the answer has neither field or is not HTTP.
HTTPHeaders URLCache::validators(const CachedURLResponse& cached) {
    HTTPHeaders out;
    auto* http = dynamic_cast<const HTTPURLResponse*>(cached.response().get());
    if (!http) return out;
    if (auto etag = http->valueForHTTPHeaderField("ETag")) out.set("If-None-Match", *etag);
    if (auto lm = http->valueForHTTPHeaderField("Last-Modified")) out.set("If-Modified-Since", *lm);
    return out;
}

// Builds a new entry and leaves the stored one as it was, since others may hold it. Storing the
// result is up to the caller. A stored 200 with Content-Length: 500, refreshed by a 304 with
// Content-Length: 0 and max-age=60, stays a 200 of length 500 and takes the new max-age.
Ref<CachedURLResponse> URLCache::refreshed(const CachedURLResponse& stored, const HTTPURLResponse& notModified,
                                           SysClock::time_point now) {
    auto* http = dynamic_cast<const HTTPURLResponse*>(stored.response().get());
    if (!http) return make<CachedURLResponse>(stored.response(), stored.data(), stored.storagePolicy(), now);
    // The body is kept decoded as it arrived: fields about it stay as they were. Connection fields are no
    // part of a stored answer.
    static constexpr std::string_view kKept[] = {"Content-Length", "Content-Encoding", "Content-Type", "Content-Range",
                                                 "Transfer-Encoding", "Connection", "Keep-Alive", "TE", "Trailer",
                                                 "Upgrade", "Proxy-Connection"};
    const auto kept = [](std::string_view name) {
        return std::any_of(std::begin(kKept), std::end(kKept),
                           [name](std::string_view k) { return HTTPHeaders::namesEqual(name, k); });
    };
    HTTPHeaders headers = http->allHeaderFields();
    // The stored Date and Age told the old answer's age; the 304's (or, without them, its arrival) tell the new one.
    headers.remove("Date");
    // Left in place, a stored Age of 3000 under max-age=3600 would leave only 600 seconds of the
    // renewed lifetime.
    headers.remove("Age");
    for (const auto& [name, value] : notModified.allHeaderFields().fields())
        if (!kept(name)) headers.set(name, value);
    auto response = make<HTTPURLResponse>(http->url(), http->statusCode(), http->HTTPVersion(), std::move(headers));
    // Passing now as the storing time restarts the age that isFresh computes, and stands in for
    // Date there when the 304 had none.
    return make<CachedURLResponse>(Ref<URLResponse>(response.get()), stored.data(), stored.storagePolicy(), now);
}

}  // namespace base
