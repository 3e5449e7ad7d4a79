// Uncaught C++ exception capture (the terminate handler) and the exception recorder.
// The terminate handler runs on the throwing thread; the recorder on any thread after initialisation.
// Custom and script exceptions go to the rotating custom-exception files of the user logging.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "crash/TRMContext.h"

enum TRMExceptionType : int {
    TRMExceptionTypeObjectiveC = 1,
    TRMExceptionTypeCpp = 2,
    TRMExceptionTypeJavascript = 3,
    TRMExceptionTypeCustom = 4,
};

struct TRMStackFrame {
    uint64_t address = 0;
    std::string symbol;   // empty when unknown
    uint64_t offset = 0;
    std::string library;  // empty when unknown
    std::string fileName; // empty when unknown
    uint64_t lineNumber = 0;
};

// "objective-c", "c++", "javascript", "custom", or "unknown".
const char* TRMExceptionTypeName(int type);
void TRMExceptionInitialize(TRMExceptionReadOnlyContext* context, uint32_t* customExceptionCount);
// Types 1 and 2 write "exception.trmrecord" with the crash-time sections; others go to the
// rotating custom-exception files and the process goes on.
void TRMExceptionRecord(int type, const char* name, const char* reason, const std::vector<TRMStackFrame>& frames,
                        bool notify);
[[noreturn]] void TRMTerminateHandler();
void TRMCatchAndRecordActiveException();
void TRMExceptionCheckHandlers();
// The readable form of a mangled type name ("i" becomes "int"); the input itself when it cannot be demangled.
std::string TRMExceptionDemangle(const char* mangled);
// Writes the exception section; used by the recorder and by the custom-exception store.
void TRMExceptionWriteSection(TRMFile* file, int type, const char* name, const char* reason,
                              const std::vector<TRMStackFrame>& frames);
