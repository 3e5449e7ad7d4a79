/*
 * Keeps the install's counters, times and recent transaction ids, and converts them to and from an
 * archive dictionary. A new object starts with a fresh UUID, which copy replaces and decode
 * replaces when the archive has one. addTransactionId caps the id list, and decode feeds archived
 * ids through it. A new persisted field must be added to copy, encode and decode alike;
 * lastInterval is carried by copy only.
 */
#include "attribution/TRLActivityState.h"

#include <algorithm>
#include <cmath>

#include "attribution/TRLUtil.h"
#include "base/text/Format.h"

TRLActivityState::TRLActivityState() : uuid(TRLUtil::createUuid()) { transactionIds.reserve(kTransactionIdLimit); }

// Leaves eventCount, sessionCount and the transaction ids alone. The session counter is not raised
// here, so code that opens a session must do that itself.
void TRLActivityState::resetSessionAttributes(double now) {
    subsessionCount = 1;
    sessionLength = 0;
    timeSpent = 0;
    lastActivity = now;
    lastInterval = -1;
}

void TRLActivityState::addTransactionId(const std::string& transactionId) {
    if (transactionIds.size() >= kTransactionIdLimit) {
        // Trims to the newest nine before the append: with ten ids stored, end - 9 is index 1, so
        // only the oldest goes.
        transactionIds.erase(transactionIds.begin(), transactionIds.end() - (kTransactionIdLimit - 1));
    }
    // Duplicates are not filtered: a repeated id takes a second slot and can push out an older
    // one.
    transactionIds.push_back(transactionId);
}

bool TRLActivityState::findTransactionId(const std::string& transactionId) const {
    return std::find(transactionIds.begin(), transactionIds.end(), transactionId) != transactionIds.end();
}

std::string TRLActivityState::description() const {
    return base::checkedFormat("ec:%d sc:%d ssc:%d ask:%d sl:%.1f ts:%.1f la:%.1f", eventCount, sessionCount,
                               subsessionCount, askingAttribution ? 1 : 0, sessionLength, timeSpent, lastActivity);
}

base::Ref<TRLActivityState> TRLActivityState::copy() const {
    auto c = base::make<TRLActivityState>();
    c->enabled = enabled;
    c->askingAttribution = askingAttribution;
    c->uuid = uuid;
    c->eventCount = eventCount;
    c->sessionCount = sessionCount;
    c->subsessionCount = subsessionCount;
    c->transactionIds = transactionIds;
    c->sessionLength = sessionLength;
    c->timeSpent = timeSpent;
    c->lastActivity = lastActivity;
    c->lastInterval = lastInterval;
    return c;
}

base::Value TRLActivityState::encode() const {
    base::Value ids = base::Value::array();
    for (const auto& id : transactionIds) ids.append(id);
    return base::Value::dictionary({
        {"$class", "TRLActivityState"},
        {"eventCount", eventCount},
        {"sessionCount", sessionCount},
        {"subsessionCount", subsessionCount},
        {"sessionLength", sessionLength},
        {"timeSpent", timeSpent},
        {"lastActivity", lastActivity},
        {"uuid", uuid},
        {"transactionIds", ids},
        {"enabled", enabled},
        {"askingAttribution", askingAttribution},
    });
}

base::Ref<TRLActivityState> TRLActivityState::decode(const base::Value& archive) {
    const std::string cls = archive["$class"].stringValue();
    if (!archive.isDictionary() || (cls != "TRLActivityState" && cls != "TIActivityState")) return nullptr;
    auto state = base::make<TRLActivityState>();
    state->eventCount = archive["eventCount"].intValue();
    state->sessionCount = archive["sessionCount"].intValue();
    // A missing count reads as 0, not as the -1 a new object starts with.
    state->subsessionCount = archive["subsessionCount"].intValue();
    // A time that is no finite number (an edited or damaged file) reads as a missing one: NaN compares false with
    // every interval, so no session would be counted from it.
    const auto seconds = [&](const char* key) {
        const double value = archive[key].doubleValue();
        return std::isfinite(value) ? value : 0.0;
    };
    state->sessionLength = seconds("sessionLength");
    state->timeSpent = seconds("timeSpent");
    state->lastActivity = seconds("lastActivity");
    // The constructor has already made a UUID, which stays if the archived one is missing or
    // empty.
    if (auto uuid = TRLUtil::archivedString(archive["uuid"]); uuid && !uuid->empty()) state->uuid = *uuid;
    const base::Value& ids = archive["transactionIds"];
    if (ids.isArray()) {
        for (const auto& item : ids.asArray()) {
            // Going through addTransactionId keeps just the last ten of a longer list; items that
            // yield no string are skipped.
            if (auto id = TRLUtil::archivedString(item)) state->addTransactionId(*id);
        }
    }
    // The contains check tells an absent switch, which defaults to enabled, from a stored false.
    state->enabled = archive.contains("enabled") ? archive["enabled"].boolValue() : true;
    state->askingAttribution = archive.contains("askingAttribution") ? archive["askingAttribution"].boolValue() : false;
    state->lastInterval = -1;
    return state;
}
