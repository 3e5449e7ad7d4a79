// An in-app notification offered by the decide reply: validated on construction, its image fetched on
// first use. Any thread (image() blocks while it downloads). Shared through Ref.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/RequestCancellation.h"
#include "base/net/URL.h"
#include "base/value/Value.h"

class TLNotification : public base::Object {
public:
    // Null when any rule of the reply's notification object fails (ids of at least 1, strings for type,
    // title, body and cta, a parsable "cta_url" and "image_url" when present, portrait support for a
    // takeover). A takeover's image address gets "@2x" before its extension.
    [[nodiscard]] static base::Ref<TLNotification> notificationWithJSONObject(const base::Value& object);
    // Null for a type other than "takeover" or "mini", or an empty title or body.
    [[nodiscard]] static base::Ref<TLNotification> create(uint64_t ID, uint64_t messageID, std::string type,
                                                          std::string title, std::string body,
                                                          std::string callToAction,
                                                          std::optional<base::URL> callToActionURL,
                                                          std::optional<base::URL> imageURL);

    [[nodiscard]] uint64_t ID() const { return _ID; }
    [[nodiscard]] uint64_t messageID() const { return _messageID; }
    [[nodiscard]] const std::string& type() const { return _type; }
    [[nodiscard]] const std::optional<base::URL>& imageURL() const { return _imageURL; }
    [[nodiscard]] const std::string& title() const { return _title; }
    [[nodiscard]] const std::string& body() const { return _body; }
    [[nodiscard]] const std::string& callToAction() const { return _callToAction; }
    [[nodiscard]] const std::optional<base::URL>& callToActionURL() const { return _callToActionURL; }

    // The picture's bytes, downloaded the first time while the caller waits (tl_downloadImageData); empty,
    // and tried again next time, when there is no image address or no picture could be fetched. A cancelled
    // cancellation ends the download under way, or keeps one from starting.
    [[nodiscard]] std::optional<base::Data> image(base::RequestCancellation* cancellation = nullptr);

private:
    TLNotification() = default;

    uint64_t _ID = 0;
    uint64_t _messageID = 0;
    std::string _type;
    std::optional<base::URL> _imageURL;
    std::string _title;
    std::string _body;
    std::string _callToAction;
    std::optional<base::URL> _callToActionURL;

    std::mutex _imageMutex;
    // Guarded by _imageMutex:
    std::optional<base::Data> _image;
};
