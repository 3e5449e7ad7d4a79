#include "crash/TRMSignal.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/thread/ThreadHook.h"
#include "crash/TRMProcess.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"

namespace {

struct HandledSignal {
    int number;
    const char* name;
    uint32_t machMask;
};

constexpr HandledSignal kSignals[TRMSignalCount] = {
    {SIGABRT, "SIGABRT", 0x400}, {SIGBUS, "SIGBUS", 0x2},   {SIGFPE, "SIGFPE", 0x8},   {SIGILL, "SIGILL", 0x4},
    {SIGSEGV, "SIGSEGV", 0x2},   {SIGSYS, "SIGSYS", 0x400}, {SIGTRAP, "SIGTRAP", 0x40},
};

// One alternate stack per thread, with a guard page below it; given back when the thread exits.
struct AlternateStack {
    void* memory = nullptr;
    size_t size = 0;
    ~AlternateStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, size);
    }
};

// What the first installation replaced, per handled signal. Installing again finds our own handler
// in place: handing a crash on to that would only bring it back to us, so these are handed on instead.
struct sigaction gReplacedActions[TRMSignalCount];

bool isOurHandler(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == TRMSignalHandler;
}

}  // namespace

bool TRMSignalInstallAlternateStack() {
    thread_local AlternateStack stack;
    if (stack.memory) return true;
    stack_t current{};
    // A stack set up by someone else (a sanitizer) stays.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
    const size_t page = TRMHostGetPageSize();
    const size_t size = TRMStackSize + page;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        TRMSDKLog("%s: Unable to setup stack %s\n", "TRMSignalInstallAltStack", TRMErrorText(errno));
        return false;
    }
    mprotect(memory, page, PROT_NONE);
    stack_t altStack{};
    altStack.ss_sp = static_cast<char*>(memory) + page;
    altStack.ss_size = TRMStackSize;
    if (sigaltstack(&altStack, nullptr) != 0) {
        TRMSDKLog("%s: Unable to setup stack %s\n", "TRMSignalInstallAltStack", TRMErrorText(errno));
        munmap(memory, size);
        return false;
    }
    stack.memory = memory;
    stack.size = size;
    return true;
}

namespace {

void installAlternateStackOnThisThread() { TRMSignalInstallAlternateStack(); }

}  // namespace

void TRMSignalEnumerateHandledSignals(const std::function<void(int, int)>& block) {
    for (int i = 0; i < TRMSignalCount; ++i) block(i, kSignals[i].number);
}

const char* TRMSignalNameLookup(int signal) {
    for (const auto& s : kSignals) {
        if (s.number == signal) return s.name;
    }
    return "UNKNOWN";
}

const char* TRMSignalCodeNameLookup(int signal) { return signal == SIGABRT ? "ABORT" : nullptr; }

uint32_t TRMMachExceptionMaskForSignal(int signal) {
    for (const auto& s : kSignals) {
        if (s.number == signal) return s.machMask;
    }
    return 0;
}

void TRMSignalInitialize(TRMSignalReadOnlyContext* context) {
    if (!TRMUnlinkIfExists(context->path)) {
        TRMSDKLog("%s: Unable to reset the signal log file %s\n", __func__, TRMErrorText(errno));
    }
    // A stack overflow can only be recorded on a thread that has an alternate stack: the thread that
    // starts the kit has one (TRMContextInitialize), and every thread base runs (the main run loop too)
    // gets one at its next turn.
    base::setThreadHook(installAlternateStackOnThisThread);
    // Before the fatal signals' handlers: one of them may run at once (a crash on another thread) and park the other
    // threads with this signal, which would end the process with no handler for it.
    TRMThreadSnapshotInstall();
    for (int i = 0; i < TRMSignalCount; ++i) {
        struct sigaction action{};
        action.sa_sigaction = TRMSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK | SA_SIGINFO;
        struct sigaction previous{};
        if (sigaction(kSignals[i].number, &action, &previous) != 0) {
            TRMSDKLog("%s: Unable to install handler for %d (%s)\n", __func__, kSignals[i].number, TRMErrorText(errno));
        }
        if (isOurHandler(previous)) {
            previous = gReplacedActions[i];
        } else {
            gReplacedActions[i] = previous;
        }
        memset(&context->previousActions[i], 0, sizeof context->previousActions[i]);
        if (previous.sa_handler != SIG_DFL) context->previousActions[i] = previous;
    }
}

void TRMSignalSafeRemoveHandlers(bool includeAbort) {
    for (int i = 0; i < TRMSignalCount; ++i) {
        if (kSignals[i].number == SIGABRT && !includeAbort) continue;
        struct sigaction action{};
        if (sigaction(kSignals[i].number, &action, nullptr) != 0) {
            TRMSDKLog("%s: Unable to set default handler for %d (%s)\n", __func__, i, TRMErrorText(errno));
        }
    }
}

bool TRMSignalSafeInstallPreexistingHandlers(TRMSignalReadOnlyContext* context) {
    TRMSignalSafeRemoveHandlers(true);
    bool ok = true;
    for (int i = 0; i < TRMSignalCount; ++i) {
        if (context->previousActions[i].sa_handler == SIG_DFL) continue;
        if (sigaction(kSignals[i].number, &context->previousActions[i], nullptr) != 0) {
            TRMSDKLog("%s: Unable to install handler for %d (%s)\n", __func__, i, TRMErrorText(errno));
            ok = false;
        }
    }
    return ok;
}

