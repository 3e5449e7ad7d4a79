// The attribution server's reply body: read as JSON, its attribution record made, compared, copied and
// archived and read back unchanged (in memory, and through the file the handler keeps it in), and its deep
// link parsed.
#include "attribution/TRLAttribution.h"
#include "attribution/TRLUtil.h"
#include "base/net/URL.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = fuzz::text(data, size);
    (void)TRLUtil::trim(body);
    const base::Value reply = TRLUtil::buildJsonDict(body);
    if (!reply.isDictionary()) return 0;
    if (auto attribution = TRLAttribution::dataWithJsonDict(reply["attribution"])) {
        (void)attribution->description();
        (void)attribution->dictionary();
        if (!attribution->isEqualToAttribution(attribution->copy().get())) fuzz::fail("a copy differs");
        const auto restored = TRLAttribution::decode(attribution->encode());
        if (!restored || !attribution->isEqualToAttribution(restored.get())) fuzz::fail("an archived record reads back otherwise");
        if (!TRLUtil::writeObject(attribution->encode(), "FuzzAttribution", "Attribution", attribution->description()))
            fuzz::fail("an attribution record cannot be written");
        const auto stored = TRLAttribution::decode(TRLUtil::readObject("FuzzAttribution", "Attribution", "TRLAttribution"));
        if (!stored || !attribution->isEqualToAttribution(stored.get())) fuzz::fail("a stored record reads back otherwise");
    }
    (void)reply["ask_in"].intValue();
    if (const base::Value& deeplink = reply["deeplink"]; !deeplink.isNull()) (void)base::URL::fromString(deeplink.stringValue());
    return 0;
}
