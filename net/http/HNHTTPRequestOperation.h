// A connection operation for HTTP: once finished, its response serializer turns the body into an
// object off the main thread, and success or failure is delivered on the completion queue; a pause
// resumes with a byte range. Any thread; shared through Ref.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "net/http/HNHTTPResponseSerializer.h"
#include "net/http/HNURLConnectionOperation.h"

class HNHTTPRequestOperation : public HNURLConnectionOperation {
public:
    using Success = std::function<void(HNHTTPRequestOperation* operation, const base::Value& responseObject)>;
    using Failure = std::function<void(HNHTTPRequestOperation* operation, const base::Error& error)>;

    explicit HNHTTPRequestOperation(base::URLRequest request);

    [[nodiscard]] base::Ref<base::HTTPURLResponse> HTTPResponse() const;

    [[nodiscard]] base::Ref<HNHTTPResponseSerializer> responseSerializer() const;
    // Also forgets the object and error of the previous serializer.
    void setResponseSerializer(base::Ref<HNHTTPResponseSerializer> serializer);

    // The body through the response serializer, once the operation has finished without error;
    // computed once (a null object without an error is asked for again).
    [[nodiscard]] base::Value responseObject();
    // The serializer's error when there is one, else the transfer's.
    [[nodiscard]] base::Error error() const override;

    // Either block may be empty; they run on completionQueue() (the main queue when none).
    void setCompletionBlockWithSuccess(Success success, Failure failure);

    // Pauses, and makes the next start ask for the rest with "Range" (and "If-Range" with the ETag). A weak ETag
    // cannot guard a range: the next start then asks for the body again, as the caller did, and its answer
    // replaces the bytes received.
    void pause() override;

    // Also copies the response serializer. The copy starts without the bytes received, so it asks for
    // the whole body: a range that a pause set is left out of its request.
    [[nodiscard]] base::Ref<HNURLConnectionOperation> copy() const override;

protected:
    bool connectionDidPause() override { return updateRangeHeader(); }
    // A resumed transfer answered with anything but 206 (the range ignored, or If-Range no longer
    // matching), or one that asked for the body again, carries the whole body again: the bytes of before
    // are dropped, not prepended to it.
    // A 206 for a part that does not start at the byte asked for fails as a bad server response.
    void connectionDidReceiveResponse(base::URLConnection* connection, base::URLResponse* response) override;

private:
    // False, with the request asking for the rest, unless the body is already as long as its answer said.
    bool updateRangeHeader();
    // Gives the request the caller's own "Range" and "If-Range" back (none when it had none); guarded by _lock.
    void askAsTheCallerDid(base::URLRequest request, bool bodyAskedAgain);
    // Whether a resumed request's 416 says the whole ends where the rest was asked from.
    [[nodiscard]] bool resumedPastTheEnd(const base::HTTPURLResponse& response) const;

    // Guarded by _lock:
    mutable base::Ref<HNHTTPResponseSerializer> _responseSerializer;
    mutable bool _responseSerializerChosen = false;  // set, or the default made
    base::Value _responseObject;
    base::Error _responseSerializationError;
    bool _rangeRequested = false;  // the request asks for the rest after a pause
    bool _bodyAskedAgain = false;  // it asks for the body from its start after a pause (a weak ETag guards no range)
    uint64_t _rangeOffset = 0;     // the byte it asks for the rest from
    // The request's "Range" and "If-Range" before the first pause replaced them.
    std::optional<std::string> _rangeBeforePause, _ifRangeBeforePause;
    bool _callerRangeKept = false;  // the two above are set
    bool _bodyAnswered = false;     // an answer has begun the body
    // The byte of the whole where that answer's part begins, when it was a part ("Content-Range").
    std::optional<uint64_t> _answeredFirst;
    // The body's length as that answer announced it (none for a coded body: its decoded bytes are counted).
    std::optional<uint64_t> _answeredLength;
};
