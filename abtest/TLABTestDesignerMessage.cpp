#include "abtest/TLABTestDesignerMessage.h"

#include <typeinfo>
#include <unistd.h>

#include "abtest/TLABTestDesignerConnection.h"
#include "abtest/TLTweak.h"
#include "analytics/Tally.h"
#include "analytics/TallyABTesting.h"
#include "base/fs/Bundle.h"
#include "host/DeviceProfile.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/JSONSerialization.h"

base::Value TLAbstractABTestDesignerMessage::payloadObjectForKey(std::string_view key) const {
    auto it = _payload.find(key);
    return it == _payload.end() ? base::Value() : it->second;
}

std::string TLAbstractABTestDesignerMessage::JSONData(base::Error* error) const {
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
        link->setSessionEnded(true);
        base::DispatchQueue::main()->async([link] { link->close(); });
    });
}

base::Value::Array TLABTestDesignerDeviceInfoRequestMessage::tweaks() {
    base::Value::Array out;
    for (const auto& tweak : TLTweakStore::sharedInstance()->tweaks()) {
        out.push_back(base::Value::dictionary({{"name", tweak->name()},
                                               {"encoding", tweak->encoding()},
                                               {"value", tweak->currentValue()},
                                               {"default", tweak->defaultValue()},
                                               {"minimum", tweak->minimumValue()},
                                               {"maximum", tweak->maximumValue()}}));
    }
    return out;
}

base::Value::Dictionary TLABTestDesignerDeviceInfoRequestMessage::deviceInfo() {
    const host::DeviceProfile device = host::DeviceProfile::current();
    auto bundle = base::Bundle::mainBundle();
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    const std::string identifier = bundle->bundleIdentifier();
    return {
        {"system_name", base::Value(device.systemName)},
        {"system_version", base::Value(device.systemVersion)},
        {"device_name", base::Value(std::string(host))},
        {"device_model", base::Value(device.model)},
        {"app_version", bundle->objectForInfoDictionaryKey("CFBundleVersion")},
        {"app_release", bundle->objectForInfoDictionaryKey("CFBundleShortVersionString")},
        {"lib_version", base::Value(std::string(Tally::libVersion()))},
        {"main_bundle_identifier", identifier.empty() ? base::Value() : base::Value(identifier)},
        // The host lists no installed fonts for the designer.
        {"available_font_families", base::Value(base::Value::Array{})},
        {"tweaks", base::Value(tweaks())},
    };
}

base::Ref<base::Operation> TLABTestDesignerDeviceInfoRequestMessage::responseCommandWithConnection(
    TLABTestDesignerConnection* connection) {
    base::Weak<TLABTestDesignerConnection> weak(connection);
    return base::BlockOperation::blockOperationWithBlock([weak] {
        base::Value::Dictionary info;
        base::DispatchQueue::main()->sync([&info] { info = deviceInfo(); });
        TLAbstractABTestDesignerMessage response("device_info_response", std::move(info));
        if (auto link = weak.lock()) link->sendMessage(response);
    });
}
