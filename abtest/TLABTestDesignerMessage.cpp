/*
 * Turns the designer's requests into operations that read or change the running app and answer
 * over the connection. An operation holds the connection weakly, does its view work in blocking
 * calls to the main thread and sends its reply afterwards. What must last from one request to the
 * next is kept as named session objects on the connection: the designer's variant, the snapshot
 * configuration, the identity provider, the last view tree and the event bindings. Changes and
 * tweaks share one variant, so a disconnect can stop them together.
 */
#include "abtest/TLABTestDesignerMessage.h"

#include <typeinfo>
#include <unistd.h>

#include "abtest/TLABTestDesignerConnection.h"
#include "abtest/TLEventBindingCollection.h"
#include "abtest/TLObjectSerializer.h"
#include "abtest/TLVariant.h"
#include "abtest/TLTweak.h"
#include "abtest/TLValueBox.h"
#include "analytics/Tally.h"
#include "analytics/TallyABTesting.h"
#include "base/fs/Bundle.h"
#include "host/DeviceProfile.h"
#include "base/text/Base64.h"
#include "base/text/Digest.h"
#include "base/text/Format.h"
#include "base/text/Hex.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/JSONSerialization.h"

// Reads the stored _payload, not the virtual payload(), so a subclass that overrides payload()
// does not change what is found here.
base::Value TLAbstractABTestDesignerMessage::payloadObjectForKey(std::string_view key) const {
    auto it = _payload.find(key);
    return it == _payload.end() ? base::Value() : it->second;
}

std::string TLAbstractABTestDesignerMessage::JSONData(base::Error* error) const {
    // Kept locally so that a failure is noticed even when the caller passes no error pointer. The
    // caller's error is written on failure only.
    base::Error failure;
    std::string text = base::JSONSerialization::dataWithJSONObject(
        base::Value::dictionary({{"type", _type}, {"payload", payload()}}), 0, &failure);
    if (failure) {
        if (dynamic_cast<const TLDesignerTrackMessage*>(this)) {
            base::log("Failed to serialize test designer message: %@", failure.value().asObject());
        }
        if (error) *error = failure;
        return "";
    }
    return text;
}

std::string TLAbstractABTestDesignerMessage::description() const {
    // typeid on the dereferenced this names the object's actual class, since the type is
    // polymorphic; the spelling of name() is up to the compiler.
    return base::checkedFormat("<%s:%p type='%s'>", typeid(*this).name(), static_cast<const void*>(this), _type.c_str());
}

base::Ref<base::Operation> TLABTestDesignerDisconnectMessage::responseCommandWithConnection(
    TLABTestDesignerConnection* connection) {
    base::Weak<TLABTestDesignerConnection> weak(connection);
    return base::BlockOperation::blockOperationWithBlock([weak] {
        auto link = weak.lock();
        if (!link) return;
        base::Value variant = link->sessionObjectForKey("session_variant");
        if (auto stored = variant.objectAs<TallyVariant>()) {
            // The designer's changes are taken back on the thread that owns the views.
            base::DispatchQueue::main()->sync([stored] { stored->stop(); });
        }
        // Set after the blocking stop and before the close is queued, so whoever sees the session
        // ended finds the changes already taken back. The close is not waited for; its block holds
        // a strong reference that keeps the link alive until it has run.
        link->setSessionEnded(true);
        base::DispatchQueue::main()->async([link] { link->close(); });
    });
}

base::Value::Array TLABTestDesignerDeviceInfoRequestMessage::tweaks() {
    base::Value::Array out;
    for (const auto& tweak : TLTweakStore::sharedInstance()->tweaks()) {
        // An object tweak's value has no JSON form: listed as null, it leaves the rest of the answer readable.
        out.push_back(TLJSONSafeValue(base::Value::dictionary({{"name", tweak->name()},
                                                               {"encoding", tweak->encoding()},
                                                               {"value", tweak->currentValue()},
                                                               {"default", tweak->defaultValue()},
                                                               {"minimum", tweak->minimumValue()},
                                                               {"maximum", tweak->maximumValue()}})));
    }
    return out;
}

