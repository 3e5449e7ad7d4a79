/*
 * Writes key-value pairs into an earlier report's own key files, using the running crash context's
 * storage settings. Public setters feed two parallel paths, user keys and internal keys, each with
 * its own file pair, storage struct and count. Without an initialized context a write is silently
 * dropped.
 */
#include "crash/TRMReport.h"

#include "crash/TRMUserLogging.h"

TRMReport::TRMReport(base::Ref<TRMInternalReport> internalReport) : _internal(std::move(internalReport)) {
    // Resolved once: a later setPath on the internal report does not update these strings.
    _internalIncrementalPath = _internal->pathForContentFile("internal_incremental_kv.trmrecord").string();
    _internalCompactedPath = _internal->pathForContentFile("internal_compacted_kv.trmrecord").string();
    _userIncrementalPath = _internal->pathForContentFile("user_incremental_kv.trmrecord").string();
    _userCompactedPath = _internal->pathForContentFile("user_compacted_kv.trmrecord").string();
}

void TRMReport::setObjectValue(const base::Value& value, const std::string& key) { recordValueForUserKey(value, key); }
// Goes to the internal files, so setObjectValue with this same key leaves it untouched.
void TRMReport::setUserIdentifier(const std::string& v) { recordValueForInternalKey(v, "com.tremor.user-id"); }
void TRMReport::setUserName(const std::string& v) { recordValueForInternalKey(v, "com.tremor.user-name"); }
void TRMReport::setUserEmail(const std::string& v) { recordValueForInternalKey(v, "com.tremor.user-email"); }

void TRMReport::recordValueForUserKey(const base::Value& value, const std::string& key) {
    if (!TRMContextIsInitialized()) return;
    // This report's files with the running context's limits for user keys.
    _userStorage = TRMContext.readonly->logging.userKVStorage;
    // The struct copy replaced both paths, so they are set again on every call. The pointers
    // borrow from member strings that only the constructor assigns.
    _userStorage.incrementalPath = _userIncrementalPath.c_str();
    _userStorage.compactedPath = _userCompactedPath.c_str();
    TRMUserLoggingRecordKeyValue(key, value, &_userStorage, &_userKVCount);
}

void TRMReport::recordValueForInternalKey(const base::Value& value, const std::string& key) {
    if (!TRMContextIsInitialized()) return;
    _internalStorage = TRMContext.readonly->logging.internalKVStorage;
    _internalStorage.incrementalPath = _internalIncrementalPath.c_str();
    _internalStorage.compactedPath = _internalCompactedPath.c_str();
    TRMUserLoggingRecordKeyValue(key, value, &_internalStorage, &_internalKVCount);
}
