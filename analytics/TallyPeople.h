// People profile operations turned into records for the "/engage/" endpoint of the owning instance.
// Any thread; records are built in call order on the instance's serial queue. Owned by its Tally,
// which it references weakly.
#pragma once

#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class Tally;

class TallyPeople : public base::Object {
public:
    explicit TallyPeople(Tally* tally);

    // Each queues one record of its operation; properties is a dictionary.
    void set(const base::Value& properties);
    void setTo(std::string_view property, const base::Value& value);  // nothing for a null value
    void setOnce(const base::Value& properties);
    void increment(const base::Value& properties);
    void incrementBy(std::string_view property, const base::Value& amount);  // nothing for a null amount
    void append(const base::Value& properties);
    void unionWith(const base::Value& properties);  // "$union"; union is a keyword
    void merge(const base::Value& properties);
    // A "$merge" record only if a distinct id is known when the record is built (on the serial queue,
    // which owns the id): nothing is queued for a user not yet identified.
    void mergeIfIdentified(const base::Value& properties);
    void unset(const base::Value& propertyNames);  // "$unset" with an array of names
    void trackCharge(const base::Value& amount, const base::Value& properties = {});  // nothing for a null amount
    void clearCharges();
    void deleteUser();
    void addPushDeviceToken(const base::Data& deviceToken);
    void addPeopleRecordToQueueWithAction(std::string_view action, const base::Value& properties,
                                          bool onlyWhenIdentified = false);

    // Serial queue of the owner (or before any work), like the owner's queues.
    [[nodiscard]] const std::string& distinctId() const { return _distinctId; }
    void setDistinctId(std::string distinctId) { _distinctId = std::move(distinctId); }
    [[nodiscard]] base::Value::Array& unidentifiedQueue() { return _unidentifiedQueue; }
    [[nodiscard]] const base::Value& automaticPeopleProperties() const { return _automaticPeopleProperties; }

    [[nodiscard]] std::string description() const override;

private:
    base::Weak<Tally> _tally;
    base::Value::Array _unidentifiedQueue;
    std::string _distinctId;  // empty: not known yet
    const base::Value _automaticPeopleProperties;
};
