// The five files of the analytics instance, in the form of TallyArchive.
#include "analytics/Tally.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "analytics/TallyArchive.h"
#include "analytics/TallyDeviceInfo.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/text/Format.h"
#include "base/text/Log.h"

namespace {

// In a variant's archive: false when it was archived waiting for its first start, absent for the others.
constexpr const char* StartedKey = "started";

// The token comes from the caller: anything but a plain name character is escaped, so it can never
// leave the Library folder or name another file.
std::string fileNameComponent(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += base::checkedFormat("%%%02X", c);
        }
    }
    return out;
}

base::Value numbers(const std::set<uint64_t>& set) {
    base::Value::Array items;
    for (uint64_t n : set) items.emplace_back(n);
    return base::Value(std::move(items));
}

std::set<uint64_t> numberSet(const base::Value& value) {
    std::set<uint64_t> set;
    for (const auto& item : value.asArray()) {
        if (item.isNumber()) set.insert(item.unsignedIntegerValue());
    }
    return set;
}

// Whether two values in the form the files hold them are the same, NaN being the same as NaN: a record read back is
// found even when it holds one.
bool sameStoredForm(const base::Value& a, const base::Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case base::Value::Type::Real:
            return a == b || (std::isnan(a.doubleValue()) && std::isnan(b.doubleValue()));
        case base::Value::Type::Array:
            return std::ranges::equal(a.asArray(), b.asArray(), sameStoredForm);
        case base::Value::Type::Dictionary:
            return std::ranges::equal(a.asDictionary(), b.asDictionary(), [](const auto& x, const auto& y) {
                return x.first == y.first && sameStoredForm(x.second, y.second);
            });
        default:
            return a == b;
    }
}

// Whether something stands at path that cannot be read (no permission, a folder or a pipe in its place): it may
// hold records, so it is neither removed nor written over, and what is queued meanwhile waits in memory until it reads.
bool standsUnreadable(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno != ENOENT && errno != ENOTDIR;
    struct stat st{};
    const bool unreadable = ::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode));
    ::close(fd);
    return unreadable;
}

// The root of an archive, or null when it is missing or cannot be read (then `unreadable` is set); a damaged file is
// removed, and so are the temporary files of writes to it that a dead process left unfinished. Another copy of the
// game started with the same home may be archiving meanwhile: a temporary changed lately may be its write in
// progress, and stays.
base::Value readArchive(const std::filesystem::path& path, bool* unreadable = nullptr) {
    if (unreadable) *unreadable = false;
    base::FileManager::removeAbandonedTemporaryFiles(path, base::FileManager::abandonedTemporaryAge);
    if (!base::FileManager::fileExists(path)) return {};
    base::Error error;
    const std::optional<base::Data> bytes = base::FileManager::readFile(path, &error);
    if (!bytes) {
        base::checkedLog("Tally: keeping %s, which cannot be read: %s", path.c_str(), error.localizedDescription().c_str());
        if (unreadable) *unreadable = true;
        return {};
    }
    std::optional<base::Value> root = TallyArchive::rootObjectWithData(*bytes);
    if (!root) {
        base::FileManager::removeItem(path);
        return {};
    }
    return *root;
}

}  // namespace

std::filesystem::path Tally::filePathForData(std::string_view kind) const {
    return base::libraryDirectory() / ("tally-" + fileNameComponent(_apiToken) + "-" + std::string(kind) + ".plist");
}

void Tally::archive() {
    archiveEvents();
    archivePeople();
    archiveProperties();
    archiveVariants();
    archiveEventBindings();
}

// Another copy of the game started with the same home shares the queue files, and so does any instance here with
// the same token. Each write of a queue, and each flush, holds the Library folder's lock, reads the file again and
// puts the records added here since the last write after what it holds: neither drops what the other queued.
void Tally::archiveQueue(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path) {
    base::FolderLock lock(path.parent_path());
    mergeStoredQueue(queue, unstored, path);
    writeQueue(queue, unstored, path);
}

void Tally::mergeStoredQueue(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path) {
    const std::optional<base::Value> stored = TallyArchive::readRootObject(path);
    if (!stored || !stored->isArray()) return;  // nothing to keep there: this queue replaces it
    mergeStoredRecords(queue, unstored, stored->asArray(), &queue == &_peopleQueue ? _movedWaiting.size() : 0);
}

void Tally::mergeStoredRecords(base::Value::Array& queue, size_t& unstored, base::Value::Array stored, size_t moved) {
    unstored = std::min(unstored, queue.size());  // the cap may have dropped some of them since
    base::Value::Array merged = std::move(stored);
    merged.insert(merged.end(), queue.end() - static_cast<std::ptrdiff_t>(unstored), queue.end());
    // The oldest go as when a record is added to a full queue, and only then: an identify may leave more than
    // the cap in the file, or in memory when the file could not be written (it moves every waiting record), and a
    // merge adding nothing else keeps them all.
    if (unstored > moved && merged.size() > MaximumQueueSize) {
        merged.erase(merged.begin(), merged.end() - static_cast<std::ptrdiff_t>(MaximumQueueSize));
    }
    unstored = std::min(unstored, merged.size());
    queue = std::move(merged);
}

