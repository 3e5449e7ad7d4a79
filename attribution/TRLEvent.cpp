/*
 * Gathers what the application reports about one event and checks most of it on entry. A setter
 * that refuses its input logs the reason and returns before writing, so earlier values survive a
 * bad call. Callback and partner parameters share one path and differ in the target map and the
 * word used in messages. A bad event token still yields an object, but one without a token.
 */
#include "attribution/TRLEvent.h"

#include <cmath>

#include "attribution/TRLLogger.h"
#include "attribution/TRLTrailFactory.h"
#include "base/text/Utf16.h"

base::Ref<TRLEvent> TRLEvent::eventWithEventToken(const std::optional<std::string>& eventToken) {
    auto event = base::make<TRLEvent>();
    if (event->checkEventToken(eventToken)) event->_eventToken = eventToken;
    return event;
}

bool TRLEvent::checkEventToken(const std::optional<std::string>& token) const {
    if (!token) {
        TRLTrailFactory::logger()->error("Missing Event Token");
        return false;
    }
    // Six UTF-16 units, not bytes.
    if (base::utf16Length(*token) != 6) {
        TRLTrailFactory::logger()->error("Malformed Event Token '%s'", token->c_str());
        return false;
    }
    return true;
}

// The two names serve the message alone: "key" and "Callback" give "Callback parameter key is
// empty". The null test must come first, since the later ones read the string.
bool TRLEvent::isValidParameter(const std::optional<std::string>& attribute, const char* attributeType,
                                const char* parameterName) const {
    if (!attribute) {
        TRLTrailFactory::logger()->error("%s parameter %s is missing", parameterName, attributeType);
        return false;
    }
    if (attribute->empty()) {
        TRLTrailFactory::logger()->error("%s parameter %s is empty", parameterName, attributeType);
        return false;
    }
    // The parameters go out as one JSON text, which holds only UTF-8: one pair of other bytes would take every
    // parameter of the event with it.
    if (!base::isValidUtf8(*attribute)) {
        TRLTrailFactory::logger()->error("%s parameter %s is not UTF-8", parameterName, attributeType);
        return false;
    }
    return true;
}

void TRLEvent::addParameter(std::map<std::string, std::string>& into, const char* parameterName,
                            const std::optional<std::string>& key, const std::optional<std::string>& value) {
    // The key is checked before the value, so a pair that is bad in both logs one error.
    if (!isValidParameter(key, "key", parameterName) || !isValidParameter(value, "value", parameterName)) return;
    // Asked before the assignment below, which creates the key; asked afterwards, the warning
    // would appear for new keys as well.
    if (into.count(*key)) TRLTrailFactory::logger()->warn("key %s was overwritten", key->c_str());
    into[*key] = *value;
}

void TRLEvent::addCallbackParameter(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    addParameter(_callback, "Callback", key, value);
}

void TRLEvent::addPartnerParameter(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    addParameter(_partner, "Partner", key, value);
}

// Amount and currency are accepted together or not at all. Zero is a valid amount, and the
// currency is tested for being non-empty, not for being a known code.
bool TRLEvent::checkRevenue(const std::optional<double>& revenue, const std::optional<std::string>& currency) const {
    TRLLogger* logger = TRLTrailFactory::logger();
    if (revenue) {
        if (!std::isfinite(*revenue) || *revenue < 0.0) {  // NaN and infinity are no amount of money
            logger->error("Invalid amount %.5f", *revenue);
            return false;
        }
        if (!currency) {
            logger->error("Currency must be set with revenue");
            return false;
        }
        if (currency->empty()) {
            logger->error("Currency is empty");
            return false;
        }
    } else if (currency) {
        logger->error("Revenue must be set with currency");
        return false;
    }
    return true;
}

void TRLEvent::setRevenue(double amount, const std::optional<std::string>& currency) {
    if (!checkRevenue(amount, currency)) return;
    // Amount and currency are written as a pair after the check, so a refused call cannot leave a
    // new amount beside an old currency.
    _revenue = amount;
    _currency = currency;
}

// Stored without a check, so null clears the id; a later setReceipt that is accepted replaces it.
void TRLEvent::setTransactionId(const std::optional<std::string>& transactionId) { _transactionId = transactionId; }

// The transaction id is the one required argument. A null receipt is accepted and, like one of
// zero length, sets the empty flag; a refused call leaves receipt, flag and id as they were.
void TRLEvent::setReceipt(const std::optional<base::Data>& receipt, const std::optional<std::string>& transactionId) {
    if (!transactionId) {
        TRLTrailFactory::logger()->error("Missing transactionId");
        return;
    }
    // Each call says anew whether the receipt is empty: a real one set after an empty one is sent as itself.
    _emptyReceipt = !receipt || receipt->empty();
    // Stored as given, so null and zero-length data stay distinct here although the flag treats
    // them alike.
    _receipt = receipt;
    _transactionId = transactionId;
}

// The copy has its own parameter maps, so parameters added to the original later do not reach it.
// The fields are assigned directly, without repeating the checks or their log lines; a new field
// must be added here as well.
base::Ref<TRLEvent> TRLEvent::copy() const {
    auto c = base::make<TRLEvent>();
    c->_eventToken = _eventToken;
    c->_revenue = _revenue;
    c->_currency = _currency;
    c->_callback = _callback;
    c->_partner = _partner;
    c->_emptyReceipt = _emptyReceipt;
    c->_receipt = _receipt;
    c->_transactionId = _transactionId;
    return c;
}
