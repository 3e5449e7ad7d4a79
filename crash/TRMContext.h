// The process-wide crash context: everything the crash handlers need, prepared before any crash.
// Initialise once from one thread; read (never locked) from any thread and from signal handlers.
// The memory comes from the context's region allocator and is never freed.
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <exception>
#include <string>

#include "crash/TRMAllocator.h"
#include "crash/TRMFile.h"

constexpr size_t TRMStackSize = 0x40000;
constexpr int TRMSignalCount = 7;
constexpr int TRMMaxBinaryImages = 512;

// What the context tells its delegates; both are called on the crashing thread.
class TRMCrashDelegate {
public:
    virtual ~TRMCrashDelegate() = default;
    virtual void potentiallySubmittableCrashOccurred() {}
    virtual void deliverCrashDelegateCallback() {}
};

struct TRMBinaryImageNode {
    const void* baseAddress;  // the image's ELF header; 0 marks a free node
    uint64_t textSize;        // from the base to the end of the last executable segment
    const void* crashInfoAddress;
    uint32_t load;      // the number of the load that took the node (never 0)
    uint32_t recorded;  // the load whose section is in the record file: equal to `load` once written
};

struct TRMBinaryImageReadOnlyContext {
    const char* path;
};

struct TRMBinaryImageWritableContext {
    TRMFile file;
    TRMBinaryImageNode nodes[TRMMaxBinaryImages];
    uint32_t loads;  // loads stored so far, which number them
    // The kernel thread id writing "binary_images.trmrecord" now (the queue or the crash path), 0 when none:
    // sections are appended one writer at a time, so none is cut by another.
    int32_t writer;
};

struct TRMExceptionReadOnlyContext {
    const char* path;
    uint32_t maxCustomExceptions;
    std::terminate_handler previousTerminateHandler;
};

struct TRMHostContext {
    const char* documentsPath;
    uint32_t pageSize;
};

struct TRMSignalReadOnlyContext {
    const char* path;
    struct sigaction previousActions[TRMSignalCount];
    stack_t previousStack;
};

// Kept so callers see the same shape; there is no kernel exception port on Linux (see TRMSignal.h).
struct TRMMachExceptionReadOnlyContext {
    const char* path;
    uint32_t mask;
};

// A key-value store: an incremental file folded into a compacted one every threshold writes.
struct TRMUserLoggingKVStorage {
    const char* incrementalPath;
    const char* compactedPath;
    uint32_t compactionThreshold;
    uint32_t maxCount;
};

// A rotating pair of files limited by size or by entry count; a limit of 0 writes nothing.
struct TRMUserLoggingABStorage {
    const char* aPath;
    const char* bPath;
    uint32_t maxBytes;
    uint32_t maxEntries;
    bool restrictBySize;
    uint32_t* entryCount;  // in the writable context; NULL for a size-limited pair
};

struct TRMLoggingReadOnlyContext {
    TRMUserLoggingKVStorage userKVStorage;
    TRMUserLoggingKVStorage internalKVStorage;
    TRMUserLoggingABStorage logStorage;
    TRMUserLoggingABStorage errorStorage;
    TRMUserLoggingABStorage customExceptionStorage;
};

struct TRMLoggingWritableContext {
    uint32_t userKVCount;
    uint32_t internalKVCount;
    uint32_t errorsCount;
    uint32_t customExceptionCount;
    const char* activeLogPath;
    const char* activeErrorPath;
    const char* activeCustomExceptionPath;
};

struct TRMReadOnlyContext {
    bool initialized;
    bool debuggerAttached;
    const char* sdkLogPath;
    void* signalStack;
    void* machStack;
    TRMCrashDelegate* reportDelegate;
    TRMCrashDelegate* crashDelegate;
    TRMBinaryImageReadOnlyContext binaryImage;
    TRMExceptionReadOnlyContext exception;
    TRMHostContext host;
    TRMSignalReadOnlyContext signal;
    TRMMachExceptionReadOnlyContext machException;
    TRMLoggingReadOnlyContext logging;
};

// One other thread at a time is parked in a signal handler while the crash handler reads it.
struct TRMThreadSnapshot {
    // The open request and how far its answer got, in one word changed only atomically (TRMProcess.cpp): the
    // kernel thread id asked for, the request's number and its state. A thread answers only by claiming the very
    // request it read, so an answer that comes after its request was given up is dropped.
    uint64_t ticket;
    uint32_t requests;  // requests made so far; the crash handler's thread only
    greg_t gregs[NGREG];  // written only by the thread that claimed the open request
};

struct TRMWritableContext {
    int32_t sdkLogFD;
    uint32_t crashOccurred;
    int32_t crashingThread;  // the kernel thread id that marked the crash; 0 until then
    TRMThreadSnapshot snapshot;
    TRMBinaryImageWritableContext binaryImage;
    TRMLoggingWritableContext logging;
};

struct TRMContextRecord {
    TRMReadOnlyContext* readonly;
    TRMWritableContext* writable;
    TRMAllocator* allocator;
};
extern TRMContextRecord TRMContext;

struct TRMContextInitData {
    const char* apiKey = nullptr;
    TRMCrashDelegate* reportDelegate = nullptr;
    bool firstInstall = false;
    TRMCrashDelegate* crashDelegate = nullptr;
    const char* customBundleID = nullptr;
    const char* reportPath = nullptr;
    const char* sessionID = nullptr;
    const char* installID = nullptr;
    const char* betaToken = nullptr;
    uint32_t machExceptionMask = 0;
    bool errorReportingEnabled = false;
    bool customExceptionsEnabled = false;
    uint32_t maxCustomExceptions = 0;
    uint32_t errorLogBufferSize = 0;
    uint32_t logBufferSize = 0;
    uint32_t maxCustomKeys = 0;
};

// Blocks at most 5 seconds; the set-up finishes in the background after that.
void TRMContextInitialize(const TRMContextInitData* initData);
bool TRMContextIsInitialized();
// Not signal-safe. Writes root/"metadata.trmrecord" anew: identity, host, application, executable. Part of the
// initialisation.
void TRMContextRecordMetadata(const std::string& root, const TRMContextInitData* initData);
// NO the first time (and marks the crash as the calling thread's), YES on every later call; from the base
// set-up on, also while the start's tasks are still running. NO without a context.
bool TRMContextMarkAndCheckIfCrashed();
// Signal-safe. The thread whose crash is being recorded (0 when none is known), waiting a moment for a mark that
// has just been made to name its thread.
pid_t TRMContextCrashingThread();
// Signal-safe. Waits until the crash being recorded is complete; NO when that does not happen in time.
bool TRMContextWaitUntilCrashRecorded();
// After a complete record: a signal that follows (the abort after an uncaught exception) is passed on unrecorded.
void TRMContextMarkCrashRecorded();
bool TRMContextCrashWasRecorded();
// The crash-time sequence: threads, runtime, queue and thread names, process statistics, storage.
// crashedThread is a kernel thread id; threadContext the signal's user context or NULL.
void TRMHandler(TRMFile* file, pid_t crashedThread, const ucontext_t* threadContext);
void TRMHandlerNotifyDelegate();
void TRMHostRecordDiskUsage(TRMFile* file);
// Not signal-safe. root joined with name, copied into the read-only region.
const char* TRMContextAppendToRoot(const std::string& root, const char* name);
const char* TRMDupString(const char* string);
