// One application event to report: token, revenue, parameters, receipt; every setter checks its input.
// Built on one thread, then handed to the SDK, which copies it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TRLEvent : public base::Object {
public:
    // The event is returned even for a refused token; isValid() tells.
    [[nodiscard]] static base::Ref<TRLEvent> eventWithEventToken(const std::optional<std::string>& eventToken);

    // Refused (logged) for a missing or empty key or value, or one that is not UTF-8; a repeated key is
    // overwritten (logged).
    void addCallbackParameter(const std::optional<std::string>& key, const std::optional<std::string>& value);
    void addPartnerParameter(const std::optional<std::string>& key, const std::optional<std::string>& value);
    // Stored only when both pass the checks.
    void setRevenue(double amount, const std::optional<std::string>& currency);
    void setTransactionId(const std::optional<std::string>& transactionId);
    // A receipt needs a transaction id; an empty receipt marks emptyReceipt.
    void setReceipt(const std::optional<base::Data>& receipt, const std::optional<std::string>& transactionId);

    [[nodiscard]] bool isValid() const { return _eventToken.has_value(); }
    [[nodiscard]] bool emptyReceipt() const { return _emptyReceipt; }
    [[nodiscard]] const std::optional<std::string>& eventToken() const { return _eventToken; }
    [[nodiscard]] const std::optional<double>& revenue() const { return _revenue; }
    [[nodiscard]] const std::optional<std::string>& transactionId() const { return _transactionId; }
    [[nodiscard]] const std::optional<std::string>& currency() const { return _currency; }
    [[nodiscard]] const std::optional<base::Data>& receipt() const { return _receipt; }
    [[nodiscard]] const std::map<std::string, std::string>& callbackParameters() const { return _callback; }
    [[nodiscard]] const std::map<std::string, std::string>& partnerParameters() const { return _partner; }

    [[nodiscard]] base::Ref<TRLEvent> copy() const;

private:
    bool checkEventToken(const std::optional<std::string>& token) const;
    bool checkRevenue(const std::optional<double>& revenue, const std::optional<std::string>& currency) const;
    bool isValidParameter(const std::optional<std::string>& attribute, const char* attributeType,
                          const char* parameterName) const;
    void addParameter(std::map<std::string, std::string>& into, const char* parameterName,
                      const std::optional<std::string>& key, const std::optional<std::string>& value);

    bool _emptyReceipt = false;
    std::optional<std::string> _eventToken;
    std::optional<double> _revenue;
    std::optional<std::string> _transactionId;
    std::optional<std::string> _currency;
    std::optional<base::Data> _receipt;
    std::map<std::string, std::string> _callback;
    std::map<std::string, std::string> _partner;
};
