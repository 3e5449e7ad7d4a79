/*
 * Turns an exception that reaches std::terminate into a crash record, and writes non-fatal
 * exceptions in the same section format. TRMExceptionInitialize has to run first: it installs the
 * handler and keeps the one it replaced in the context. On terminate the handler puts that one
 * back, rethrows the active exception to learn its type and text, and passes them to
 * TRMExceptionRecord. From there the Objective-C and C++ types go to the single exception file
 * under a process-wide flag, and other types go to the custom-exception storage.
 */
#include "crash/TRMException.h"

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <typeinfo>

#include "base/text/Log.h"
#include "base/value/Exception.h"
#include "crash/TRMProcess.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"
#include "crash/TRMUserLogging.h"

const char* TRMExceptionTypeName(int type) {
    switch (type) {
        case TRMExceptionTypeObjectiveC: return "objective-c";
        case TRMExceptionTypeCpp: return "c++";
        case TRMExceptionTypeJavascript: return "javascript";
        case TRMExceptionTypeCustom: return "custom";
        default: return "unknown";
    }
}

// A failed unlink is only logged: the handler is installed all the same.
void TRMExceptionInitialize(TRMExceptionReadOnlyContext* context, uint32_t* customExceptionCount) {
    if (!TRMUnlinkIfExists(context->path)) {
        TRMSDKLog("%s: Unable to reset the exception file %s\n", __func__, strerror(errno));
    }
    // Installing again finds our own handler in place: handing the exception on to it would only end the process
    // without the handler that the first installation replaced, so that one is handed on instead.
    static std::terminate_handler firstReplaced = nullptr;
    // One call both installs our handler and returns the one it displaced. If the first call
    // displaces A, A is kept; a second call gets our own handler back and hands on A again.
    std::terminate_handler replaced = std::set_terminate(TRMTerminateHandler);
    if (replaced == TRMTerminateHandler) {
        replaced = firstReplaced;
    } else {
        // Also reached when other code has installed its handler since the last call: that newer
        // one is then handed on.
        firstReplaced = replaced;
    }
    context->previousTerminateHandler = replaced;
    *customExceptionCount = 0;
}

// Null gives an empty string.
std::string TRMExceptionDemangle(const char* mangled) {
    if (!mangled) return {};
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string result = (status == 0 && demangled) ? demangled : mangled;
    // __cxa_demangle allocates with malloc, so the buffer is freed here once its text is copied;
    // on failure this frees null, which does nothing.
    free(demangled);
    return result;
}

// Writes one line of the form {"exception":{...}}. Name and reason are hex-encoded, so quotes or
// line breaks in them cannot break the line: "int" becomes "696e74".
void TRMExceptionWriteSection(TRMFile* file, int type, const char* name, const char* reason,
                              const std::vector<TRMStackFrame>& frames) {
    TRMFileWriteSectionStart(file, "exception");
    TRMFileWriteHashStart(file);
    TRMFileWriteHashEntryString(file, "type", TRMExceptionTypeName(type));
    TRMFileWriteHashEntryHexEncodedString(file, "name", name);
    TRMFileWriteHashEntryHexEncodedString(file, "reason", reason);
    TRMFileWriteHashEntrySigned(file, "time", time(nullptr));
    // Without frames the key is left out altogether, as for the C++ exceptions caught below, which
    // pass an empty list.
    if (!frames.empty()) {
        TRMFileWriteHashKey(file, "frames");
        TRMFileWriteArrayStart(file);
        for (const TRMStackFrame& frame : frames) {
            TRMFileWriteHashStart(file);
            TRMFileWriteHashEntryUint64(file, "pc", frame.address);
            // Unknown texts are left out, but offset and line are always written, so a 0 there may
            // just be the default.
            if (!frame.symbol.empty()) TRMFileWriteHashEntryHexEncodedString(file, "symbol", frame.symbol.c_str());
            TRMFileWriteHashEntryUint64(file, "offset", frame.offset);
            if (!frame.library.empty()) TRMFileWriteHashEntryHexEncodedString(file, "library", frame.library.c_str());
            if (!frame.fileName.empty()) TRMFileWriteHashEntryHexEncodedString(file, "file", frame.fileName.c_str());
            TRMFileWriteHashEntryUint64(file, "line", frame.lineNumber);
            TRMFileWriteHashEnd(file);
        }
        TRMFileWriteArrayEnd(file);
    }
    TRMFileWriteHashEnd(file);
    TRMFileWriteSectionEnd(file);
}

