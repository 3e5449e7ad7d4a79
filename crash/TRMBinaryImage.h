// The loaded-image list: every ELF image of the process with its base, text extent and build ID,
// kept in the crash context's node table and recorded to "binary_images.trmrecord".
// Set up and rescan from ordinary threads (not signal-safe); the node table is read at crash time.
#pragma once

#include <cstdint>
#include <string>

#include "crash/TRMContext.h"

struct TRMBinaryImageDetails {
    char uuidString[33];   // the first 16 bytes of the GNU build ID as hex; "" without one
    char buildID[65];      // the whole build ID as hex (up to 32 bytes)
    bool encrypted;        // always NO here
    TRMBinaryImageNode node;
    intptr_t slide;        // load bias of the image
    std::string path;
};

void TRMBinaryImageInit(TRMBinaryImageReadOnlyContext* readonly, TRMBinaryImageWritableContext* writable);
// Without loader callbacks: compares the loaded images with the table, records loads and unloads.
// Call after dlopen/dlclose; TRMBinaryImageInit calls it once.
void TRMBinaryImageRescan();
void TRMBinaryImageChanged(bool added, const TRMBinaryImageDetails& details);
// At crash time (signal-safe but for the loader's own recursive lock, which the unwinder takes too):
// appends a load section for every loaded image whose load is not in the file yet: those loaded since the last
// scan, as the images a library loads after the kit started (graphics and sound drivers) are otherwise never
// listed, and those whose section is still queued. Waits (at most 0.25 s) for a section the queue is writing.
void TRMBinaryImageRecordUnseenImages();
bool TRMBinaryImageRecordMainExecutable(TRMFile* file);
bool TRMBinaryImageFindImageForUUID(const char* uuid, TRMBinaryImageDetails* out);

// Test seams, NULL outside tests: `sectionStarted` runs on the image-list queue once the first bytes of a section
// are written; `crashWaits` at crash time, while the crash path waits for the queue to finish its section.
struct TRMBinaryImageTestHooks {
    void (*sectionStarted)();
    void (*crashWaits)();
};
extern TRMBinaryImageTestHooks TRMBinaryImageHooks;
