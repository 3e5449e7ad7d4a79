// Names the return addresses of a report on the device: each address is matched to the image the report
// recorded, that image is found among the images loaded now (by build ID) and the address is moved to where
// the image lives now; the DWARF data of the image then gives function, source file and line, or its symbol
// table gives the function. One thread at a time; made for one report.
#pragma once

#include <elfutils/libdwfl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/value/Value.h"
#include "crash/TRMException.h"
#include "crash/TRMInternalReport.h"

// One array of frames per thread, innermost first, in record order.
using TRMThreadArray = std::vector<std::vector<TRMStackFrame>>;

class TRMSymbolResolver : public base::Object {
public:
    TRMSymbolResolver();
    ~TRMSymbolResolver() override;

    // The report's "binary_images.trmrecord": the "load" entries with a base and a size, by base.
    bool loadBinaryImagesFromFile(const std::filesystem::path& path);
    // The recorded image holding pc; null when none.
    [[nodiscard]] const base::Value* loadedBinaryImageForPC(uint64_t pc) const;
    // Fills symbol, offset, library and (with DWARF data) file and line. A return address is looked up one
    // byte lower (inside its call instruction), so a call that ends a function is not put in the next one.
    // NO when the image is not loaded now or nothing is known at the address.
    bool updateStackFrame(TRMStackFrame& frame, bool returnAddress);

    // C++ ("_Z") names and C++ block names ("__Z…_block_invoke…") readable; nothing for anything else.
    [[nodiscard]] static std::optional<std::string> demangleSymbol(const char* symbol);

private:
    std::vector<base::Value> _binaryImages;
    Dwfl* _dwfl = nullptr;  // the modules of this process, reported on first use
};

// The first "threads" section of a crash record as frames (addresses only); nothing when there is none.
std::optional<TRMThreadArray> TRMThreadArrayFromFile(const std::filesystem::path& path);
// Symbolicates and demangles the record's threads into "<record>.symbolicated" beside it; NO without threads.
bool TRMSymbolicateFile(const std::filesystem::path& path, TRMSymbolResolver& resolver);
// Every crash record of the report, when its image list can be read.
void TRMProcessReport(TRMInternalReport& report, TRMSymbolResolver& resolver);
