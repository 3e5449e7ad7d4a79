// Flushing the queues to the tracking endpoint, the wire format and the flush timer.
#include "analytics/Tally.h"

#include <cmath>

#include "analytics/detail/TallyJSON.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/net/URLConnection.h"
#include "base/net/URLError.h"
#include "base/net/URLResponse.h"
#include "base/text/Base64.h"
#include "base/value/JSONSerialization.h"

namespace {

// Escaped in the body beside what is never legal in a URL, so "+", "/" and "=" survive form decoding.
constexpr std::string_view BodyEscapes = "!*'();:@&=+$,/?%#[]";

// Whole reals below this magnitude convert to a 64-bit integer exactly.
constexpr double WholeRealLimit = 9223372036854775808.0;  // 2^63

}  // namespace

unsigned Tally::flushInterval() const {
    std::lock_guard lock(_flushIntervalMutex);
    return _flushInterval;
}

void Tally::setFlushInterval(unsigned seconds) {
    {
        std::lock_guard lock(_flushIntervalMutex);
        _flushInterval = seconds;
    }
    startFlushTimer();
}

void Tally::startFlushTimer() {
    base::Ref<Tally> self(this);
    base::DispatchQueue::main()->async([self] {
        // The running timer stops in the same turn the new one starts, so starts from two threads leave one.
        self->invalidateFlushTimer();
        const unsigned interval = self->flushInterval();
        if (interval == 0) return;
        base::Weak<Tally> weak(self);
        self->_timer = base::Timer::scheduledTimerWithTimeInterval(interval, true, [weak](base::Timer*) {
            if (base::Ref<Tally> tally = weak.lock()) tally->flush();
        });
    });
}

void Tally::stopFlushTimer() {
    base::Ref<Tally> self(this);
    base::DispatchQueue::main()->async([self] { self->invalidateFlushTimer(); });
}

void Tally::invalidateFlushTimer() {
    if (!_timer) return;
    _timer->invalidate();
    _timer = nullptr;
}

void Tally::flushWithCompletion(std::function<void()> completion) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self, completion = std::move(completion)] {
        if (TallyDelegate* delegate = self->delegate(); delegate && !delegate->tallyWillFlush(self.get())) return;
        self->flushEvents();
        self->flushPeople();
        if (completion) {
            self->archive();
            base::DispatchQueue::main()->async(completion);
        }
    });
}

void Tally::flushEvents() { flushQueue(_eventsQueue, _unstoredEvents, eventsFilePath(), eventsSendingFilePath(), "/track/"); }

void Tally::flushPeople() {
    flushQueue(_peopleQueue, _unstoredPeople, peopleFilePath(), peopleSendingFilePath(), "/engage/");
    settleMovedWaiting();
}