base::Value::Array TLABTestDesignerDeviceInfoRequestMessage::availableFontFamilies() {
    // The views draw with the system family in its three faces.
    std::map<std::string, base::Value::Array> families;
    // The map groups the faces by family and lists the families in name order; within one, the
    // names stay regular, bold, italic. Three faces of one family give a single entry with three
    // font_names.
    for (const auto& font : {host::Font::systemFontOfSize(17), host::Font::boldSystemFontOfSize(17), host::Font::italicSystemFontOfSize(17)}) {
        families[font.familyName].push_back(base::Value(TLFont(font).fontName()));
    }
    base::Value::Array out;
    for (auto& [family, names] : families) {
        out.push_back(base::Value::dictionary({{"family", family}, {"font_names", base::Value(std::move(names))}}));
    }
    return out;
}

base::Value::Dictionary TLABTestDesignerDeviceInfoRequestMessage::deviceInfo() {
    const host::DeviceProfile device = host::DeviceProfile::current();
    auto bundle = base::Bundle::mainBundle();
    char host[256] = "";
    // The last byte is held back and stays zero, so a name cut off at 255 bytes still ends as a
    // string.
    gethostname(host, sizeof host - 1);
    const std::string identifier = bundle->bundleIdentifier();
    // app_version carries the bundle's build number and app_release its public version. An empty
    // bundle identifier is sent as null, so the key is there either way.
    return {
        {"system_name", base::Value(device.systemName)},
        {"system_version", base::Value(device.systemVersion)},
        {"device_name", base::Value(std::string(host))},
        {"device_model", base::Value(device.model)},
        {"app_version", bundle->objectForInfoDictionaryKey("CFBundleVersion")},
        {"app_release", bundle->objectForInfoDictionaryKey("CFBundleShortVersionString")},
        {"lib_version", base::Value(std::string(Tally::libVersion()))},
        {"main_bundle_identifier", identifier.empty() ? base::Value() : base::Value(identifier)},
        {"available_font_families", base::Value(availableFontFamilies())},
        {"tweaks", base::Value(tweaks())},
    };
}

base::Ref<base::Operation> TLABTestDesignerDeviceInfoRequestMessage::responseCommandWithConnection(
    TLABTestDesignerConnection* connection) {
    base::Weak<TLABTestDesignerConnection> weak(connection);
    return base::BlockOperation::blockOperationWithBlock([weak] {
        // Filled by reference from the main thread: sync returns only once the block has run, so
        // info is complete when the response takes it.
        base::Value::Dictionary info;
        base::DispatchQueue::main()->sync([&info] { info = deviceInfo(); });
        TLAbstractABTestDesignerMessage response("device_info_response", std::move(info));
        if (auto link = weak.lock()) link->sendMessage(response);
    });
}

namespace {

using base::Value;

// The session's designer variant, made on first use: it collects every change of the link.
base::Ref<TLVariant> sessionVariant(TLABTestDesignerConnection* link) {
    // Both callers run this inside a main-thread block, so two requests cannot each find nothing
    // and store a variant of their own, which would put the first one's changes out of reach of a
    // disconnect.
    if (auto variant = link->sessionObjectForKey("session_variant").objectAs<TLVariant>()) return variant;
    auto variant = base::make<TLVariant>();
    link->setSessionObject(Value(variant), "session_variant");
    return variant;
}

void reply(TLABTestDesignerConnection* link, const char* type) {
    link->sendMessage(TLAbstractABTestDesignerMessage(type, {{"status", Value("OK")}}));
}

// The operation of a request: work on the command queue with the link, while the link exists.
base::Ref<base::Operation> command(TLABTestDesignerConnection* connection,
                                   std::function<void(TLABTestDesignerConnection*)> work) {
    base::Weak<TLABTestDesignerConnection> weak(connection);
    return base::BlockOperation::blockOperationWithBlock([weak, work = std::move(work)] {
        // link is a strong reference for the whole call, so work may use the raw pointer but must
        // not keep it. With the connection gone there is neither work nor reply.
        if (auto link = weak.lock()) work(link.get());
    });
}

// Blocks the command until the main thread has run the block, which is why callers may capture
// locals by reference. The main thread must be free to turn its queue meanwhile.
void onMain(const std::function<void()>& block) { base::DispatchQueue::main()->sync(block); }

}  // namespace