bool Tally::writeQueue(const base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path) {
    if (standsUnreadable(path) || !TallyArchive::writeRootObject(base::Value(queue), path)) return false;
    unstored = 0;
    return true;
}

std::optional<base::FolderLock> Tally::handOverBatch(base::Value::Array& queue, size_t& unstored,
                                                    const std::filesystem::path& path,
                                                    const std::filesystem::path& sendingPath, size_t count) {
    const auto front = queue.begin() + static_cast<std::ptrdiff_t>(count);
    if (!TallyArchive::writeRootObject(base::Value(base::Value::Array(queue.begin(), front)), sendingPath)) return {};
    // Free: the file is made and removed only under the folder's lock, which the sender holds until it has this.
    base::FolderLock sending(sendingPath, base::FolderLock::Wait::Never);
    base::Value::Array rest(front, queue.end());
    if (!sending.held() || !writeQueue(rest, unstored, path)) {
        base::FileManager::removeItem(sendingPath);  // the queue's file still holds the batch
        return {};
    }
    queue = std::move(rest);
    return sending;
}

bool Tally::takeBackBatch(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path,
                          const std::filesystem::path& sendingPath, const base::Value::Array& batch) {
    mergeStoredQueue(queue, unstored, path);
    // Past the cap too, like an identify's records: each was kept within it while queued.
    queue.insert(queue.begin(), batch.begin(), batch.end());
    // Unwritten, the sending file keeps the batch for a later flush to take back.
    if (!writeQueue(queue, unstored, path)) return false;
    base::FileManager::removeItem(sendingPath);
    return true;
}

bool Tally::batchDroppedByReset(const std::filesystem::path& sendingPath) {
    std::error_code error;
    return std::filesystem::file_size(sendingPath, error) == 0 && !error;  // a written batch is never empty
}

Tally::SendingFile Tally::takeBackAbandonedBatch(base::Value::Array& queue, size_t& unstored,
                                                 const std::filesystem::path& path,
                                                 const std::filesystem::path& sendingPath) {
    if (!base::FileManager::fileExists(sendingPath)) return SendingFile::Free;
    const base::FolderLock abandoned(sendingPath, base::FolderLock::Wait::Never);
    // Being sent: its sender sends what the queue's file holds after it. One that cannot even be opened is no
    // sender's (each reads its own) and is read below.
    if (!abandoned.held() && !standsUnreadable(sendingPath)) return SendingFile::Held;
    bool unreadable = false;
    const base::Value batch = readArchive(sendingPath, &unreadable);  // a damaged one is removed
    // Like a queue's file, one that cannot be read may hold records never sent: it stays until it reads, and is
    // taken back then; the flush sends the queue meanwhile without it.
    if (unreadable) return SendingFile::Unreadable;
    if (batch.isArray()) {
        return takeBackBatch(queue, unstored, path, sendingPath, batch.asArray()) ? SendingFile::Free
                                                                                 : SendingFile::Held;
    }
    base::FileManager::removeItem(sendingPath);  // readable but no batch
    return SendingFile::Free;
}

void Tally::archiveEvents() { archiveQueue(_eventsQueue, _unstoredEvents, eventsFilePath()); }

void Tally::archivePeople() {
    archiveQueue(_peopleQueue, _unstoredPeople, peopleFilePath());
    settleMovedWaiting();
}

void Tally::settleMovedWaiting() {
    if (_movedWaiting.empty() || _unstoredPeople != 0) return;  // nothing moved, or not yet in the people file
    base::FolderLock lock(propertiesFilePath().parent_path());
    mergeStoredProperties();
    base::Value::Array moved = std::exchange(_movedWaiting, {});
    if (!writeProperties()) _movedWaiting = std::move(moved);  // the file still holds them as waiting
}

void Tally::forgetSentMovedWaiting(const base::Value::Array& queue, size_t unstored, size_t count) {
    if (_movedWaiting.empty()) return;
    mergeStoredProperties();  // before the sent ones leave _movedWaiting, or the file's copies would wait again
    const base::Value::Array before = _movedWaiting;
    // Moved records are among those not yet written; each is the waiting record with the identity added.
    for (size_t i = queue.size() - std::min(unstored, queue.size()); i < count; ++i) {
        base::Value record = queue[i];
        record.remove("$distinct_id");
        const auto it = std::ranges::find_if(_movedWaiting, [&](const base::Value& m) { return sameStoredForm(m, record); });
        if (it != _movedWaiting.end()) _movedWaiting.erase(it);
    }
    if (_movedWaiting.size() != before.size() && !writeProperties()) _movedWaiting = before;  // still waiting there
}

