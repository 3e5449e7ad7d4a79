// A partial answer's Content-Range field, as a paused transfer reads it to resume where the body so far
// ends (and a 416 to learn the whole length): every part it gives is a byte count, the last not before the
// first nor past the length, and a range written back from what was read reads back the same.
#include <string>

#include "base/net/URLResponse.h"
#include "base/text/Format.h"
#include "fuzz/FuzzSupport.h"

namespace {

base::HTTPURLResponse::ContentRange read(const std::string& field) {
    base::HTTPHeaders headers;
    headers.set("Content-Range", field);
    const auto response =
        base::make<base::HTTPURLResponse>(*base::URL::fromString("http://example.com/r"), 206, "HTTP/1.1", headers);
    return response->contentRange();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto range = read(std::string(fuzz::text(data, size)));
    if (range.first < -1 || range.last < -1 || range.length < -1) fuzz::fail("a part below -1");
    if (range.last >= 0 && range.first < 0) fuzz::fail("a last byte without a first");
    if (range.last >= 0 && range.last < range.first) fuzz::fail("a last byte before the first");
    if (range.last >= 0 && range.length >= 0 && range.length <= range.last) fuzz::fail("a last byte past the length");
    if (range.first < 0 || range.last < 0) return 0;
    const std::string length = range.length >= 0 ? std::to_string(range.length) : "*";
    const auto again = read(base::checkedFormat("bytes %lld-%lld/%s", static_cast<long long>(range.first),
                                                static_cast<long long>(range.last), length.c_str()));
    if (again.first != range.first || again.last != range.last || again.length != range.length)
        fuzz::fail("a range written back reads back otherwise");
    return 0;
}
