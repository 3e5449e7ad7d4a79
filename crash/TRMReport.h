// A report of an earlier launch as the application's delegate sees it: its facts, and key writers
// into that report's own key files. Any one thread at a time.
// Made by the crash kit from a TRMInternalReport; shared by reference.
#pragma once

#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "crash/TRMContext.h"
#include "crash/TRMInternalReport.h"

class TRMReport : public base::Object {
public:
    explicit TRMReport(base::Ref<TRMInternalReport> internalReport);

    [[nodiscard]] TRMInternalReport* internalReport() const { return _internal.get(); }
    [[nodiscard]] const std::string& identifier() const { return _internal->identifier(); }
    std::string bundleVersion() { return _internal->bundleVersion(); }
    std::string bundleShortVersionString() { return _internal->bundleShortVersionString(); }
    std::optional<base::Date> dateCreated() { return _internal->dateCreated(); }
    std::optional<base::Date> crashedOnDate() { return dateCreated(); }
    std::string OSVersion() { return _internal->OSVersion(); }
    std::string OSBuildVersion() { return _internal->OSBuildVersion(); }
    [[nodiscard]] bool isCrash() const { return _internal->isCrash(); }

    // Written into this report's key files; nothing happens without a crash context.
    void setObjectValue(const base::Value& value, const std::string& key);
    void setUserIdentifier(const std::string& identifier);
    void setUserName(const std::string& name);
    void setUserEmail(const std::string& email);

private:
    void recordValueForUserKey(const base::Value& value, const std::string& key);
    void recordValueForInternalKey(const base::Value& value, const std::string& key);

    base::Ref<TRMInternalReport> _internal;
    uint32_t _internalKVCount = 0;
    uint32_t _userKVCount = 0;
    std::string _internalIncrementalPath, _internalCompactedPath, _userIncrementalPath, _userCompactedPath;
    TRMUserLoggingKVStorage _userStorage{};
    TRMUserLoggingKVStorage _internalStorage{};
};