namespace {

// Writes the signal section and the crash-time sections into "signal.trmrecord".
void recordSignal(const TRMReadOnlyContext* readonly, siginfo_t* info, void* userContext, int savedErrno) {
    TRMFile file;
    if (!TRMFileInit(&file, readonly->signal.path, false)) {
        TRMSDKLog("%s: Unable to open signal file\n", "TRMSignalHandler");
        return;
    }
    TRMFileWriteSectionStart(&file, "signal");
    TRMFileWriteHashStart(&file);
    if (TRMIsValidAddress(info)) {
        TRMFileWriteHashEntrySigned(&file, "number", info->si_signo);
        TRMFileWriteHashEntrySigned(&file, "code", info->si_code);
        TRMFileWriteHashEntryUint64(&file, "address", reinterpret_cast<uint64_t>(info->si_addr));
        TRMFileWriteHashEntryString(&file, "name", TRMSignalNameLookup(info->si_signo));
        TRMFileWriteHashEntryString(&file, "code_name", TRMSignalCodeNameLookup(info->si_signo));
    }
    TRMFileWriteHashEntrySigned(&file, "errno", savedErrno);
    TRMFileWriteHashEntrySigned(&file, "time", time(nullptr));
    TRMFileWriteHashEnd(&file);
    TRMFileWriteSectionEnd(&file);
    const auto* context = TRMIsValidAddress(userContext) ? static_cast<const ucontext_t*>(userContext) : nullptr;
    TRMHandler(&file, TRMCurrentThreadID(), context);
    TRMFileClose(&file);
}

// A crash that another path has marked: one crash, one record.
void handleMarkedCrash(TRMReadOnlyContext* readonly) {
    const pid_t recording = TRMContextCrashingThread();
    if (recording == TRMCurrentThreadID()) {
        // A crash inside the recorder itself: what is written stays, and the crash goes on to the handlers
        // that were there before.
        TRMSDKLog("%s: Error: crash while recording a crash, passing it on\n", "TRMSignalRecordSignal");
        TRMSignalSafeInstallPreexistingHandlers(&readonly->signal);
    } else if (recording != 0 && syscall(SYS_tgkill, getpid(), recording, 0) == 0 && TRMContextWaitUntilCrashRecorded()) {
        // A crash on another thread waits for the record in progress (while its thread lives) rather than end
        // the process in its middle; the recorder has put the previous handlers back by then.
        TRMSDKLog("%s: crash recorded on another thread, passing the signal on\n", "TRMSignalRecordSignal");
    } else {
        TRMSDKLog("%s: Error: aborting signal handler because crash has already occurred", "TRMSignalRecordSignal");
        _exit(1);  // exit() would run atexit handlers in a broken process
    }
}

}  // namespace

void TRMSignalHandler(int signal, siginfo_t* info, void* userContext) {
    const int savedErrno = errno;
    errno = 0;
    TRMSDKLog("%s: Signal: %d\n", __func__, signal);
    // Our handlers stay in place while the crash is recorded, so that a second crash comes here too: on another
    // thread it waits for the record, inside the recorder it is handed on (handleMarkedCrash).
    sigset_t all;
    sigfillset(&all);
    if (sigprocmask(SIG_UNBLOCK, &all, nullptr) != 0) {
        TRMSDKLog("%s: Unable to unmask signals - we risk infinite recursion here\n", __func__);
    }

    TRMReadOnlyContext* readonly = TRMContext.readonly;
    if (readonly && TRMContextCrashWasRecorded()) {
        // The abort that follows a recorded uncaught exception: one crash, one record.
        TRMSDKLog("%s: crash already recorded, passing the signal on\n", __func__);
        TRMSignalSafeInstallPreexistingHandlers(&readonly->signal);
    } else if (readonly && TRMContextMarkAndCheckIfCrashed()) {
        handleMarkedCrash(readonly);
    } else if (readonly) {
        recordSignal(readonly, info, userContext, savedErrno);
        TRMSignalSafeInstallPreexistingHandlers(&readonly->signal);
        TRMContextMarkCrashRecorded();
    } else {
        TRMSignalSafeRemoveHandlers(true);
    }
    errno = savedErrno;
    // A fault repeats when the instruction runs again, but a signal sent by kill, raise or abort's
    // first raise would be lost by returning, and so would a breakpoint trap (execution goes on after
    // the int3) and a system call refused by a filter (it was skipped; execution goes on after it):
    // send those again to reach the previous handler.
    if (signal == SIGTRAP || signal == SIGSYS || (TRMIsValidAddress(info) && info->si_code <= 0)) raise(signal);
}

void TRMSignalCheckHandlers() {
    if (TRMContext.readonly && TRMContext.readonly->debuggerAttached) return;
    for (const auto& s : kSignals) {
        struct sigaction current{};
        if (sigaction(s.number, nullptr, &current) != 0) {
            fputs("Unable to read signal handler\n", stderr);
            continue;
        }
        if (current.sa_sigaction == TRMSignalHandler) continue;
        TRMDladdrWithBlock(reinterpret_cast<const void*>(current.sa_handler), [&](const char* symbol, const char*) {
            fprintf(stderr, "[Tremor] The signal %s has a non-Tremor handler (%s).  This will interfer with reporting.\n",
                    s.name, symbol ? symbol : "(null)");
        });
    }
}

bool TRMMachExceptionInit(TRMMachExceptionReadOnlyContext* context, uint32_t maskToLeaveOut) {
    context->mask = 0x4E & ~maskToLeaveOut;
    TRMSDKLog("%s: Unable to register mach exception handler\n", __func__);
    return false;
}
