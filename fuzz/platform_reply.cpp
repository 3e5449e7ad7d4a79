// A service platform server's reply: a status (first two bytes), header lines up to an empty line,
// then the body. The response handler's verdict, retry time, request id and content type, and the beta
// update read from the body.
#include <cmath>

#include "base/net/URLResponse.h"
#include "base/value/JSONSerialization.h"
#include "fuzz/FuzzSupport.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/census/TRMBetaController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const int status = (in.byte() << 8 | in.byte()) % 1000;
    base::HTTPHeaders headers;
    std::string_view rest = in.rest();
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers.add(line.substr(0, colon), line.substr(colon + 1));
    }
    auto response = base::make<base::HTTPURLResponse>(*base::URL::fromString("https://example.com/r"), status,
                                                      "HTTP/1.1", headers);
    base::URLRequest request(base::URL::fromString("https://example.com/r"));
    request.setValue("application/json", "Accept");

    const double retry = LOMNetworkResponseHandler::retryValueForResponse(response.get());
    if (!std::isfinite(retry) || retry < 0) fuzz::fail("a retry time that is no time");
    (void)LOMNetworkResponseHandler::requestIdForResponse(response.get());
    (void)LOMNetworkResponseHandler::contentTypeForResponseMatchesRequest(response.get(), request);
    const auto type = LOMNetworkResponseHandler::clientResponseType(response.get());
    (void)LOMNetworkResponseHandler::errorForResponse(response.get(), type, status);
    LOMNetworkResponseHandler::handleCompletedResponse(response.get(), request, {}, [](bool, base::Error) {});

    base::Error error;
    (void)TRMBetaUpdate::betaUpdateWithDictionary(base::JSONSerialization::JSONObjectWithData(rest), &error);
    return 0;
}
