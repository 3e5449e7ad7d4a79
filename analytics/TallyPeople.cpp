/*
 * Turns each profile operation into one record and queues it on the owning instance. The public
 * methods only shape their arguments and then meet in addPeopleRecordToQueueWithAction, which
 * notes the time and leaves the rest to the owner's serial queue. There the record joins the
 * owner's people queue when a distinct id is known, and otherwise waits in this object's own
 * queue. Both queues are capped and have a count of records not yet written to disk.
 */
#include "analytics/TallyPeople.h"

#include <cmath>

#include "analytics/Tally.h"
#include "analytics/TallyDeviceInfo.h"
#include "analytics/detail/TallyJSON.h"
#include "base/text/Format.h"

// The automatic properties are collected once, here, and are constant afterwards, so blocks on the
// serial queue can read them without a lock.
TallyPeople::TallyPeople(Tally* tally)
    : _tally(tally), _automaticPeopleProperties(TallyDeviceInfo::collectAutomaticPeopleProperties()) {}

void TallyPeople::set(const base::Value& properties) { addPeopleRecordToQueueWithAction("$set", properties); }

void TallyPeople::setTo(std::string_view property, const base::Value& value) {
    if (value.isNull()) return;
    set(base::Value::dictionary({{std::string(property), value}}));
}

void TallyPeople::setOnce(const base::Value& properties) { addPeopleRecordToQueueWithAction("$set_once", properties); }

void TallyPeople::increment(const base::Value& properties) { addPeopleRecordToQueueWithAction("$add", properties); }

void TallyPeople::incrementBy(std::string_view property, const base::Value& amount) {
    if (amount.isNull()) return;
    increment(base::Value::dictionary({{std::string(property), amount}}));
}

void TallyPeople::append(const base::Value& properties) { addPeopleRecordToQueueWithAction("$append", properties); }

void TallyPeople::unionWith(const base::Value& properties) { addPeopleRecordToQueueWithAction("$union", properties); }

void TallyPeople::merge(const base::Value& properties) { addPeopleRecordToQueueWithAction("$merge", properties); }

void TallyPeople::mergeIfIdentified(const base::Value& properties) {
    addPeopleRecordToQueueWithAction("$merge", properties, true);
}

void TallyPeople::unset(const base::Value& propertyNames) {
    // Anything but an array is dropped without a record.
    if (!propertyNames.isArray()) return;
    addPeopleRecordToQueueWithAction("$unset", propertyNames);
}

void TallyPeople::trackCharge(const base::Value& amount, const base::Value& properties) {
    if (amount.isNull()) return;
    base::Value transaction = base::Value::dictionary({{"$amount", amount}, {"$time", base::Date::now()}});
    // Copied after the two defaults, so a "$time" or "$amount" among the caller's properties
    // replaces the one set above.
    for (const auto& [key, value] : properties.asDictionary()) transaction.set(key, value);
    append(base::Value::dictionary({{"$transactions", std::move(transaction)}}));
}

// Replaces the list of charges with an empty one. As a "$set" the record also carries the
// automatic properties.
void TallyPeople::clearCharges() { set(base::Value::dictionary({{"$transactions", base::Value::array()}})); }

void TallyPeople::deleteUser() { addPeopleRecordToQueueWithAction("$delete", base::Value::dictionary()); }

void TallyPeople::addPushDeviceToken(const base::Data& deviceToken) {
    if (deviceToken.empty()) return;
    std::string hex;
    // Two lowercase hex digits for each byte, with a leading zero where needed: the bytes 0x0a and
    // 0xff become "0aff".
    for (uint8_t byte : deviceToken) hex += base::checkedFormat("%02x", byte);
    unionWith(base::Value::dictionary({{"$ios_devices", base::Value::array({hex})}}));
}

// Builds the record in two stages. The time is taken on the caller's thread and the arguments are
// copied; identity and queue are chosen later on the serial queue, so an identify queued earlier
// already counts for this record.
void TallyPeople::addPeopleRecordToQueueWithAction(std::string_view action, const base::Value& properties,
                                                   bool onlyWhenIdentified) {
    // Milliseconds since 1970 as a whole number, at the moment of the call and not when the block
    // runs: 1.2346 seconds gives 1235.
    const double time = std::round(base::Date::now().timeIntervalSince1970() * 1000);
    base::Ref<Tally> tally = _tally.lock();
    // With the owner gone there is no queue to use, and the operation is dropped.
    if (!tally) return;
    base::Ref<TallyPeople> self(this);
    tally->serialQueue()->async([self, tally, action = std::string(action), properties, time, onlyWhenIdentified] {
        if (onlyWhenIdentified && self->_distinctId.empty()) return;
        base::Value record = base::Value::dictionary({{"$token", tally->apiToken()}, {"$time", time}});
        if (action == "$set" || action == "$set_once") {
            base::Value merged = self->_automaticPeopleProperties;
            // The caller's entries go on top of the automatic ones, so the same key set by the
            // caller wins.
            for (const auto& [key, value] : properties.asDictionary()) merged.set(key, value);
            tally::detail::removeTooDeepProperties(merged);
            record.set(action, std::move(merged));
        } else if (action == "$unset") {
            base::Value names = properties;
            tally::detail::removeTooDeepProperties(names);
            record.set(action, std::move(names));
        } else {
            // A value that is not a dictionary becomes an empty one; the record is still queued.
            base::Value operation = properties.isDictionary() ? properties : base::Value::dictionary();
            tally::detail::removeTooDeepProperties(operation);
            record.set(action, std::move(operation));
        }
        base::Value::Array* queue = &self->_unidentifiedQueue;
        const bool identified = !self->_distinctId.empty();
        // The counters say how many records at the end of each queue are not on disk yet. The
        // merge with the stored file relies on them, so they must grow with every record added
        // here.
        if (identified) {
            record.set("$distinct_id", self->_distinctId);
            queue = &tally->_peopleQueue;
            ++tally->_unstoredPeople;
        } else {
            ++tally->_unstoredWaiting;
        }
        // Added before the queue is trimmed, so a full queue loses its oldest record and keeps the
        // new one.
        queue->push_back(std::move(record));
        while (queue->size() > Tally::MaximumQueueSize) queue->erase(queue->begin());
        // The waiting records live in the properties file: writing only the people file would leave a
        // record made in the background off the disk.
        if (Tally::inBackground()) identified ? tally->archivePeople() : tally->archiveProperties();
    });
}

std::string TallyPeople::description() const {
    base::Ref<Tally> tally = _tally.lock();
    // The token is left empty when the owner no longer exists.
    return base::checkedFormat("<TallyPeople: %p %s>", static_cast<const void*>(this),
                               tally ? tally->shownToken().c_str() : "");
}