base::Ref<base::Object> TLABTestDesignerSnapshotRequestMessage::configuration() const {
    const Value config = payloadObjectForKey("config");
    // Null makes the command fall back on the configuration the session already holds.
    if (!config.isDictionary()) return nullptr;
    return base::make<TLObjectSerializerConfig>(config);
}

base::Ref<base::Operation> TLABTestDesignerSnapshotRequestMessage::responseCommandWithConnection(
    TLABTestDesignerConnection* connection) {
    auto requested = base::dynamic_ref_cast<TLObjectSerializerConfig>(configuration());
    const Value imageHash = payloadObjectForKey("image_hash");
    return command(connection, [requested, imageHash](TLABTestDesignerConnection* link) {
        // A working copy: requested stays as it came, because it later decides whether the stored
        // tree may be reused.
        auto config = requested;
        if (config) {
            link->setSessionObject(Value(config), "snapshot_class_descriptions");
        } else {
            config = link->sessionObjectForKey("snapshot_class_descriptions").objectAs<TLObjectSerializerConfig>();
        }
        // Neither this request nor an earlier one of the session brought a configuration, so there
        // is nothing to read the tree with and no response goes out.
        if (!config) return;
        auto provider = link->sessionObjectForKey("object_identity_provider").objectAs<TLObjectIdentityProvider>();
        if (!provider) {
            provider = base::make<TLObjectIdentityProvider>();
            link->setSessionObject(Value(provider), "object_identity_provider");
        }
        TLApplicationStateSerializer serializer(config, provider);
        base::Ref<host::Image> screenshot;
        onMain([&] { screenshot = TLApplicationStateSerializer::screenshotImageForWindowAtIndex(0, host::DeviceProfile::current().scale); });
        TLABTestDesignerSnapshotResponseMessage response;
        // Has to come before the hash comparison below, as it is what sets imageHash().
        response.setScreenshot(screenshot);
        Value hierarchy;
        // The same picture and a stored tree: the screen did not change and is not walked again, unless the
        // request brings a configuration of its own, which the stored tree was not read with.
        if (!requested && imageHash.isString() && response.imageHash() == imageHash.asString()) {
            hierarchy = link->sessionObjectForKey("snapshot_hierarchy");
        }
        // Null when the picture differs, when the request brought a configuration, or when no tree
        // was stored yet. Example: a first request with a configuration walks the window; a second
        // with only the matching image_hash gets the stored tree; a third with that hash and a
        // configuration walks again.
        if (hierarchy.isNull()) {
            onMain([&] { hierarchy = serializer.objectHierarchyForWindowAtIndex(0); });
            // Replaces the older tree, so the stored tree and the stored configuration stay a
            // pair.
            link->setSessionObject(hierarchy, "snapshot_hierarchy");
        }
        response.setSerializedObjects(hierarchy);
        link->sendMessage(response);
    });
}

void TLABTestDesignerSnapshotResponseMessage::setScreenshot(const base::Ref<host::Image>& image) {
    std::vector<uint8_t> jpeg = image ? image->JPEGRepresentation(0.5f) : std::vector<uint8_t>{};
    // Covers both a missing image and an encoding that gave no bytes. The hash of an earlier call
    // is dropped too, so that it cannot match a request.
    if (jpeg.empty()) {
        setPayloadObject(Value(), "screenshot");
        setPayloadObject(Value(), "image_hash");
        _imageHash.reset();
        return;
    }
    _imageHash = getImageHash(jpeg);
    setPayloadObject(Value(base::base64Encode(jpeg)), "screenshot");
    setPayloadObject(Value(*_imageHash), "image_hash");
}

