// Describes the process at crash time: threads with registers and stack traces,
// thread names and process statistics. Crash handler's thread only; allocates nothing.
// The process record lives on the handler's stack.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstdint>

#include "crash/TRMFile.h"

constexpr uint32_t TRMMaxThreads = 1024;
constexpr uint32_t TRMMaxFrames = 512;

// The x86_64 general registers as the kernel hands them to a signal handler.
struct TRMThreadState {
    greg_t gregs[NGREG];
};

struct TRMUnwindContext {
    TRMThreadState state;  // the current frame
    uint32_t frameCount;
    // The unwind-table walker's cursor and the registers it started from (TRMUnwindTable.h).
    bool tableReady;
    TRMThreadState tableStart;
    alignas(16) unsigned char tableCursor[1024];
};

struct TRMProcess {
    pid_t task;           // process id
    pid_t thisThread;     // the handler's thread
    pid_t crashedThread;
    pid_t threads[TRMMaxThreads];  // from /proc/self/task, in the kernel's order
    uint32_t threadCount;
    const ucontext_t* threadContext;
};

pid_t TRMCurrentThreadID();

bool TRMProcessInit(TRMProcess* process, pid_t crashedThread, const ucontext_t* threadContext);
// Other threads are not stopped all at once: each is parked in turn while it is read (below).
// These do nothing and answer YES.
bool TRMProcessSuspendAllOtherThreads(TRMProcess* process);
bool TRMProcessResumeAllOtherThreads(TRMProcess* process);
// Registers of the crashed thread (from its signal context), of the calling thread, or of another
// thread, which then stays parked in TRMThreadSnapshotHandler until TRMProcessReleaseThread.
// NO when that thread does not answer in time (it blocks the signal, or is stuck in the kernel).
bool TRMProcessGetThreadState(TRMProcess* process, pid_t thread, TRMThreadState* out);
void TRMProcessReleaseThread(TRMProcess* process, pid_t thread);

// The signal that parks a thread for reading; installed with the fatal-signal handlers.
int TRMThreadSnapshotSignal();
// Whether the thread's signal mask (its /proc status "SigBlk") holds the signal; NO when unreadable.
// Async-signal-safe.
bool TRMThreadBlocksSignal(pid_t thread, int signal);
void TRMThreadSnapshotHandler(int signal, siginfo_t* info, void* userContext);
// Test seam: when set, the snapshot handler calls it on the answering thread between reading the request and
// answering it, where a thread can be held up in earnest. NULL outside tests.
extern void (*TRMThreadSnapshotAnswerHook)();
void TRMThreadSnapshotInstall();

uint64_t TRMUnwindGetPC(const TRMUnwindContext* context);
uint64_t TRMThreadContextGetStackPointer(const TRMUnwindContext* context);
uint64_t TRMThreadContextGetFramePointer(const TRMUnwindContext* context);
bool TRMUnwindInit(TRMUnwindContext* context, const TRMThreadState* state);
// The first call keeps the current pc as frame 0; later calls follow the unwind tables where an
// image has them, else the saved frame pointers.
bool TRMUnwindNextFrame(TRMUnwindContext* context);
bool TRMUnwindWithFramePointer(TRMUnwindContext* context);

void TRMProcessRecordAllThreads(TRMProcess* process, TRMFile* file);
void TRMProcessRecordRuntimeInfo(TRMProcess* process, TRMFile* file);
void TRMProcessRecordDispatchQueueNames(TRMProcess* process, TRMFile* file);
void TRMProcessRecordThreadNames(TRMProcess* process, TRMFile* file);
void TRMProcessRecordStats(TRMProcess* process, TRMFile* file);
bool TRMProcessGetMemoryUsage(uint64_t* active, uint64_t* inactive, uint64_t* wired, uint64_t* free);
bool TRMProcessGetInfo(TRMProcess* process, uint64_t* virtualSize, uint64_t* residentSize, int64_t* userTime,
                       int64_t* systemTime);
