#include "crash/TRMContext.h"

#include <sys/statfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>

#include "base/fs/Directories.h"
#include "base/text/Log.h"
#include "base/thread/DispatchGroup.h"
#include "crash/TRMBinaryImage.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMException.h"
#include "crash/TRMProcess.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"
#include "crash/TRMSignal.h"
#include "crash/TRMUserLogging.h"
#include "platform/LOMApplication.h"
#include "platform/LOMNetworkOperation.h"

TRMContextRecord TRMContext = {nullptr, nullptr, nullptr};

namespace {

base::Ref<base::DispatchQueue>& gLoggingQueue() {
    static auto& value = *new base::Ref<base::DispatchQueue>;
    return value;
}
base::Ref<base::DispatchQueue>& gBinaryImagesQueue() {
    static auto& value = *new base::Ref<base::DispatchQueue>;
    return value;
}
base::Ref<base::DispatchQueue>& gExceptionQueue() {
    static auto& value = *new base::Ref<base::DispatchQueue>;
    return value;
}

constexpr uint32_t kInternalKeyValueLimit = 32;

// Room in the read-only region for the strings the context keeps there beside itself: the record
// paths under the root (the longest name is "internal_incremental_kv.trmrecord"), the documents
// folder and the init record's strings. A string that finds no room goes to the heap, outside the
// protected pages.
size_t readOnlyStringsRoom(const std::string& root, const TRMContextInitData* initData) {
    constexpr size_t kPathsUnderRoot = 15, kLongestName = 40;
    size_t room = kPathsUnderRoot * (root.size() + 1 + kLongestName + 1) + PATH_MAX;
    for (const char* s : {initData->apiKey, initData->customBundleID, initData->sessionID, initData->installID,
                          initData->betaToken}) {
        if (s) room += strlen(s) + 1;
    }
    return room;
}

void baseInit(size_t stringsRoom) {
    // The queues are kept from an earlier start, and the work that start left on them (writing the images it
    // found) finishes before its context is replaced: it would otherwise read the context while it changes and
    // then write through the new one beside this start's tasks.
    for (base::DispatchQueue* queue : {crash::loggingQueue(), crash::binaryImagesQueue(), crash::exceptionQueue()}) {
        queue->sync([] {});
    }

    TRMAllocator* allocator = TRMAllocatorCreate(2 * TRMStackSize + sizeof(TRMWritableContext),
                                                  sizeof(TRMReadOnlyContext) + stringsRoom);
    auto* readonly = static_cast<TRMReadOnlyContext*>(TRMAllocatorSafeAllocate(allocator, sizeof(TRMReadOnlyContext), TRMReadOnly));
    memset(readonly, 0, sizeof *readonly);
    readonly->machStack = TRMAllocatorSafeAllocate(allocator, TRMStackSize, TRMWritable);
    readonly->signalStack = TRMAllocatorSafeAllocate(allocator, TRMStackSize, TRMWritable);
    memset(readonly->machStack, 0, TRMStackSize);
    memset(readonly->signalStack, 0, TRMStackSize);
    auto* writable = new (TRMAllocatorSafeAllocate(allocator, sizeof(TRMWritableContext), TRMWritable)) TRMWritableContext{};
    writable->sdkLogFD = -1;
    writable->crashOccurred = 0;
    readonly->initialized = false;
    TRMContext.allocator = allocator;
    TRMContext.writable = writable;
    TRMContext.readonly = readonly;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// Outside text goes out raw: anything but plain text would spoil its line and lose the whole section (the
// identity one holds the report's identifier), and text beyond all measure would make the record too large to be
// read back; such a value is null.
void writePlainOrNull(TRMFile* file, const char* key, const char* value) {
    const bool fits = value && strlen(value) <= TRMMaxRecordTextBytes && TRMFileIsPlainText(value);
    TRMFileWriteHashEntryString(file, key, fits ? value : nullptr);
}

void writeRawOrNull(TRMFile* file, const char* key, const std::string& value) {
    writePlainOrNull(file, key, value.empty() ? nullptr : value.c_str());
}

void recordHost(TRMFile* file) {
    const std::optional<std::string> model = LOMDeviceModel();
    TRMFileWriteSectionStart(file, "host");
    TRMFileWriteHashStart(file);
    writeRawOrNull(file, "model", model.value_or(""));
    writeRawOrNull(file, "machine", model.value_or("(failed)"));
    writeRawOrNull(file, "os_build_version", LOMOSBuildVersion().value_or(""));
    writeRawOrNull(file, "os_display_version", LOMOSDisplayVersion());
    TRMFileWriteHashEntryString(file, "platform", "linux");
    // The form the platform's requests carry, so that a report and the usage events name one locale alike.
    writeRawOrNull(file, "locale", LOMNetworkOperation::localeIdentifier());
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

void recordApplication(TRMFile* file, const TRMContextInitData* initData) {
    TRMFileWriteSectionStart(file, "application");
    TRMFileWriteHashStart(file);
    writeRawOrNull(file, "bundle_id", LOMApplicationBundleIdentifier());
    writePlainOrNull(file, "custom_bundle_id", initData->customBundleID);
    writeRawOrNull(file, "build_version", LOMApplicationBuildVersion().value_or(""));
    writeRawOrNull(file, "display_version", LOMApplicationDisplayVersion().value_or(""));
    TRMFileWriteHashEntryString(file, "extension_id", nullptr);
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

void fillLogging(TRMLoggingReadOnlyContext* logging, TRMLoggingWritableContext* counters, const std::string& root,
                 const TRMContextInitData* d) {
    auto path = [&](const char* name) { return TRMContextAppendToRoot(root, name); };
    logging->userKVStorage = {path("user_incremental_kv.trmrecord"), path("user_compacted_kv.trmrecord"),
                              TRMUserLoggingCompactionThreshold, d->maxCustomKeys};
    logging->internalKVStorage = {path("internal_incremental_kv.trmrecord"), path("internal_compacted_kv.trmrecord"),
                                  TRMUserLoggingCompactionThreshold, kInternalKeyValueLimit};
    logging->logStorage = {path("log_a.trmrecord"), path("log_b.trmrecord"), d->logBufferSize, 0, true, nullptr};
    logging->errorStorage = {path("errors_a.trmrecord"), path("errors_b.trmrecord"), 0,
                             d->errorReportingEnabled ? d->maxCustomExceptions : 0, false, &counters->errorsCount};
    // The same limit as the exception recorder's: with custom exceptions switched off nothing is written.
    logging->customExceptionStorage = {path("custom_exception_a.trmrecord"), path("custom_exception_b.trmrecord"), 0,
                                       d->customExceptionsEnabled ? d->maxCustomExceptions : 0, false,
                                       &counters->customExceptionCount};
    TRMUserLoggingInitializeStorage(logging, counters);
}

}  // namespace

namespace crash {

// Made on first use too, so the stores work before (or without) a full initialisation.
static base::DispatchQueue* queue(base::Ref<base::DispatchQueue>& slot, const char* label) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!slot) slot = base::DispatchQueue::create(label);
    return slot.get();
}

base::DispatchQueue* loggingQueue() { return queue(gLoggingQueue(), "com.tremor.ios.logging"); }
base::DispatchQueue* binaryImagesQueue() { return queue(gBinaryImagesQueue(), "com.tremor.ios.binary-images"); }
base::DispatchQueue* exceptionQueue() { return queue(gExceptionQueue(), "com.tremor.ios.exception"); }

}  // namespace crash

const char* TRMDupString(const char* string) {
    if (!string) return nullptr;
    const size_t length = strlen(string) + 1;
    auto* copy = static_cast<char*>(TRMAllocatorSafeAllocate(TRMContext.allocator, length, TRMReadOnly));
    memcpy(copy, string, length);
    return copy;
}

const char* TRMContextAppendToRoot(const std::string& root, const char* name) {
    return TRMDupString((std::filesystem::path(root) / name).string().c_str());
}

void TRMContextRecordMetadata(const std::string& root, const TRMContextInitData* initData) {
    const std::string path = (std::filesystem::path(root) / "metadata.trmrecord").string();
    if (!TRMUnlinkIfExists(path.c_str())) {
        TRMSDKLog("%s: Unable to unlink existing metadata file %s\n", "TRMContextRecordMetadata", strerror(errno));
    }
    TRMFile file;
    if (!TRMFileInit(&file, path.c_str(), false)) {
        TRMSDKLog("%s: Unable to open metadata file %s\n", "TRMContextRecordMetadata", path.c_str());
        TRMSDKLog("%s: Unable to record context metadata\n", "TRMContextRecordMetadata");
        return;
    }
    TRMFileWriteSectionStart(&file, "identity");
    TRMFileWriteHashStart(&file);
    TRMFileWriteHashEntryString(&file, "generator", "Tremor iOS SDK/3.6.0");
    TRMFileWriteHashEntryString(&file, "build_version", "99");
    TRMFileWriteHashEntryString(&file, "display_version", "3.6.0");
    writePlainOrNull(&file, "api_key", initData->apiKey);
    TRMFileWriteHashEntrySigned(&file, "started_at", time(nullptr));
    writePlainOrNull(&file, "session_id", initData->sessionID);
    writePlainOrNull(&file, "install_id", initData->installID);
    writePlainOrNull(&file, "beta_token", initData->betaToken);
    TRMFileWriteHashEnd(&file);
    TRMFileWriteSectionEnd(&file);
    recordHost(&file);
    recordApplication(&file, initData);
    if (!TRMBinaryImageRecordMainExecutable(&file)) {
        TRMSDKLog("%s: Unable to write out executable metadata\n", "TRMContextRecordMetadata");
    }
    // Cut short (a full disk), the file loses its identity and with it the report: said where it is seen, as the
    // kit's own log lies on the same disk.
    if (!TRMFileClose(&file)) base::log("[Tremor:Crash] Unable to write the metadata file %s", path.c_str());
}

void TRMContextInitialize(const TRMContextInitData* initData) {
    if (!initData) return;
    const std::string root = initData->reportPath ? initData->reportPath : "";
    baseInit(readOnlyStringsRoom(root, initData));
    TRMReadOnlyContext* readonly = TRMContext.readonly;
    TRMWritableContext* writable = TRMContext.writable;

    readonly->sdkLogPath = TRMContextAppendToRoot(root, "sdk.log");
    if (!TRMUnlinkIfExists(readonly->sdkLogPath)) {
        base::log("[Tremor:Crash] Unable to write initialize SDK write paths %s", strerror(errno));
    }
    readonly->debuggerAttached = TRMProcessDebuggerAttached();
    readonly->reportDelegate = initData->reportDelegate;
    readonly->crashDelegate = initData->crashDelegate;

    // The tasks read the init record, which lives on the caller's stack: they get a copy whose
    // strings are duplicated into the context, because they may outlive a timed-out wait.
    auto data = std::make_shared<TRMContextInitData>(*initData);
    data->apiKey = TRMDupString(initData->apiKey);
    data->customBundleID = TRMDupString(initData->customBundleID);
    data->sessionID = TRMDupString(initData->sessionID);
    data->installID = TRMDupString(initData->installID);
    data->betaToken = TRMDupString(initData->betaToken);
    data->reportPath = nullptr;

    base::Ref<base::DispatchGroup> group = base::make<base::DispatchGroup>();
    base::DispatchQueue* global = base::DispatchQueue::globalQueue();
    auto task = [&group, global](base::Block block) {
        group->enter();
        global->async([group = group, block = std::move(block)] {
            block();
            group->leave();
        });
    };

    task([readonly] {
        readonly->host.pageSize = TRMHostGetPageSize();
        const std::string documents = base::documentsDirectory().string();
        readonly->host.documentsPath = documents.empty() ? nullptr : TRMDupString(documents.c_str());
    });
    task([readonly, writable, root, data] { fillLogging(&readonly->logging, &writable->logging, root, data.get()); });
    task([readonly, writable, root] {
        readonly->binaryImage.path = TRMContextAppendToRoot(root, "binary_images.trmrecord");
        TRMBinaryImageInit(&readonly->binaryImage, &writable->binaryImage);
    });
    if (!readonly->debuggerAttached) {
        TRMSignalInstallAlternateStack();
        task([readonly, root] {
            readonly->signal.path = TRMContextAppendToRoot(root, "signal.trmrecord");
            TRMSignalInitialize(&readonly->signal);
        });
        task([readonly, root, data] {
            readonly->machException.path = TRMContextAppendToRoot(root, "mach_exception.trmrecord");
            TRMMachExceptionInit(&readonly->machException, data->machExceptionMask);
        });
        task([readonly, writable, root, data] {
            readonly->exception.path = TRMContextAppendToRoot(root, "exception.trmrecord");
            readonly->exception.maxCustomExceptions = data->customExceptionsEnabled ? data->maxCustomExceptions : 0;
            TRMExceptionInitialize(&readonly->exception, &writable->logging.customExceptionCount);
        });
    } else {
        TRMSDKLog("%s: Debugger present - not installing handlers\n", "TRMContextInitialize");
    }
    task([root, data] { TRMContextRecordMetadata(root, data.get()); });

    // Marked initialised here when the tasks finish in time, so that values recorded right after this
    // returns are kept; otherwise by the group's notification, whenever the tasks are done.
    TRMAllocator* allocator = TRMContext.allocator;
    auto once = std::make_shared<std::once_flag>();
    auto complete = [readonly, allocator, once] {
        std::call_once(*once, [&] {
            // Atomic, as it is read: this may run on a worker while another thread asks.
            __atomic_store_n(&readonly->initialized, true, __ATOMIC_SEQ_CST);
            if (!TRMAllocatorProtect(allocator)) {
                TRMSDKLog("%s: Error: Memory protection failed\n", "TRMContextInitialize");
            }
        });
    };
    group->notify(global, complete);
    if (group->wait(5.0)) {
        complete();
    } else {
        TRMSDKLog("%s: Error: Delayed initialization\n", "TRMContextInitialize");
    }
}

bool TRMContextIsInitialized() {
    const TRMReadOnlyContext* readonly = TRMContext.readonly;
    return TRMIsValidAddress(readonly) && __atomic_load_n(&readonly->initialized, __ATOMIC_SEQ_CST);
}

bool TRMContextMarkAndCheckIfCrashed() {
    // Guarded from the base set-up on, not only once the start has finished: the signal handlers are installed
    // by one of the start's tasks, so two crashes before the others finish would otherwise both record.
    if (!TRMIsValidAddress(TRMContext.readonly) || !TRMContext.writable) return false;
    uint32_t expected = 0;
    // One atomic step, so two threads crashing at once cannot both record.
    if (!__atomic_compare_exchange_n(&TRMContext.writable->crashOccurred, &expected, 1u, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)) {
        return true;
    }
    __atomic_store_n(&TRMContext.writable->crashingThread, TRMCurrentThreadID(), __ATOMIC_SEQ_CST);
    return false;
}

pid_t TRMContextCrashingThread() {
    TRMWritableContext* writable = TRMContext.writable;
    if (!writable) return 0;
    // The mark and the thread are stored one after the other.
    TRMWaitUntil([writable] { return __atomic_load_n(&writable->crashingThread, __ATOMIC_SEQ_CST) != 0; }, 50);
    return __atomic_load_n(&writable->crashingThread, __ATOMIC_SEQ_CST);
}

bool TRMContextWaitUntilCrashRecorded() {
    // Far beyond what writing a record takes (each thread that does not answer costs 0.25 s), yet bounded: the
    // recording thread could itself be waiting for a lock that the waiting thread holds.
    return TRMWaitUntil([] { return TRMContextCrashWasRecorded(); }, 10000);
}

void TRMContextMarkCrashRecorded() {
    if (TRMContext.writable) __atomic_store_n(&TRMContext.writable->crashOccurred, 2u, __ATOMIC_SEQ_CST);
}

bool TRMContextCrashWasRecorded() {
    return TRMContext.writable && __atomic_load_n(&TRMContext.writable->crashOccurred, __ATOMIC_SEQ_CST) == 2u;
}

void TRMHostRecordDiskUsage(TRMFile* file) {
    TRMFileWriteSectionStart(file, "storage");
    TRMFileWriteHashStart(file);
    const char* documents = TRMContext.readonly ? TRMContext.readonly->host.documentsPath : nullptr;
    struct statfs fs{};
    if (documents && statfs(documents, &fs) == 0) {
        TRMFileWriteHashEntryUint64(file, "free", static_cast<uint64_t>(fs.f_bsize) * fs.f_bavail);
        TRMFileWriteHashEntryUint64(file, "total", static_cast<uint64_t>(fs.f_bsize) * fs.f_blocks);
    }
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

void TRMHandler(TRMFile* file, pid_t crashedThread, const ucontext_t* threadContext) {
    TRMProcess process;
    TRMProcessInit(&process, crashedThread, threadContext);
    TRMProcessSuspendAllOtherThreads(&process);
    TRMProcessRecordAllThreads(&process, file);
    TRMProcessRecordRuntimeInfo(&process, file);
    TRMProcessRecordDispatchQueueNames(&process, file);
    TRMProcessRecordThreadNames(&process, file);
    TRMProcessRecordStats(&process, file);
    TRMHostRecordDiskUsage(file);
    TRMBinaryImageRecordUnseenImages();
    TRMProcessResumeAllOtherThreads(&process);
    TRMCrashDelegate* delegate = TRMContext.readonly ? TRMContext.readonly->crashDelegate : nullptr;
    if (delegate) {
        TRMSDKLog("%s: Performing syncrhonous crash callback - hold onto your butts\n", "TRMHandler");
        delegate->deliverCrashDelegateCallback();
    }
}

void TRMHandlerNotifyDelegate() {
    TRMCrashDelegate* delegate = TRMContext.readonly ? TRMContext.readonly->reportDelegate : nullptr;
    if (delegate) delegate->potentiallySubmittableCrashOccurred();
}