void Tally::emptyQueues() {
    _eventsQueue.clear();
    _peopleQueue.clear();
    _people->unidentifiedQueue().clear();
    _movedWaiting.clear();
    _unstoredEvents = _unstoredPeople = _unstoredWaiting = 0;
    base::FolderLock lock(propertiesFilePath().parent_path());  // the folder of all five files
    // What the files hold goes too, also from one that cannot be read: it is removed first, as a write replaces no
    // folder standing in a file's place, and writeProperties leaves alone what stands there unread.
    for (const auto& path : {eventsFilePath(), peopleFilePath(), propertiesFilePath()}) {
        if (standsUnreadable(path)) base::FileManager::removeItem(path);
    }
    for (const auto& path : {eventsFilePath(), peopleFilePath()}) TallyArchive::writeRootObject(base::Value::array(), path);
    // A batch a dead sender left goes too, as does one that cannot be read. One being sent is emptied in place,
    // keeping its sender's lock: should its server not take it, its sender drops it instead of taking it back into
    // the queue after the reset.
    for (const auto& path : {eventsSendingFilePath(), peopleSendingFilePath()}) {
        if (const base::FolderLock abandoned(path, base::FolderLock::Wait::Never);
            abandoned.held() || standsUnreadable(path)) {
            base::FileManager::removeItem(path);
        } else if (base::FileManager::fileExists(path)) {
            std::error_code error;
            std::filesystem::resize_file(path, 0, error);
        }
    }
    writeProperties();
}

// The people records waiting for an identity are records to send, kept here and not in the people file: they
// are merged like a queue's, and an identify takes them from the file under the same lock (see identify), so
// each is sent once. A shown mark, once written, keeps a survey or notification from being offered again:
// the marks of both copies are kept. The rest is settings each copy holds and applies itself (identity, name
// tag, super properties, timed starts): the last copy to write wins, as merging them would mix two identities,
// bring back a super property one copy removed, or time one copy's event from the other's start.
void Tally::archiveProperties() {
    base::FolderLock lock(propertiesFilePath().parent_path());
    mergeStoredProperties();
    writeProperties();
}

void Tally::mergeStoredProperties() {
    const std::optional<base::Value> stored = TallyArchive::readRootObject(propertiesFilePath());
    if (!stored || !stored->isDictionary()) return;  // nothing to keep there: these properties replace it
    base::Value::Array waiting = (*stored)["peopleUnidentifiedQueue"].asArray();
    // Moved here already: kept in the file only until the people file holds them, never waiting here again. Each is
    // looked for in the form the file holds (text mended, an object as its description), NaN matching NaN.
    std::vector<base::Value> storedForms;
    for (const base::Value& record : waiting) storedForms.push_back(TallyArchive::encode(record));
    for (const base::Value& record : _movedWaiting) {
        const base::Value form = TallyArchive::encode(record);
        const auto it = std::ranges::find_if(storedForms, [&](const base::Value& f) { return sameStoredForm(f, form); });
        if (it == storedForms.end()) continue;
        waiting.erase(waiting.begin() + (it - storedForms.begin()));
        storedForms.erase(it);
    }
    mergeStoredRecords(_people->unidentifiedQueue(), _unstoredWaiting, std::move(waiting));
    _shownSurveyCollections.merge(numberSet((*stored)["shownSurveyCollections"]));
    _shownNotifications.merge(numberSet((*stored)["shownNotifications"]));
    if (_unreadProperties) joinUnreadProperties(*stored);
}

// This instance could not read the file at load and started from none of its settings: the install's identity,
// name tag and super properties are in it. Now that it reads they are taken as a load would have taken them, under
// what this instance set since (an identify, a name tag, a super property, a timed start) and less what it removed
// since, rather than written over by the fresh identity it started with.
void Tally::joinUnreadProperties(const base::Value& stored) {
    const UnreadProperties since = *std::exchange(_unreadProperties, std::nullopt);
    if (const std::string id = stored.stringForKey("distinctId"); !id.empty() && distinctId() == since.distinctIdAtLoad)
        setDistinctId(id);
    if (nameTag().empty()) setNameTag(stored.stringForKey("nameTag"));
    if (_people->distinctId().empty()) _people->setDistinctId(stored.stringForKey("peopleDistinctId"));
    // The file's entries (none when this instance cleared them since), less those removed since, under its own.
    const auto joined = [](const base::Value& theirs, const base::Value& mine, bool cleared,
                           const std::set<std::string>& removed) {
        base::Value entries = theirs.isDictionary() && !cleared ? theirs : base::Value::dictionary();
        for (const std::string& name : removed) entries.remove(name);
        for (const auto& [key, value] : mine.asDictionary()) entries.set(key, value);
        return entries;
    };
    setSuperProperties(joined(stored["superProperties"], superProperties(), since.superPropertiesCleared,
                              since.removedSuperProperties));
    _timedEvents = joined(stored["timedEvents"], _timedEvents, since.timedEventsCleared, {});
}

