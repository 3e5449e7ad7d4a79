#include "abtest/TLABTestDesignerMessage.h"

#include <typeinfo>

#include "abtest/TLABTestDesignerConnection.h"
#include "analytics/TallyABTesting.h"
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