namespace {

// One crash record per process: a second thread reaching terminate waits here.
std::atomic_flag gRecording = ATOMIC_FLAG_INIT;

void recordCrash(int type, const char* name, const char* reason, const std::vector<TRMStackFrame>& frames,
                 bool notify) {
    // test_and_set returns the old value, so false means this thread now holds the flag. A woken
    // thread loops, because another one may have taken it first.
    while (gRecording.test_and_set()) {
        gRecording.wait(true);
    }
    // Opened before the crash is marked: an exception that cannot be written leaves the abort that
    // follows to the signal handler, which would otherwise take it for a second crash and only exit.
    TRMFile file;
    if (!TRMFileInit(&file, TRMContext.readonly->exception.path, false)) {
        TRMSDKLog("%s: Unable to open exception file\n", "TRMExceptionRecord");
    } else if (TRMContextMarkAndCheckIfCrashed()) {
        TRMSDKLog("%s: a crash is already recorded\n", "TRMExceptionRecord");
        // Only this recorder writes the file, one crash at a time: an empty one is the one just made.
        const bool empty = file.bytesWritten == 0;
        TRMFileClose(&file);
        if (empty) unlink(TRMContext.readonly->exception.path);
    } else {
        // The exception section goes first, then TRMHandler gets the same open file. The delegate
        // is told only after the file is closed and the crash marked as recorded.
        TRMExceptionWriteSection(&file, type, name, reason, frames);
        TRMHandler(&file, TRMCurrentThreadID(), nullptr);
        TRMFileClose(&file);
        TRMContextMarkCrashRecorded();
        if (notify) TRMHandlerNotifyDelegate();
    }
    // Cleared before notifying: a woken thread checks the value again and would go back to sleep
    // if it were still set.
    gRecording.clear();
    gRecording.notify_all();
}

}  // namespace

void TRMExceptionRecord(int type, const char* name, const char* reason, const std::vector<TRMStackFrame>& frames,
                        bool notify) {
    // The paths used below come from the context, so an earlier call is dropped.
    if (!TRMContextIsInitialized()) return;
    // Any other number, even one outside the enum, takes the custom path; 9 would be written with
    // type "unknown".
    const bool crash = type == TRMExceptionTypeObjectiveC || type == TRMExceptionTypeCpp;
    TRMSDKLog("%s: Recording an exception structure (%d, %d)\n", __func__, notify ? 1 : 0, crash ? 1 : 0);
    if (crash) {
        // Recorded on the throwing thread itself: it is the only stack this process can walk, and it
        // is the one that matters. Linux gives no way to read a waiting thread's registers.
        recordCrash(type, name, reason, frames, notify);
    } else {
        // The lambda borrows name, reason and frames by reference, so it must not be kept beyond
        // this call.
        TRMUserLoggingWriteAndCheckABFiles(&TRMContext.readonly->logging.customExceptionStorage,
                                           &TRMContext.writable->logging.activeCustomExceptionPath,
                                           [&](TRMFile* file) { TRMExceptionWriteSection(file, type, name, reason, frames); });
    }
    TRMSDKLog("%s: Finished recording an exception structure\n", __func__);
}