bool Tally::writeProperties() {
    base::Value properties = base::Value::dictionary();
    if (const std::string id = distinctId(); !id.empty()) properties.set("distinctId", id);
    if (const std::string tag = nameTag(); !tag.empty()) properties.set("nameTag", tag);
    properties.set("superProperties", superProperties());
    if (!_people->distinctId().empty()) properties.set("peopleDistinctId", _people->distinctId());
    base::Value::Array waiting = _movedWaiting;  // the older ones
    waiting.insert(waiting.end(), _people->unidentifiedQueue().begin(), _people->unidentifiedQueue().end());
    properties.set("peopleUnidentifiedQueue", base::Value(std::move(waiting)));
    properties.set("shownSurveyCollections", numbers(_shownSurveyCollections));
    properties.set("shownNotifications", numbers(_shownNotifications));
    properties.set("timedEvents", _timedEvents);
    if (standsUnreadable(propertiesFilePath()) || !TallyArchive::writeRootObject(properties, propertiesFilePath())) {
        return false;
    }
    _unstoredWaiting = 0;
    _unreadProperties.reset();  // what stood there unread is gone: these are the install's settings now
    return true;
}

void Tally::archiveVariants() {
    base::Value::Array items;
    for (const auto& variant : _variants) {
        base::Value item = variant->archiveValue();
        // A variant handed out as new whose start has not run yet is kept as never started: run from the file at
        // the next launch, its start is recorded then, as nothing recorded it yet.
        if (variant->waitingForItsFirstStart()) {
            item.set(StartedKey, false);
        }
        items.push_back(std::move(item));
    }
    TallyArchive::writeRootObject(base::Value(std::move(items)), variantsFilePath());
}

void Tally::archiveEventBindings() {
    base::Value::Array items;
    for (const auto& binding : _eventBindings) items.push_back(binding->archiveValue());
    TallyArchive::writeRootObject(base::Value(std::move(items)), eventBindingsFilePath());
}

// Runs in the initialiser, before any work reaches the serial queue. A readable file stays on disk until
// the next archive replaces it, so a crash before then loses nothing that was read.
void Tally::unarchive() {
    _eventsQueue = readArchive(eventsFilePath()).asArray();
    _peopleQueue = readArchive(peopleFilePath()).asArray();
    // The batches being sent stay where they are (the next flush takes back those of a dead sender): only the
    // unfinished writes of a dead process go.
    for (const auto& path : {eventsSendingFilePath(), peopleSendingFilePath()})
        base::FileManager::removeAbandonedTemporaryFiles(path, base::FileManager::abandonedTemporaryAge);

    bool propertiesUnreadable = false;
    const base::Value properties = readArchive(propertiesFilePath(), &propertiesUnreadable);
    if (propertiesUnreadable) {
        // Not emplace(): clang judges the nested struct not default-constructible where the class declares it.
        _unreadProperties = UnreadProperties();
        _unreadProperties->distinctIdAtLoad = distinctId();
    }
    if (properties.isDictionary()) {
        const std::string id = properties.stringForKey("distinctId");
        setDistinctId(id.empty() ? TallyDeviceInfo::defaultDistinctId() : id);
        setNameTag(properties.stringForKey("nameTag"));
        setSuperProperties(properties["superProperties"]);
        _people->setDistinctId(properties.stringForKey("peopleDistinctId"));
        _people->unidentifiedQueue() = properties["peopleUnidentifiedQueue"].asArray();
        _shownSurveyCollections = numberSet(properties["shownSurveyCollections"]);
        _shownNotifications = numberSet(properties["shownNotifications"]);
        _timedEvents = properties["timedEvents"].isDictionary() ? properties["timedEvents"] : base::Value::dictionary();
    }

    _variants.clear();
    const base::Value variants = readArchive(variantsFilePath());
    for (const auto& item : variants.asArray()) {
        if (auto variant = TallyVariant::variantWithArchive(item)) {
            if (item[StartedKey] == base::Value(false)) {
                _cachedVariantsNeverStarted.push_back(variant);
            }
            _variants.push_back(std::move(variant));
        }
    }
    _eventBindings.clear();
    const base::Value bindings = readArchive(eventBindingsFilePath());
    for (const auto& item : bindings.asArray()) {
        if (auto binding = TallyEventBinding::bindingWithArchive(item)) _eventBindings.push_back(std::move(binding));
    }
}
