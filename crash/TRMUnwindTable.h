// One step of a stack walk through the unwind tables (.eh_frame) of the loaded images, which
// follows frames that keep no frame pointer and calls made before a callee set up its frame.
// Memory is read only through TRMReadMemory; nothing is allocated after TRMUnwindTablePrepare.
#pragma once

#include "crash/TRMProcess.h"

enum class TRMUnwindTableResult {
    Stepped,  // the context now holds the caller's registers
    End,      // the tables say this is the outermost frame
    NoInfo,   // no table covers the current pc (or tables are unavailable): try the frame pointer
};

// Makes the address space the walks use. Called once at load; harmless to call again.
void TRMUnwindTablePrepare();

TRMUnwindTableResult TRMUnwindTableStep(TRMUnwindContext* context);
