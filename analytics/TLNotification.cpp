/*
 * Builds notifications from decoded JSON and fetches their pictures on demand.
 * notificationWithJSONObject checks the fields and rewrites the picture's address, then create
 * applies the rules on type and text and fills the object. One bad field rejects the whole
 * notification with null. The picture is not fetched until image is called, which keeps the bytes
 * under a mutex for later calls.
 */
#include "analytics/TLNotification.h"

#include <algorithm>

#include "analytics/TLImageDownload.h"
#include "analytics/detail/TallyJSON.h"
#include "base/fs/Bundle.h"

namespace {

// Needs the exact portrait entry in the bundle's orientation list; without a main bundle the
// answer is false.
bool supportsPortrait() {
    const base::Ref<base::Bundle> bundle = base::Bundle::mainBundle();
    if (!bundle) return false;
    const auto& orientations = bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations").asArray();
    return std::any_of(orientations.begin(), orientations.end(),
                       [](const base::Value& v) { return v.isString() && v.asString() == "UIInterfaceOrientationPortrait"; });
}

// A takeover's picture is the double-resolution one: "@2x" before the last name's extension. The address
// keeps its scheme, host and port; query and fragment are dropped. The path is escaped again as a path, so
// an escaped "?", "#" or "%" of a name stays part of it.
std::optional<base::URL> imageURLForType(const base::URL& parsed, const std::string& type) {
    std::string path = parsed.path();
    // Without a leading slash the path would run into the host or port when the address is put
    // together below.
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    if (type == "takeover") {
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
            path.insert(dot, "@2x");
        } else {
            path += "@2x";
        }
    }
    const std::string host = parsed.host();
    // A host with a colon is an IPv6 address and needs brackets, or its colons would be confused
    // with the one before the port: "::1" becomes "[::1]".
    std::string text = parsed.scheme() + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    if (parsed.port()) text += ":" + std::to_string(*parsed.port());
    text += base::percentEncode(path, base::URLCharacterSet::pathAllowed());
    return base::URL::fromString(text);
}

}  // namespace

base::Ref<TLNotification> TLNotification::notificationWithJSONObject(const base::Value& object) {
    if (!object.isDictionary()) return nullptr;
    const base::Value& ID = object["id"];
    const base::Value& messageID = object["message_id"];
    const base::Value& type = object["type"];
    const base::Value& title = object["title"];
    const base::Value& body = object["body"];
    const base::Value& cta = object["cta"];
    if (!tally::detail::isIdentifier(ID) || !tally::detail::isIdentifier(messageID)) return nullptr;
    // The call to action has to be a string but may be empty; empty titles and bodies are turned
    // down later, in create.
    if (!type.isString() || !title.isString() || !body.isString() || !cta.isString()) return nullptr;

    std::optional<base::URL> callToActionURL;
    const base::Value& ctaURL = object["cta_url"];
    // A null address means there is no link, whereas an empty string or one that does not parse
    // rejects the notification.
    if (!ctaURL.isNull()) {
        if (!ctaURL.isString() || ctaURL.asString().empty()) return nullptr;
        callToActionURL = base::URL::fromString(ctaURL.asString());
        if (!callToActionURL) return nullptr;
    }

    std::optional<base::URL> imageURL;
    const base::Value& image = object["image_url"];
    if (!image.isNull()) {
        if (!image.isString()) return nullptr;
        auto parsed = base::URL::fromString(base::percentEscape(image.asString()));
        // A relative address has no scheme and host from which imageURLForType could rebuild it.
        if (!parsed || !parsed->isAbsolute()) return nullptr;
        imageURL = imageURLForType(*parsed, type.asString());
        if (!imageURL) return nullptr;
    }

    // Only takeovers depend on portrait support; a mini notification passes without it.
    if (type.asString() == "takeover" && !supportsPortrait()) return nullptr;
    return create(ID.unsignedIntegerValue(), messageID.unsignedIntegerValue(), type.asString(), title.asString(),
                  body.asString(), cta.asString(), std::move(callToActionURL), std::move(imageURL));
}

base::Ref<TLNotification> TLNotification::create(uint64_t ID, uint64_t messageID, std::string type, std::string title,
                                                 std::string body, std::string callToAction,
                                                 std::optional<base::URL> callToActionURL,
                                                 std::optional<base::URL> imageURL) {
    // The comparison is exact, so other spellings or capitals are refused. Both checks run before
    // anything is allocated.
    if (type != "takeover" && type != "mini") return nullptr;
    if (title.empty() || body.empty()) return nullptr;
    auto notification = base::Ref<TLNotification>::adopt(new TLNotification());
    notification->_ID = ID;
    notification->_messageID = messageID;
    notification->_type = std::move(type);
    notification->_title = std::move(title);
    notification->_body = std::move(body);
    notification->_callToAction = std::move(callToAction);
    notification->_callToActionURL = std::move(callToActionURL);
    notification->_imageURL = std::move(imageURL);
    return notification;
}

// Blocks while downloading, with the mutex held, so a second caller waits and then gets the stored
// bytes instead of starting its own download. A failed or cancelled attempt leaves _image empty,
// and the next call tries again.
std::optional<base::Data> TLNotification::image(base::RequestCancellation* cancellation) {
    std::lock_guard lock(_imageMutex);
    if (_image || !_imageURL) return _image;
    _image = tl_downloadImageData(*_imageURL, TLImageDownloadMaximumBytes, TLImageDownloadTimeout, cancellation);
    return _image;
}
