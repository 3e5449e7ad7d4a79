/*
 * Swaps a body stream already opened for a copy, so that its request can be sent again.
 */
#include "net/http/HNBodyStream.h"

base::Ref<base::InputStream> HNUnreadBodyStream(const base::Ref<base::InputStream>& stream) {
    // An unopened stream still has its bytes to give.
    if (!stream || stream->status() == base::InputStream::Status::NotOpen) return stream;
    base::Ref<base::InputStream> fresh = stream->copy();
    return fresh ? fresh : stream;
}

base::URLRequest HNRequestWithUnreadBodyStream(base::URLRequest request) {
    if (const auto& stream = request.HTTPBodyStream()) request.setHTTPBodyStream(HNUnreadBodyStream(stream));
    return request;
}
