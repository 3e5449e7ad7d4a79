#include "net/http/HNHTTPRequestOperation.h"

#include <utility>

#include "base/net/EntityTag.h"
#include "base/net/RangeNotSatisfiable.h"
#include "base/net/URLError.h"
#include "base/text/Format.h"
#include "base/thread/Once.h"

using base::Error;
using base::Ref;
using base::Value;

namespace {

base::DispatchQueue* processingQueue() {
    static auto& queue = *new Ref<base::DispatchQueue>(base::DispatchQueue::create(
        "com.hnnetworking.networking.http-request.processing", base::DispatchQueue::Kind::Concurrent));
    return queue.get();
}

base::DispatchGroup* completionGroupForHTTP() {
    static auto& group = *new Ref<base::DispatchGroup>(base::make<base::DispatchGroup>());
    return group.get();
}

}  // namespace

HNHTTPRequestOperation::HNHTTPRequestOperation(base::URLRequest request)
    : HNURLConnectionOperation(std::move(request)) {
    setCompletionBlockQueue(processingQueue());
}

Ref<base::HTTPURLResponse> HNHTTPRequestOperation::HTTPResponse() const {
    return base::dynamic_ref_cast<base::HTTPURLResponse>(response());
}

Ref<HNHTTPResponseSerializer> HNHTTPRequestOperation::responseSerializer() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // The default is made when first asked for: most operations are given their manager's first.
    if (!_responseSerializerChosen) {
        _responseSerializer = HNHTTPResponseSerializer::serializer();
        _responseSerializerChosen = true;
    }
    return _responseSerializer;
}

void HNHTTPRequestOperation::setResponseSerializer(Ref<HNHTTPResponseSerializer> serializer) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _responseSerializer = std::move(serializer);
    _responseSerializerChosen = true;
    _responseObject = Value();
    _responseSerializationError = Error();
}

Value HNHTTPRequestOperation::responseObject() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    Ref<HNHTTPResponseSerializer> serializer = responseSerializer();
    if (_responseObject.isNull() && isFinished() && !error() && serializer) {
        Error serializationError;
        const auto data = responseData();
        _responseObject =
            serializer->responseObjectForResponse(response(), data ? &*data : nullptr, &serializationError);
        if (serializationError) _responseSerializationError = serializationError;
    }
    return _responseObject;
}

Error HNHTTPRequestOperation::error() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_responseSerializationError) return _responseSerializationError;
    return HNURLConnectionOperation::error();
}

void HNHTTPRequestOperation::setCompletionBlockWithSuccess(Success success, Failure failure) {
    // Held weakly: a finished operation keeps itself alive until its completion has run, and one
    // that never runs is not kept by its own block.
    base::Weak<HNHTTPRequestOperation> weak(this);
    // On the processing queue: the serializer, then success or failure on the completion queue.
    auto process = [success = std::move(success), failure = std::move(failure)](const Ref<HNHTTPRequestOperation>& self) {
        Ref<base::DispatchQueue> queue = self->completionQueue();
        base::DispatchQueue* target = queue ? queue.get() : base::DispatchQueue::main();
        Ref<base::DispatchGroup> group = self->completionGroup();
        base::DispatchGroup* deliveryGroup = group ? group.get() : completionGroupForHTTP();
        auto deliverFailure = [&] {
            if (failure) deliveryGroup->async(target, [self, failure] { failure(self.get(), self->error()); });
        };
        if (self->error()) {
            deliverFailure();
            return;
        }
        Value object = self->responseObject();
        if (self->error())
            deliverFailure();
        else if (success)
            deliveryGroup->async(target, [self, success, object] { success(self.get(), object); });
    };
    // The operation sends its completion straight to the processing queue (see the constructor),
    // so the parsing starts there with no stop on the completion queue: that stop would run none
    // of the caller's code. Run from anywhere else (a batch runs it on the completion queue), the
    // block still moves to the processing queue inside the completion group.
    base::Operation::setCompletionBlock([weak, process = std::move(process)] {
        Ref<HNHTTPRequestOperation> self = weak.lock();
        if (!self) return;
        if (processingQueue()->isCurrent()) {
            process(self);
        } else {
            Ref<base::DispatchGroup> group = self->completionGroup();
            if (group) group->enter();
            processingQueue()->async([self, group, process] {
                process(self);
                if (group) group->leave();
            });
        }
        self->releaseKeepAlive();
    });
}

void HNHTTPRequestOperation::pause() {
    HNURLConnectionOperation::pause();
    if (!isPaused()) return;
    // Set now for callers that look at once, and again on the network thread once the connection
    // has stopped: bytes may still arrive until then, and the range must start after the last one.
    updateRangeHeader();
}

void HNHTTPRequestOperation::askAsTheCallerDid(base::URLRequest request, bool bodyAskedAgain) {
    request.setValue(_rangeBeforePause, "Range");
    request.setValue(_ifRangeBeforePause, "If-Range");
    setRequest(std::move(request));
    _rangeRequested = false;
    _bodyAskedAgain = bodyAskedAgain;
}

