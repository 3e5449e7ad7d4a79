// Messages between the A/B designer and the device: the {"type", "payload"} envelope, the request
// base whose command handles it, the track notice and the disconnect request. Any thread, one at a
// time per message. Shared through Ref.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Operation.h"
#include "base/value/Error.h"
#include "base/value/Value.h"
#include "host/Image.h"

class TLABTestDesignerConnection;

class TLAbstractABTestDesignerMessage : public base::Object {
public:
    explicit TLAbstractABTestDesignerMessage(std::string type, base::Value::Dictionary payload = {})
        : _type(std::move(type)), _payload(std::move(payload)) {}

    [[nodiscard]] const std::string& type() const { return _type; }
    // A null value is kept (written as JSON null).
    void setPayloadObject(base::Value value, std::string key) { _payload[std::move(key)] = std::move(value); }
    // Null for a missing key or a stored null.
    [[nodiscard]] base::Value payloadObjectForKey(std::string_view key) const;
    [[nodiscard]] virtual base::Value payload() const { return base::Value(_payload); }
    // The envelope as compact JSON text; "" when the payload has no JSON form.
    [[nodiscard]] std::string JSONData(base::Error* error = nullptr) const;
    // The operation that handles a request; null for messages the device only sends.
    virtual base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) {
        return nullptr;
    }
    // "<class:address type='type'>".
    [[nodiscard]] std::string description() const override;

private:
    std::string _type;
    base::Value::Dictionary _payload;
};

// Sent for every event the app tracks while the designer is linked: {"event_name": name}.
class TLDesignerTrackMessage : public TLAbstractABTestDesignerMessage {
public:
    static base::Ref<TLDesignerTrackMessage> messageWithPayload(base::Value::Dictionary payload) {
        return base::make<TLDesignerTrackMessage>(std::move(payload));
    }
    explicit TLDesignerTrackMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("track_message", std::move(payload)) {}
};

// "disconnect": takes the session's designer changes back, ends the session and closes the link.
class TLABTestDesignerDisconnectMessage : public TLAbstractABTestDesignerMessage {
public:
    explicit TLABTestDesignerDisconnectMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("disconnect", std::move(payload)) {}
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override;
};

// "device_info_request": answered with "device_info_response" holding the system, device, app and
// library versions, the font families and the tweaks of the shared store.
class TLABTestDesignerDeviceInfoRequestMessage : public TLAbstractABTestDesignerMessage {
public:
    explicit TLABTestDesignerDeviceInfoRequestMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("device_info_request", std::move(payload)) {}
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override;
    // The response's payload; main thread.
    static base::Value::Dictionary deviceInfo();
    // {"name", "encoding", "value", "default", "minimum", "maximum"} per tweak, in the store's order.
    static base::Value::Array tweaks();
    // {"family", "font_names"} per family the views draw with.
    static base::Value::Array availableFontFamilies();
};

// "snapshot_request" {config?, image_hash?}: answered with a picture of window 0 and its object tree
// as the configuration describes it; the tree is reused when the designer holds the same picture.
class TLABTestDesignerSnapshotRequestMessage : public TLAbstractABTestDesignerMessage {
public:
    explicit TLABTestDesignerSnapshotRequestMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("snapshot_request", std::move(payload)) {}
    // A new configuration from "config", or null without one.
    [[nodiscard]] base::Ref<base::Object> configuration() const;
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override;
};

// "snapshot_response" {screenshot, image_hash, serialized_objects}.
class TLABTestDesignerSnapshotResponseMessage : public TLAbstractABTestDesignerMessage {
public:
    TLABTestDesignerSnapshotResponseMessage() : TLAbstractABTestDesignerMessage("snapshot_response") {}
    // JPEG at quality 0.5, in Base64, and its hash; null for both without an image.
    void setScreenshot(const base::Ref<host::Image>& image);
    [[nodiscard]] const std::optional<std::string>& imageHash() const { return _imageHash; }
    void setSerializedObjects(base::Value objects) { setPayloadObject(std::move(objects), "serialized_objects"); }
    // 32 upper-case hex digits of the MD5 of bytes.
    [[nodiscard]] static std::string getImageHash(std::span<const uint8_t> bytes);

private:
    std::optional<std::string> _imageHash;
};

// "change_request" {actions}: the session's designer variant gains the actions and applies them.
class TLABTestDesignerChangeRequestMessage : public TLAbstractABTestDesignerMessage {
public:
    explicit TLABTestDesignerChangeRequestMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("change_request", std::move(payload)) {}
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override;
};

// "clear_request" {actions: names}: the designer variant's actions of those names are stopped and removed.
class TLABTestDesignerClearRequestMessage : public TLAbstractABTestDesignerMessage {
public:
    explicit TLABTestDesignerClearRequestMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("clear_request", std::move(payload)) {}
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override;
};

// "tweak_request" {tweaks}: the designer variant sets the tweaks.
class TLABTestDesignerTweakRequestMessage : public TLAbstractABTestDesignerMessage {
public:
    explicit TLABTestDesignerTweakRequestMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("tweak_request", std::move(payload)) {}
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override;
};

// "event_binding_request" {events}: the session's bindings are replaced by these.
class TLDesignerEventBindingRequestMessage : public TLAbstractABTestDesignerMessage {
public:
    explicit TLDesignerEventBindingRequestMessage(base::Value::Dictionary payload = {})
        : TLAbstractABTestDesignerMessage("event_binding_request", std::move(payload)) {}
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override;
};

// Registers every request type with the connection.
void TLRegisterDesignerRequests();
