// Fatal-signal capture: seven signals caught on an alternate stack, recorded to "signal.trmrecord",
// then handed back to the handlers that were there before. Installed once by the crash context.
// There is no kernel exception port on Linux: the signal path records every crash of that kind.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>

#include "crash/TRMContext.h"

// The handled signals in table order: SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP.
void TRMSignalEnumerateHandledSignals(const std::function<void(int index, int signal)>& block);
// "SIGSEGV" and the like for the handled signals, "UNKNOWN" for any other.
const char* TRMSignalNameLookup(int signal);
// "ABORT" for SIGABRT; NULL for every other signal.
const char* TRMSignalCodeNameLookup(int signal);
// The exception-port mask bit that stands for a signal (0 when none); kept for the settings' mask.
uint32_t TRMMachExceptionMaskForSignal(int signal);

// Also gives the calling thread, the main thread and (through base's thread hook) every thread base runs an
// alternate signal stack, so that a stack overflow there is recorded. Other threads have none: a stack overflow
// on them ends the process unrecorded (any other crash on them is recorded as usual).
void TRMSignalInitialize(TRMSignalReadOnlyContext* context);
// The calling thread's alternate stack (made once per thread, freed at its exit); YES when it has one.
bool TRMSignalInstallAlternateStack();
void TRMSignalHandler(int signal, siginfo_t* info, void* userContext);
void TRMSignalSafeRemoveHandlers(bool includeAbort);
bool TRMSignalSafeInstallPreexistingHandlers(TRMSignalReadOnlyContext* context);
// Writes a warning to standard error for every handled signal that no longer reaches TRMSignalHandler.
void TRMSignalCheckHandlers();
// Logs that no exception port exists on this system and answers NO.
bool TRMMachExceptionInit(TRMMachExceptionReadOnlyContext* context, uint32_t maskToLeaveOut);