// Another copy of the game may share the files. Under the folder's lock the front batch moves from the queue's file
// into the sending file, locked while it is sent, and the folder's lock goes for the send: the other copy archives
// meanwhile without waiting, and its flush leaves a held sending file alone (what it queued is sent here after).
// Where those files cannot be written the batch is sent with the folder's lock held, staying in the queue's file,
// and the flush ends with it when the queue's file cannot be written after it either.
void Tally::flushQueue(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path,
                       const std::filesystem::path& sendingPath, std::string_view endpoint) {
    for (;;) {
        base::FolderLock lock(path.parent_path());
        const SendingFile sendingFile = takeBackAbandonedBatch(queue, unstored, path, sendingPath);
        if (sendingFile == SendingFile::Held) return;
        mergeStoredQueue(queue, unstored, path);
        if (queue.empty()) return;
        const size_t count = std::min(queue.size(), FlushBatchSize);
        const base::Value::Array batch(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
        // A sending file that cannot be read is not written over: the batch is sent from the queue's file.
        const std::optional<base::FolderLock> sending =
            sendingFile == SendingFile::Free ? handOverBatch(queue, unstored, path, sendingPath, count) : std::nullopt;
        if (sending) lock.release();
        const bool settled = sendBatch(batch, endpoint);
        if (sending) {
            lock = base::FolderLock(path.parent_path());
            if (!settled && batchDroppedByReset(sendingPath)) {
                base::FileManager::removeItem(sendingPath);
                mergeStoredQueue(queue, unstored, path);  // what the reset left, and what was queued after it
                return;
            }
            if (!settled) {
                takeBackBatch(queue, unstored, path, sendingPath, batch);
                return;
            }
            base::FileManager::removeItem(sendingPath);
        } else {
            if (!settled) return;
            if (&queue == &_peopleQueue) forgetSentMovedWaiting(queue, unstored, count);
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
            // The file follows the queue, so what was sent is never read back and sent again. Where it cannot,
            // the flush stops: the next turn would read the batch back and send it again at once.
            if (!writeQueue(queue, unstored, path)) return;
        }
    }
}

bool Tally::sendBatch(const base::Value::Array& batch, std::string_view endpoint) {
    const base::URLRequest request = apiRequestWithEndpoint(endpoint, "ip=1&data=" + encodeAPIData(base::Value(batch)));
    updateNetworkActivityIndicator(true);
    base::Ref<base::URLResponse> response;
    base::Error error;
    const auto reply = base::URLConnection::sendSynchronousRequest(request, &response, &error, ReplyMaximumBytes, _requests);
    updateNetworkActivityIndicator(false);
    // Kept, front first, for the next flush: no answer, or one saying the server did not take the batch
    // (a server error, a time-out waiting for it, or too many requests: a server that throttles would
    // otherwise have the whole queue dropped batch by batch). Any other answer settles it, even a refusal,
    // so that one bad batch cannot block the queue. The status answers for the batch: a reply too long to
    // read (its body is never used) settles it too, or a server that took the batch would get it again at
    // every flush.
    const auto* http = dynamic_cast<const base::HTTPURLResponse*>(response.get());
    const bool tooLong = error && error.domain() == base::NSURLErrorDomain &&
                         error.code() == base::NSURLErrorDataLengthExceedsMaximum;
    const bool answered = (!error && reply) || (http && tooLong);
    const int status = http ? http->statusCode() : 0;
    const bool notTaken = status == 408 || status == 429 || status >= 500;
    return answered && !notTaken;
}

base::URLRequest Tally::apiRequestWithEndpoint(std::string_view endpoint, std::string_view body) const {
    base::URLRequest request(base::URL::fromString(serverURL() + std::string(endpoint)));
    request.setHTTPMethod("POST");
    request.setValue("gzip", "Accept-Encoding");
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    request.setHTTPBody(base::Data(bytes, bytes + body.size()));
    return request;
}

std::string Tally::encodeAPIData(const base::Value& batch) {
    const std::optional<std::string> json = JSONSerializeObject(batch);
    if (!json) return "";
    return base::percentEscape(base::base64Encode(*json), BodyEscapes);
}

std::optional<std::string> Tally::JSONSerializeObject(const base::Value& object) {
    base::Error error;
    std::string json = base::JSONSerialization::dataWithJSONObject(JSONSerializableObjectForObject(object), 0, &error);
    if (error || json.empty()) return std::nullopt;
    return json;
}

base::Value Tally::JSONSerializableObjectForObject(const base::Value& object) {
    switch (object.type()) {
        case base::Value::Type::Null:
        case base::Value::Type::Boolean:
        case base::Value::Type::Integer:
            return object;
        case base::Value::Type::String:  // one malformed text must not fail the whole batch
            return tally::detail::wellFormedUtf8(object.asString());
        case base::Value::Type::Real: {
            const double d = object.doubleValue();
            // JSON has no NaN or infinity; as text they cannot spoil the whole batch.
            if (!std::isfinite(d)) return base::Value(object.stringValue());
            // A whole number goes out as an integer ("$time" 1797170343049, not 1797170343049.0), as the
            // tracking servers read such fields.
            if (d == std::trunc(d) && std::fabs(d) < WholeRealLimit) return base::Value(static_cast<int64_t>(d));
            return object;
        }
        case base::Value::Type::Date:
            return object.asDate().iso8601();
        case base::Value::Type::Array: {
            base::Value::Array items;
            items.reserve(object.size());
            for (const auto& item : object.asArray()) items.push_back(JSONSerializableObjectForObject(item));
            return base::Value(std::move(items));
        }
        case base::Value::Type::Dictionary: {
            base::Value::Dictionary entries;
            for (const auto& [key, item] : object.asDictionary()) {
                entries.insert_or_assign(tally::detail::wellFormedUtf8(key), JSONSerializableObjectForObject(item));
            }
            return base::Value(std::move(entries));
        }
        case base::Value::Type::Object:
            if (const base::Object* o = object.asObject()) return o->description();
            return object.description();
        default:
            return object.description();
    }
}

void Tally::updateNetworkActivityIndicator(bool on) {
    if (showNetworkActivityIndicator()) TallyHostServices::setNetworkActivityIndicatorVisible(on);
}