std::string TLABTestDesignerSnapshotResponseMessage::getImageHash(std::span<const uint8_t> bytes) {
    const auto digest = base::md5(bytes);
    // The snapshot command compares this text exactly, so a designer has to send the hash back in
    // the same upper case.
    return base::hexEncode(std::span<const uint8_t>(digest.data(), digest.size()), base::HexCase::Upper);
}

base::Ref<base::Operation> TLABTestDesignerChangeRequestMessage::responseCommandWithConnection(TLABTestDesignerConnection* connection) {
    const Value actions = payloadObjectForKey("actions");
    return command(connection, [actions](TLABTestDesignerConnection* link) {
        if (actions.isArray()) {
            onMain([&] {
                // Asked on the main thread right beside the change, so no other main-thread block,
                // such as the queued close of a disconnect, can come between the check and the
                // change.
                if (link->acceptsChanges()) sessionVariant(link)->addActionsFromJSONObject(actions, true);
            });
        }
        reply(link, "change_response");
    });
}

base::Ref<base::Operation> TLABTestDesignerClearRequestMessage::responseCommandWithConnection(TLABTestDesignerConnection* connection) {
    const Value actions = payloadObjectForKey("actions");
    return command(connection, [actions](TLABTestDesignerConnection* link) {
        // Makes no variant when there is none, as then there is nothing to clear.
        if (auto variant = link->sessionObjectForKey("session_variant").objectAs<TLVariant>()) {
            onMain([&] {
                for (const auto& name : actions.asArray()) {
                    if (name.isString()) variant->removeActionWithName(name.asString());
                }
            });
        }
        reply(link, "clear_response");
    });
}

base::Ref<base::Operation> TLABTestDesignerTweakRequestMessage::responseCommandWithConnection(TLABTestDesignerConnection* connection) {
    const Value tweaks = payloadObjectForKey("tweaks");
    return command(connection, [tweaks](TLABTestDesignerConnection* link) {
        if (tweaks.isArray()) {
            onMain([&] {
                // Uses the same variant as the change request, so stopping it on disconnect sets
                // the tweaks back too.
                if (link->acceptsChanges()) sessionVariant(link)->addTweaksFromJSONObject(tweaks, true);
            });
        }
        reply(link, "tweak_response");
    });
}

base::Ref<base::Operation> TLDesignerEventBindingRequestMessage::responseCommandWithConnection(TLABTestDesignerConnection* connection) {
    const Value events = payloadObjectForKey("events");
    return command(connection, [events](TLABTestDesignerConnection* link) {
        onMain([&] {
            base::log("Loading event bindings:\n%s", events.description().c_str());
            // Leaves only this block; the reply below is still sent.
            if (!link->acceptsChanges()) return;
            auto collection = link->sessionObjectForKey("event_bindings").objectAs<TLEventBindingCollection>();
            if (!collection) {
                collection = base::make<TLEventBindingCollection>();
                link->setSessionObject(Value(collection), "event_bindings");
            }
            collection->updateBindings(events);
        });
        reply(link, "event_binding_response");
    });
}

void TLRegisterDesignerRequests() {
    auto add = [](const char* type, auto make) {
        // The type text is ignored, since the message's constructor sets its own. make is captured
        // by value because the registered function outlives this call to add.
        TLABTestDesignerConnection::registerRequestType(type, [make](std::string, Value payload) -> base::Ref<TLAbstractABTestDesignerMessage> {
            return make(payload.asDictionary());
        });
    };
    add("snapshot_request", [](const Value::Dictionary& p) { return base::make<TLABTestDesignerSnapshotRequestMessage>(p); });
    add("change_request", [](const Value::Dictionary& p) { return base::make<TLABTestDesignerChangeRequestMessage>(p); });
    add("clear_request", [](const Value::Dictionary& p) { return base::make<TLABTestDesignerClearRequestMessage>(p); });
    add("tweak_request", [](const Value::Dictionary& p) { return base::make<TLABTestDesignerTweakRequestMessage>(p); });
    add("event_binding_request", [](const Value::Dictionary& p) { return base::make<TLDesignerEventBindingRequestMessage>(p); });
}
