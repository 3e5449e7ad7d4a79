/*
 * Builds a URLRequest whose cache policy and timeout go in at construction, then sets the method
 * and the headers one by one. Locale and developer token are asked of LOMNetworkOperation on each
 * call, while the client identity and versions are literals here.
 */
#include "platform/census/TRMKitRequest.h"

#include <utility>

#include "platform/LOMNetworkOperation.h"

base::URLRequest TRMKitRequest(const base::URL& url, std::string method, double timeout,
                               std::optional<std::string> APIKey) {
    base::URLRequest request(url, base::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    request.setHTTPMethod(std::move(method));
    const std::string locale = LOMNetworkOperation::localeIdentifier();
    request.setValue("Tremor iOS SDK/3.6.0", "User-Agent");
    request.setValue("application/json", "Accept");
    request.setValue("utf-8", "Accept-Charset");
    request.setValue(locale, "Accept-Language");
    request.setValue(locale, "Content-Language");
    // The developer token is configured, not built in; without it the header is left out.
    const std::string token = LOMNetworkOperation::developerToken();
    if (!token.empty()) request.setValue(token, "X-Tremor-Developer-Token");
    request.setValue("com.tremor.ios", "X-Tremor-API-Client-Id");
    // The same version also stands inside the User-Agent value above, so the two change together.
    request.setValue("3.6.0", "X-Tremor-API-Client-Display-Version");
    request.setValue("99", "X-Tremor-API-Client-Build-Version");
    request.setValue(std::move(APIKey), "X-Tremor-API-Key");
    return request;
}