namespace {

// The project's own named exceptions stand where the platform's object exceptions would: type "objective-c",
// with one frame per return address of the stack that made the exception.
void TRMExceptionRecordNamedException(const base::Exception& exception) {
    TRMSDKLog("%s: Recording an NSException\n", "TRMExceptionRecordNSException");
    std::vector<TRMStackFrame> frames;
    for (const std::uintptr_t address : exception.callStackReturnAddresses()) {
        TRMStackFrame frame;
        // Only the address is known here; symbol, library and file stay empty and are left out of
        // the record.
        frame.address = address;
        frames.push_back(std::move(frame));
    }
    TRMExceptionRecord(TRMExceptionTypeObjectiveC, exception.name().c_str(), exception.reason().c_str(), frames, true);
}

}  // namespace

void TRMCatchAndRecordActiveException() {
    std::type_info* type = abi::__cxa_current_exception_type();
    // Null when terminate was reached without an exception, for example by destroying a joinable
    // std::thread. Nothing is recorded then.
    if (!type) {
        TRMSDKLog("%s: no active exception\n", "TRMTerminateHandler");
        return;
    }
    if (!TRMIsValidAddress(type)) {
        TRMSDKLog("%s: Error: invalid parameter\n", __func__);
        return;
    }
    TRMSDKLog("%s: Recording exception of type '%s'\n", __func__, type->name());
    const std::string typeName = TRMExceptionDemangle(type->name());
    // A bare throw raises the active exception again so that the clauses below can sort it by
    // type. With none active it would call terminate, hence the check above.
    try {
        throw;
    } catch (const base::Exception& e) {
        TRMExceptionRecordNamedException(e);
    } catch (const char* string) {
        TRMExceptionRecord(TRMExceptionTypeCpp, typeName.c_str(), string, {}, true);
    } catch (const std::string& string) {
        TRMExceptionRecord(TRMExceptionTypeCpp, typeName.c_str(), string.c_str(), {}, true);
    } catch (const std::exception& e) {
        TRMExceptionRecord(TRMExceptionTypeCpp, typeName.c_str(), e.what(), {}, true);
    } catch (const std::exception* e) {
        TRMExceptionRecord(TRMExceptionTypeCpp, typeName.c_str(), e ? e->what() : "", {}, true);
    } catch (...) {
        TRMExceptionRecord(TRMExceptionTypeCpp, typeName.c_str(), "", {}, true);
    }
}

// The earlier handler is put back before recording, so a further terminate during recording goes
// to that one instead of entering here again.
void TRMTerminateHandler() {
    TRMSDKLog("%s: C++ terminate handler invoked\n", __func__);
    std::terminate_handler previous = TRMContext.readonly ? TRMContext.readonly->exception.previousTerminateHandler
                                                          : nullptr;
    bool restored = false;
    // Calling it would recurse without end, so this case records and then aborts.
    if (previous == TRMTerminateHandler) {
        TRMSDKLog("%s: Error: original handler was set recursively\n", __func__);
    } else if (previous) {
        TRMSDKLog("%s: restoring pre-existing handler\n", __func__);
        // Getting the same handler back means an earlier entry already restored it; this one stops
        // without recording.
        if (std::set_terminate(previous) == previous) {
            TRMSDKLog("%s: handler has already been restored, aborting\n", __func__);
            abort();
        }
        restored = true;
    }
    TRMCatchAndRecordActiveException();
    if (restored) {
        TRMSDKLog("%s: invoking pre-existing handler\n", __func__);
        previous();
    }
    // Also reached if the earlier handler returns, which keeps the [[noreturn]] promise.
    TRMSDKLog("%s: aborting\n", __func__);
    abort();
}

// Only reports that another handler has taken our place; it does not reinstall ours.
void TRMExceptionCheckHandlers() {
    if (TRMContext.readonly && TRMContext.readonly->debuggerAttached) return;
    std::terminate_handler current = std::get_terminate();
    if (current == TRMTerminateHandler) return;
    TRMDladdrWithBlock(reinterpret_cast<const void*>(current), [](const char* symbol, const char* image) {
        base::log("[Tremor:Crash] Warning: std::get_terminate is '%s' in '%s'", symbol ? symbol : "(null)",
                  image ? image : "(null)");
    });
}
