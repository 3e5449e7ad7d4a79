// Custom keys, recorded errors and rotating record-file pairs of the current report, written at once
// so they are on disk before any crash. Record calls: any thread except the logging queue itself.
// Storage records live in the crash context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/value/Error.h"
#include "base/value/Value.h"
#include "crash/TRMContext.h"
#include "crash/TRMFile.h"

constexpr uint32_t TRMUserLoggingCompactionThreshold = 64;

// Every pair starts on its A file; all counters at 0.
void TRMUserLoggingInitializeStorage(TRMLoggingReadOnlyContext* storage, TRMLoggingWritableContext* counters);

// A null value removes the key at the next compaction. Dropped before the crash context is ready.
void TRMUserLoggingRecordUserKeyValue(const std::string& key, const base::Value& value);
void TRMUserLoggingRecordInternalKeyValue(const std::string& key, const base::Value& value);
void TRMUserLoggingRecordKeyValue(const std::string& key, const base::Value& value,
                                  const TRMUserLoggingKVStorage* storage, uint32_t* counter);
// Only from blocks already on the logging queue.
void TRMUserLoggingWriteInternalKeyValue(const char* key, const char* value);
void TRMUserLoggingWriteKeyValue(const char* key, const char* value, const TRMUserLoggingKVStorage* storage,
                                 uint32_t* counter);
void TRMUserLoggingCompactKVEntries(const TRMUserLoggingKVStorage* storage);

void TRMUserLoggingRecordError(const base::Error& error, const base::Value& additionalUserInfo);
void TRMUserLoggingWriteAndCheckABFiles(const TRMUserLoggingABStorage* storage, const char** activePath,
                                        const std::function<void(TRMFile*)>& block);
void TRMUserLoggingCheckAndSwapABFiles(const TRMUserLoggingABStorage* storage, const char** activePath,
                                       uint64_t fileSize);