bool HNHTTPRequestOperation::updateRangeHeader() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    base::URLRequest request = this->request();
    if (!_callerRangeKept) {
        _rangeBeforePause = request.valueForHTTPHeaderField("Range");
        _ifRangeBeforePause = request.valueForHTTPHeaderField("If-Range");
        _callerRangeKept = true;
    }
    const uint64_t received = bodyBytesReceived();
    // Paused after the last byte but before the end was told: a range from there would lie past the end.
    if (_bodyAnswered && _answeredLength && received >= *_answeredLength) return true;
    if (!_bodyAnswered && _rangeBeforePause) {
        // Nothing of the caller's range came yet: the resume asks for it as the caller did.
        askAsTheCallerDid(std::move(request), false);
        return false;
    }
    _bodyAskedAgain = false;
    if (auto http = HTTPResponse()) {
        if (auto etag = http->valueForHTTPHeaderField("ETag")) {
            if (base::isWeakEntityTag(*etag)) {
                // A weak tag cannot guard a range (If-Range compares tags strongly, and may carry a date only where
                // the server gave no tag): the resume asks as the caller did, and its answer replaces what came.
                askAsTheCallerDid(std::move(request), true);
                return false;
            }
            request.setValue(*etag, "If-Range");
        }
    }
    std::string range;
    if (_answeredFirst && _answeredLength) {
        // The body is a part of the whole (the caller's range): the rest of that part, not of the whole.
        _rangeOffset = *_answeredFirst + received;
        range = base::checkedFormat("bytes=%llu-%llu", static_cast<unsigned long long>(_rangeOffset),
                                    static_cast<unsigned long long>(*_answeredFirst + *_answeredLength - 1));
    } else {
        _rangeOffset = outputStreamOffset();
        range = base::checkedFormat("bytes=%llu-", static_cast<unsigned long long>(_rangeOffset));
    }
    request.setValue(range, "Range");
    setRequest(std::move(request));
    _rangeRequested = true;
    return false;
}

bool HNHTTPRequestOperation::resumedPastTheEnd(const base::HTTPURLResponse& response) const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _rangeRequested && base::notSatisfiableAtTheEnd(response, static_cast<int64_t>(_rangeOffset),
                                                           request().valueForHTTPHeaderField("If-Range"));
}

void HNHTTPRequestOperation::connectionDidReceiveResponse(base::URLConnection* connection, base::URLResponse* response) {
    auto* http = dynamic_cast<base::HTTPURLResponse*>(response);
    if (http && resumedPastTheEnd(*http)) {
        // The body had come whole before the pause: it ends here, with the answer that began it.
        connection->cancel();
        connectionDidFinishLoading(connection);
        return;
    }
    HNURLConnectionOperation::connectionDidReceiveResponse(connection, response);
    bool wholeBodyAgain, otherPart;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        const bool partial = http && http->statusCode() == 206;
        const bool askedAgain = std::exchange(_bodyAskedAgain, false);
        wholeBodyAgain = (_rangeRequested && !partial) || askedAgain;
        otherPart = _rangeRequested && partial && http->contentRangeStart() != static_cast<int64_t>(_rangeOffset);
        if (!_rangeRequested || wholeBodyAgain) {
            // This answer begins the body: a later resume continues where it lies, and knows where it ends.
            _bodyAnswered = true;
            _answeredFirst.reset();
            _answeredLength.reset();
            const auto coding = http ? http->valueForHTTPHeaderField("Content-Encoding") : std::nullopt;
            if (!coding || *coding == "identity") {
                const auto part = partial ? http->contentRange() : base::HTTPURLResponse::ContentRange();
                if (part.first >= 0 && part.last >= 0) {
                    _answeredFirst = part.first;
                    // Counted unsigned: a part from byte 0 to the largest count is one longer than any int64_t.
                    _answeredLength = static_cast<uint64_t>(part.last - part.first) + 1;
                } else if (!partial && response->expectedContentLength() >= 0) {
                    _answeredLength = response->expectedContentLength();
                }
            }
        }
    }
    Error error;
    if (otherPart) {
        // Bytes from anywhere but where the body so far ends would be appended into a corrupt body.
        error = base::makeURLError(base::NSURLErrorBadServerResponse, request().url(),
                                   "The server sent a part of the body other than the one asked for.");
    } else {
        if (!wholeBodyAgain || discardReceivedBody()) return;
        error = outputStream()->streamError();
        if (!error) error = base::makeURLError(base::NSURLErrorCannotWriteToFile, request().url());
    }
    connection->cancel();
    connectionDidFailWithError(connection, error);
}

Ref<HNURLConnectionOperation> HNHTTPRequestOperation::copy() const {
    base::URLRequest request = requestForCopy();
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (_callerRangeKept) {
            request.setValue(_rangeBeforePause, "Range");
            request.setValue(_ifRangeBeforePause, "If-Range");
        }
    }
    auto other = base::make<HNHTTPRequestOperation>(std::move(request));
    copyConfigurationTo(*other);
    if (auto serializer = responseSerializer()) other->setResponseSerializer(serializer->copy());
    return other;
}
