/*
 * Records the state of a process from within itself: threads with registers and stack traces,
 * thread names, memory and time figures. TRMProcessInit must come first, since the recorders walk
 * the thread list it fills. Another thread's registers are fetched by signal: the requester posts
 * a ticket in the shared snapshot, the target's handler copies its registers and then parks until
 * it is released or its time runs out. Only one such request is served at a time, so threads are
 * captured, unwound and released one after another. TRMThreadSnapshotInstall must have run before,
 * or the signal has no handler.
 */
#include "crash/TRMProcess.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "crash/TRMContext.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"
#include "crash/TRMUnwindTable.h"

pid_t TRMCurrentThreadID() { return static_cast<pid_t>(syscall(SYS_gettid)); }

namespace {

// Reads a small /proc file into buf with open/read only; answers the length (0 on failure).
size_t readProcFile(const char* path, char* buf, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t used = 0;
    // A read may return less than asked, so it repeats until the end of the file. One byte is kept
    // for the terminator: a 64-byte buffer takes at most 63 bytes, and a longer file is cut there.
    while (used + 1 < size) {
        const ssize_t n = read(fd, buf + used, size - 1 - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    buf[used] = 0;
    return used;
}

// "/proc/self/task/<tid>/<file>" without snprintf; file is at most 8 characters.
void threadFilePath(pid_t tid, const char* file, char out[64]) {
    const char prefix[] = "/proc/self/task/";
    memcpy(out, prefix, sizeof prefix - 1);
    size_t n = sizeof prefix - 1;
    // The longest result fits in 64 bytes: 16 for the prefix, up to 10 digits, a slash, 8 for the
    // file name and the terminator make 36.
    n += TRMFormatUnsigned(static_cast<uint64_t>(tid), 10, out + n);
    out[n++] = '/';
    memcpy(out + n, file, strlen(file) + 1);
}

void threadNamePath(pid_t tid, char out[64]) { threadFilePath(tid, "comm", out); }

// Skips leading blanks and stops at the first character that is not a digit; text without digits
// gives 0. Callers rely on this to parse a number in the middle of a line.
uint64_t parseUnsigned(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
    return value;
}

// The value in kB of "key" in /proc/meminfo text, in bytes.
uint64_t meminfoBytes(const char* text, const char* key) {
    const size_t keyLength = strlen(key);
    for (const char* line = text; line && *line;) {
        // The key is compared at the start of a line only and includes its colon, so "Active:"
        // does not match "Active(anon):". A line "MemFree: 2048 kB" gives 2048 * 1024 = 2097152. A
        // key that is absent gives 0.
        if (strncmp(line, key, keyLength) == 0) return parseUnsigned(line + keyLength) * 1024;
        line = strchr(line, '\n');
        if (line) ++line;
    }
    return 0;
}

// Pairs the key written to the record with the register's index in the gregs array.
struct RegisterName {
    const char* name;
    int index;
};

constexpr RegisterName kRegisters[] = {
    {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rdi", REG_RDI},
    {"rsi", REG_RSI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
    {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
    {"r15", REG_R15}, {"rip", REG_RIP}, {"rflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
    {"cr2", REG_CR2},
};

}  // namespace

bool TRMProcessInit(TRMProcess* process, pid_t crashedThread, const ucontext_t* threadContext) {
    process->task = getpid();
    process->thisThread = TRMCurrentThreadID();
    process->crashedThread = crashedThread;
    // An unusable context becomes null, and TRMProcessGetThreadState then treats the crashed
    // thread like the others.
    process->threadContext = TRMIsValidAddress(threadContext) ? threadContext : nullptr;
    process->threadCount = 0;

    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        TRMSDKLog("%s: Error: unable to get task threads\n", __func__);
        return false;
    }
    alignas(8) char buffer[4096];
    for (;;) {
        // Reads the directory through the system call because opendir allocates memory, which must
        // not happen when the crash may have interrupted the allocator. The buffer is aligned for
        // the 64-bit fields of the entries laid out in it.
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            // Advances before the entry is tested, so that skipping "." and ".." cannot leave the
            // loop on the same entry.
            offset += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            // Threads past the limit are left out of the list, and so out of every section built
            // from it.
            if (process->threadCount < TRMMaxThreads) {
                process->threads[process->threadCount++] = static_cast<pid_t>(parseUnsigned(entry->d_name));
            }
        }
    }
    close(fd);
    return process->threadCount > 0;
}

namespace {

// The usual round is Idle, Requested (requester), Answering and Captured (handler), Released
// (requester), Idle (handler). Two shortcuts lead back to Idle: the requester withdraws a request
// nobody has claimed, or the parked thread leaves when its time is up.
enum TRMThreadSnapshotState : uint32_t { Idle = 0, Requested = 1, Answering = 2, Captured = 3, Released = 4 };

// A snapshot ticket: thread id in the high half, the request's number (24 bits) and its state below.
uint64_t makeTicket(pid_t thread, uint32_t request, uint32_t state) {
    // Thread 1234 (0x4d2), request 5, state Requested gives 0x000004d200000501. With all three in
    // one word, a single compare-and-swap checks thread, request and state together. The request
    // number wraps after 24 bits.
    return (static_cast<uint64_t>(static_cast<uint32_t>(thread)) << 32) | ((request & 0xffffffu) << 8) | state;
}
pid_t ticketThread(uint64_t ticket) { return static_cast<pid_t>(ticket >> 32); }
uint32_t ticketState(uint64_t ticket) { return static_cast<uint32_t>(ticket & 0xffu); }
uint64_t withState(uint64_t ticket, uint32_t state) { return (ticket & ~uint64_t{0xff}) | state; }

// Succeeds only if the ticket is still exactly the expected one, so when requester and handler
// race, one of them wins and the other is told. The expected value is a copy, so the caller's own
// is unchanged on failure.
bool swapTicket(uint64_t* ticket, uint64_t expected, uint64_t desired) {
    return __atomic_compare_exchange_n(ticket, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

uint64_t nowNanoseconds() {
    timespec t{};
    // The monotonic clock keeps the deadlines right when the wall clock is set during a wait.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Spins (yielding) until the ticket is (or, with `equal` NO, is no longer) `value`, or the time is up;
// answers whether that happened.
bool waitForTicket(const uint64_t* ticket, uint64_t value, bool equal, uint64_t nanoseconds) {
    const uint64_t deadline = nowNanoseconds() + nanoseconds;
    // With `equal` YES it loops while the ticket differs from the value, with NO while it still
    // matches. The ticket is looked at before the clock, so a condition already met succeeds even
    // with no time left.
    while ((__atomic_load_n(ticket, __ATOMIC_SEQ_CST) == value) != equal) {
        if (nowNanoseconds() > deadline) return false;
        sched_yield();
    }
    return true;
}

constexpr uint64_t kAnswerTime = 250000000;  // a parked thread must answer within 0.25 s
constexpr uint64_t kParkTime = 2000000000;   // and is let go after 2 s whatever happens

}  // namespace

// When set, runs inside the signal handler after a thread has seen its request but before it
// claims it. A slow hook can therefore let the requester give up first. It may do only what a
// signal handler may do.
void (*TRMThreadSnapshotAnswerHook)() = nullptr;

// A function rather than a constant, because the C library may work out SIGRTMIN at run time.
int TRMThreadSnapshotSignal() { return SIGRTMIN + 7; }

// Answers false also when the status file cannot be read or has no mask; the caller then sends the
// signal and relies on its time limit.
bool TRMThreadBlocksSignal(pid_t thread, int signal) {
    char path[64];
    threadFilePath(thread, "status", path);
    char text[4096];
    if (readProcFile(path, text, sizeof text) == 0) return false;
    const char* line = strstr(text, "\nSigBlk:");
    if (!line || signal < 1 || signal > 64) return false;
    // Skips the 8 characters of "\nSigBlk:", the line break included.
    const char* p = line + 8;
    while (*p == ' ' || *p == '\t') ++p;
    uint64_t mask = 0;
    for (;; ++p) {
        const char c = *p;
        uint64_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint64_t>(c - 'a' + 10);
        else break;
        mask = (mask << 4) | digit;
    }
    // Signal n is bit n - 1 of the mask: for signal 10 the mask 0000000000000200 has bit 9 set, so
    // it is blocked.
    return (mask >> (signal - 1)) & 1u;
}

void TRMThreadSnapshotHandler(int, siginfo_t*, void* userContext) {
    // The interrupted code may be about to read errno, so the calls made here must leave it
    // unchanged.
    const int savedErrno = errno;
    TRMWritableContext* writable = TRMContext.writable;
    // Other threads may be in here too: a stray snapshot signal, or one of a request given up since.
    if (writable && TRMIsValidAddress(userContext)) {
        TRMThreadSnapshot* snapshot = &writable->snapshot;
        const uint64_t request = __atomic_load_n(&snapshot->ticket, __ATOMIC_SEQ_CST);
        // A thread that is not the one named in the ticket, or that finds the request already
        // withdrawn, returns without touching the snapshot.
        if (ticketThread(request) == TRMCurrentThreadID() && ticketState(request) == Requested) {
            if (void (*hook)() = __atomic_load_n(&TRMThreadSnapshotAnswerHook, __ATOMIC_ACQUIRE)) hook();
            // Only the request read above: one given up (or followed by another) meanwhile is not answered.
            if (swapTicket(&snapshot->ticket, request, withState(request, Answering))) {
                // These are the registers at the point of interruption, not those of this handler.
                // Only the thread that moved the ticket to Answering writes here, so two threads
                // cannot mix their registers.
                memcpy(snapshot->gregs, static_cast<const ucontext_t*>(userContext)->uc_mcontext.gregs,
                       sizeof snapshot->gregs);
                const uint64_t captured = withState(request, Captured);
                // Must follow the copy: the requester reads the registers as soon as it sees
                // Captured.
                __atomic_store_n(&snapshot->ticket, captured, __ATOMIC_SEQ_CST);
                // Staying in the handler keeps the thread's stack still while the requester walks
                // it. The limit frees the thread if the requester never comes back.
                waitForTicket(&snapshot->ticket, captured, false, kParkTime);
                // Released, or let go after the park time; a later request is left as it is.
                if (!swapTicket(&snapshot->ticket, withState(request, Released), withState(request, Idle))) {
                    swapTicket(&snapshot->ticket, captured, withState(request, Idle));
                }
            }
        }
    }
    errno = savedErrno;
}

void TRMThreadSnapshotInstall() {
    struct sigaction action{};
    action.sa_sigaction = TRMThreadSnapshotHandler;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO delivers the register context, SA_RESTART lets many interrupted system calls
    // carry on, and SA_ONSTACK uses the alternate stack of a thread that has set one up.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    if (sigaction(TRMThreadSnapshotSignal(), &action, nullptr) != 0) {
        TRMSDKLog("%s: Unable to install the thread snapshot handler (%s)\n", __func__, strerror(errno));
    }
}

// Lets a parked thread go once its stack has been read. It may be called for any thread: it does
// nothing for the calling thread, or for one the ticket does not show as captured.
void TRMProcessReleaseThread(TRMProcess* process, pid_t thread) {
    TRMWritableContext* writable = TRMContext.writable;
    if (!writable || thread == process->thisThread) return;
    uint64_t* ticket = &writable->snapshot.ticket;
    const uint64_t captured = __atomic_load_n(ticket, __ATOMIC_SEQ_CST);
    if (ticketThread(captured) != thread || ticketState(captured) != Captured) return;
    if (swapTicket(ticket, captured, withState(captured, Released))) {
        // Gives the thread up to 0.25 s to reset the ticket to Idle before the next request is
        // posted.
        waitForTicket(ticket, withState(captured, Idle), true, kAnswerTime);
    }
}

// Nothing is stopped or resumed as a whole: other threads are parked one at a time by
// TRMProcessGetThreadState and let go by TRMProcessReleaseThread.
bool TRMProcessSuspendAllOtherThreads(TRMProcess*) { return true; }
bool TRMProcessResumeAllOtherThreads(TRMProcess*) { return true; }

// Takes registers from the crash context, from its own frame, or by signal from another thread. It
// must not be inlined, because the second way needs a real frame whose return address lies in the
// caller.
__attribute__((noinline)) bool TRMProcessGetThreadState(TRMProcess* process, pid_t thread, TRMThreadState* out) {
    if (!TRMIsValidAddress(out)) {
        TRMSDKLog("%s: invalid context supplied", __func__);
        return false;
    }
    // Comes before the current-thread case: when the crashed thread is also the one running this,
    // its saved context shows the crash, while its live frame would show only the reporting code.
    if (thread == process->crashedThread && process->threadContext) {
        memcpy(out->gregs, process->threadContext->uc_mcontext.gregs, sizeof out->gregs);
        return true;
    }
    if (thread == process->thisThread) {
        TRMSDKLog("%s: Faking current thread\n", __func__);
        memset(out, 0, sizeof *out);
        // Rebuilds the caller's view from this frame: the saved frame pointer is at its base, the
        // return address 8 bytes above, and the caller's stack resumes at 16.
        auto* frame = static_cast<char*>(__builtin_frame_address(0));
        out->gregs[REG_RIP] = reinterpret_cast<greg_t>(__builtin_return_address(0));
        out->gregs[REG_RBP] = reinterpret_cast<greg_t>(*reinterpret_cast<void**>(frame));
        out->gregs[REG_RSP] = reinterpret_cast<greg_t>(frame + 16);
        return true;
    }
    TRMWritableContext* writable = TRMContext.writable;
    if (!writable) return false;
    // A thread that blocks the signal (graphics drivers' workers block them all) can never answer:
    // waiting out its time for each would hold the crashed process for seconds.
    if (TRMThreadBlocksSignal(thread, TRMThreadSnapshotSignal())) {
        TRMSDKLog("%s: thread blocks the snapshot signal\n", __func__);
        return false;
    }
    TRMThreadSnapshot* snapshot = &writable->snapshot;
    // A thread stopped halfway through writing its registers still owns them: no other can answer.
    if (ticketState(__atomic_load_n(&snapshot->ticket, __ATOMIC_SEQ_CST)) == Answering) {
        TRMSDKLog("%s: an earlier thread is still answering\n", __func__);
        return false;
    }
    // A new number for each request means that a late answer to an earlier one, even from the same
    // thread, cannot pass for this one.
    snapshot->requests += 1;
    const uint64_t request = makeTicket(thread, snapshot->requests, Requested);
    const uint64_t captured = withState(request, Captured);
    __atomic_store_n(&snapshot->ticket, request, __ATOMIC_SEQ_CST);
    // tgkill aims at one thread of this process and fails if that thread has ended. Both a failed
    // send and a missing answer lead to withdrawing the request.
    if (syscall(SYS_tgkill, process->task, thread, TRMThreadSnapshotSignal()) != 0 ||
        !waitForTicket(&snapshot->ticket, captured, true, kAnswerTime)) {
        // If this swap succeeds, no thread has claimed the request, and a signal that arrives
        // later finds nothing to answer. If it fails, the handler got there first and may still be
        // writing.
        if (swapTicket(&snapshot->ticket, request, withState(request, Idle))) {
            TRMSDKLog("%s: failed to get thread state\n", __func__);
            return false;
        }
        // It claimed the request just as the wait ended: its registers are on their way.
        if (!waitForTicket(&snapshot->ticket, captured, true, kAnswerTime)) {
            // The ticket is left as it is, since the thread may still write to the snapshot. While
            // it reads Answering, the check above turns further requests away.
            TRMSDKLog("%s: failed to get thread state\n", __func__);
            return false;
        }
    }
    memcpy(out->gregs, snapshot->gregs, sizeof out->gregs);
    return true;
}

// An unusable context reads as 0, here and in the two getters below; TRMUnwindNextFrame rejects
// that as it does any value below 4096.
uint64_t TRMUnwindGetPC(const TRMUnwindContext* c) {
    return TRMIsValidAddress(c) ? static_cast<uint64_t>(c->state.gregs[REG_RIP]) : 0;
}
uint64_t TRMThreadContextGetStackPointer(const TRMUnwindContext* c) {
    return TRMIsValidAddress(c) ? static_cast<uint64_t>(c->state.gregs[REG_RSP]) : 0;
}
uint64_t TRMThreadContextGetFramePointer(const TRMUnwindContext* c) {
    return TRMIsValidAddress(c) ? static_cast<uint64_t>(c->state.gregs[REG_RBP]) : 0;
}

// Copies the state, so unwinding changes only the context and the caller's registers remain those
// of the top frame.
bool TRMUnwindInit(TRMUnwindContext* context, const TRMThreadState* state) {
    if (!context) return false;
    memset(context, 0, sizeof *context);
    context->state = *state;
    return true;
}

bool TRMUnwindWithFramePointer(TRMUnwindContext* context) {
    const uint64_t fp = TRMThreadContextGetFramePointer(context);
    uint64_t frame[2];  // saved frame pointer, return address
    // Goes through TRMReadMemory because a damaged frame pointer may lead anywhere, and the
    // failure has to come back as a result. With a frame pointer of 0x7000, the caller's is read
    // from 0x7000 and the return address from 0x7008, and the stack pointer becomes 0x7010.
    if (!TRMReadMemory(reinterpret_cast<const void*>(fp), frame, sizeof frame)) {
        TRMSDKLog("%s: Error: failed to read memory at address %p\n", __func__, reinterpret_cast<void*>(fp));
        return false;
    }
    context->state.gregs[REG_RIP] = static_cast<greg_t>(frame[1]);
    context->state.gregs[REG_RBP] = static_cast<greg_t>(frame[0]);
    context->state.gregs[REG_RSP] = static_cast<greg_t>(fp + 16);
    return true;
}

// Moves to the next frame to report; a false result ends the trace. The first call steps nowhere
// and only checks the starting registers, so the first address reported is where the thread stood.
bool TRMUnwindNextFrame(TRMUnwindContext* context) {
    if (!TRMIsValidAddress(context)) {
        TRMSDKLog("%s: Error: invalid inputs\n", __func__);
        return false;
    }
    // Addresses in the first page are taken as invalid, which covers null and small offsets from
    // it.
    if (TRMUnwindGetPC(context) < 4096 || TRMThreadContextGetStackPointer(context) < 4096) {
        if (context->frameCount > 0) TRMSDKLog("%s: Error: thread PC/SP invalid before unwind\n", __func__);
        else TRMSDKLog("%s: Cancelling unwind for thread with invalid PC/SP\n", __func__);
        return false;
    }
    if (context->frameCount >= TRMMaxFrames) {
        TRMSDKLog("%s: Error: failed to advance to the next frame\n", __func__);
        return false;
    }
    TRMUnwindTableResult table = TRMUnwindTableResult::NoInfo;
    // The unwind table is tried first, and the frame pointer is used only when the table has no
    // information for this address. An End result stops the walk without that fallback.
    if (context->frameCount > 0) table = TRMUnwindTableStep(context);
    if (table == TRMUnwindTableResult::End) return false;
    if (context->frameCount > 0 && table == TRMUnwindTableResult::NoInfo) {
        const uint64_t oldFP = TRMThreadContextGetFramePointer(context);
        if (oldFP != 0) {
            if (!TRMUnwindWithFramePointer(context)) {
                TRMSDKLog("%s: Error: Unable to use frame pointer\n", __func__);
                TRMSDKLog("%s: Error: failed to advance to the next frame\n", __func__);
                return false;
            }
            // Frames grow towards higher addresses; a chain that does not is corrupt and could loop.
            const uint64_t newFP = TRMThreadContextGetFramePointer(context);
            // Clearing the frame pointer still lets the frame just reached be reported. The next
            // step then finds zero and stops, unless the unwind table can carry on from there.
            if (newFP != 0 && newFP <= oldFP) context->state.gregs[REG_RBP] = 0;
        } else {
            TRMSDKLog("%s: FP is zero, aborting unwind\n", __func__);
            // A zero program counter makes the check below end the walk.
            context->state.gregs[REG_RIP] = 0;
        }
    }
    if (TRMUnwindGetPC(context) < 4096) return false;
    if (TRMThreadContextGetStackPointer(context) < 4096) {
        TRMSDKLog("%s: Error: SP (%p) isn't a valid pointer\n", __func__,
                  reinterpret_cast<void*>(TRMThreadContextGetStackPointer(context)));
        return false;
    }
    context->frameCount += 1;
    return true;
}

void TRMProcessRecordAllThreads(TRMProcess* process, TRMFile* file) {
    TRMFileWriteSectionStart(file, "threads");
    TRMFileWriteArrayStart(file);
    for (uint32_t i = 0; i < process->threadCount; ++i) {
        const pid_t thread = process->threads[i];
        TRMSDKLog("%s: recording thread %d data\n", __func__, static_cast<int>(i));
        TRMFileWriteHashStart(file);
        TRMThreadState state;
        TRMUnwindContext unwind;
        // A thread that cannot be read is listed with empty registers and stack trace rather than
        // ending the list.
        const bool known = TRMProcessGetThreadState(process, thread, &state) && TRMUnwindInit(&unwind, &state);
        TRMFileWriteHashKey(file, "registers");
        TRMFileWriteHashStart(file);
        if (known) {
            for (const RegisterName& reg : kRegisters) {
                TRMFileWriteHashEntryUint64(file, reg.name, static_cast<uint64_t>(state.gregs[reg.index]));
            }
        }
        TRMFileWriteHashEnd(file);
        TRMFileWriteHashKey(file, "stacktrace");
        TRMFileWriteArrayStart(file);
        while (known && TRMUnwindNextFrame(&unwind)) TRMFileWriteArrayEntryUint64(file, TRMUnwindGetPC(&unwind));
        TRMFileWriteArrayEnd(file);
        // Only after the stack trace is written, since the walk reads the parked thread's stack.
        // It is also called for threads that could not be read, where it finds nothing to release
        // unless an answer came in late.
        TRMProcessReleaseThread(process, thread);
        // Written for the crashed thread alone; the others have no such key.
        if (thread == process->crashedThread) TRMFileWriteHashEntryBoolean(file, "crashed", true);
        TRMFileWriteHashEnd(file);
    }
    TRMFileWriteArrayEnd(file);
    TRMFileWriteSectionEnd(file);
    TRMSDKLog("%s: completed recording all thread data\n", __func__);
}

void TRMProcessRecordRuntimeInfo(TRMProcess*, TRMFile* file) {
    // No message-send trampoline and no crash-annotation sections exist here: both stay empty.
    TRMFileWriteSectionStart(file, "runtime");
    TRMFileWriteHashStart(file);
    TRMFileWriteHashEntryString(file, "objc_selector", "");
    TRMFileWriteHashKey(file, "crash_info_entries");
    TRMFileWriteArrayStart(file);
    TRMFileWriteArrayEnd(file);
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

void TRMProcessRecordDispatchQueueNames(TRMProcess* process, TRMFile* file) {
    // Queue labels are not readable from a signal handler without locks; every thread gets "".
    TRMFileWriteSectionStart(file, "dispatch_queue_names");
    TRMFileWriteArrayStart(file);
    // One entry per thread, so that positions match those in the "threads" section.
    for (uint32_t i = 0; i < process->threadCount; ++i) TRMFileWriteArrayEntryString(file, "");
    TRMFileWriteArrayEnd(file);
    TRMFileWriteSectionEnd(file);
}

void TRMProcessRecordThreadNames(TRMProcess* process, TRMFile* file) {
    TRMFileWriteSectionStart(file, "thread_names");
    TRMFileWriteArrayStart(file);
    for (uint32_t i = 0; i < process->threadCount; ++i) {
        char path[64];
        // Starts zeroed because a failed open leaves the buffer untouched. A thread that has ended
        // since the listing thus gets an empty name, and later names keep their positions.
        char name[64] = {};
        threadNamePath(process->threads[i], path);
        const size_t length = readProcFile(path, name, sizeof name);
        // The kernel ends the name with a line break, which is not part of it.
        if (length > 0 && name[length - 1] == '\n') name[length - 1] = 0;
        // Names may hold any byte, and the kernel cuts them inside a character: keep the line valid JSON.
        TRMFileMakePlainText(name);
        TRMFileWriteArrayEntryString(file, name);
    }
    TRMFileWriteArrayEnd(file);
    TRMFileWriteSectionEnd(file);
}

bool TRMProcessGetMemoryUsage(uint64_t* active, uint64_t* inactive, uint64_t* wired, uint64_t* free) {
    if (!active || !inactive || !wired || !free) {
        TRMSDKLog("%s: Invalid pointers\n", __func__);
        return false;
    }
    char text[4096];
    // Only an unreadable file counts as failure; a counter missing from the text is reported as 0.
    if (readProcFile("/proc/meminfo", text, sizeof text) == 0) {
        TRMSDKLog("%s: Failed to get vm statistics\n", __func__);
        return false;
    }
    *active = meminfoBytes(text, "Active:");
    *inactive = meminfoBytes(text, "Inactive:");
    *wired = meminfoBytes(text, "Unevictable:");
    *free = meminfoBytes(text, "MemFree:");
    return true;
}

bool TRMProcessGetInfo(TRMProcess*, uint64_t* virtualSize, uint64_t* residentSize, int64_t* userTime,
                       int64_t* systemTime) {
    if (!virtualSize || !residentSize || !userTime || !systemTime) {
        TRMSDKLog("%s: Invalid pointers\n", __func__);
        return false;
    }
    char text[256];
    rusage usage{};
    if (readProcFile("/proc/self/statm", text, sizeof text) == 0 || getrusage(RUSAGE_SELF, &usage) != 0) {
        TRMSDKLog("%s: Failed to get task info\n", __func__);
        return false;
    }
    // statm counts in pages, so the page size is needed to get bytes; 4096 stands in when no
    // context has been set up.
    const uint64_t page = TRMContext.readonly ? TRMContext.readonly->host.pageSize : 4096;
    // The first field is the total size and the second the resident one. "2500 800" with 4096-byte
    // pages gives 10240000 and 3276800 bytes.
    const char* p = text;
    *virtualSize = parseUnsigned(p) * page;
    while (*p && *p != ' ') ++p;
    *residentSize = parseUnsigned(p) * page;
    // In 64 bits: 32 would wrap after about 71 minutes of processor time.
    *userTime = static_cast<int64_t>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec;
    *systemTime = static_cast<int64_t>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec;
    return true;
}

void TRMProcessRecordStats(TRMProcess* process, TRMFile* file) {
    uint64_t active, inactive, wired, free;
    // All figures are gathered before the section is opened, so a failure leaves the section out
    // instead of half written.
    if (!TRMProcessGetMemoryUsage(&active, &inactive, &wired, &free)) {
        TRMSDKLog("%s: Unable to get process memory usage\n", __func__);
        return;
    }
    uint64_t virtualSize, residentSize;
    int64_t userTime, systemTime;
    if (!TRMProcessGetInfo(process, &virtualSize, &residentSize, &userTime, &systemTime)) {
        TRMSDKLog("%s: Unable to get process stats\n", __func__);
        return;
    }
    TRMFileWriteSectionStart(file, "process_stats");
    TRMFileWriteHashStart(file);
    TRMFileWriteHashEntryUint64(file, "active", active);
    TRMFileWriteHashEntryUint64(file, "inactive", inactive);
    TRMFileWriteHashEntryUint64(file, "wired", wired);
    // The same figure goes out under both keys, so a change to one must be made to the other.
    TRMFileWriteHashEntryUint64(file, "freeMem", free);
    TRMFileWriteHashEntryUint64(file, "free_mem", free);
    TRMFileWriteHashEntryUint64(file, "virtual", virtualSize);
    TRMFileWriteHashEntryUint64(file, "resident", residentSize);
    // Both times are in microseconds: 2 s and 500000 µs are written as 2500000.
    TRMFileWriteHashEntrySigned(file, "user_time", userTime);
    TRMFileWriteHashEntrySigned(file, "sys_time", systemTime);
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}
