// The install's running record: counters, foreground time, last activity, the last ten transaction
// ids and the enabled and asking-attribution switches. Guarded by its owner (the activity handler).
#pragma once

#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TRLActivityState : public base::Object {
public:
    TRLActivityState();

    bool enabled = true;
    bool askingAttribution = false;
    std::string uuid;  // lower case
    int eventCount = 0;
    int sessionCount = 0;
    int subsessionCount = -1;
    std::vector<std::string> transactionIds;  // the last 10, oldest first
    double sessionLength = -1.0;  // seconds
    double timeSpent = -1.0;      // seconds
    double lastActivity = -1.0;   // seconds since 1970
    double lastInterval = -1.0;   // seconds; not persisted

    // A new session begins at now (seconds since 1970).
    void resetSessionAttributes(double now);
    void addTransactionId(const std::string& transactionId);
    [[nodiscard]] bool findTransactionId(const std::string& transactionId) const;
    // "ec:%d sc:%d ssc:%d ask:%d sl:%.1f ts:%.1f la:%.1f"
    [[nodiscard]] std::string description() const override;
    [[nodiscard]] base::Ref<TRLActivityState> copy() const;

    // The archived form: a dictionary with "$class" and the archive keys; lastInterval is left out.
    [[nodiscard]] base::Value encode() const;
    // Missing keys take their defaults (counters 0, enabled YES, not asking, a new UUID), and so do times
    // that are no finite number; lastInterval is -1. Null for an archive of another class.
    [[nodiscard]] static base::Ref<TRLActivityState> decode(const base::Value& archive);

    static constexpr size_t kTransactionIdLimit = 10;
};
