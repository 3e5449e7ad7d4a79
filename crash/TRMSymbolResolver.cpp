/*
 * Turns the raw addresses of a report's crash records into function names, offsets, files and
 * lines, using the debug data of the images in the running process. TRMProcessReport first loads
 * the recorded image list, then hands each record to TRMSymbolicateFile, which reads the threads,
 * resolves and demangles frame by frame, and writes the result beside the record. The image list
 * must be loaded before a frame is resolved, since without it no address matches. The resolver
 * keeps that list and one libdwfl session, so all the records of a report share both.
 */
#include "crash/TRMSymbolResolver.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/text/Log.h"
#include "crash/TRMBinaryImage.h"
#include "crash/TRMFile.h"

namespace fs = std::filesystem;

namespace {

// libdwfl keeps a pointer to this table for the life of the session, so it must stay at namespace
// scope. The null debuginfo_path selects the library's default search path, and section_address
// matters just for relocatable objects, which a process's loaded images are not.
const Dwfl_Callbacks kCallbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = nullptr,
};

// The name a DWARF function entry gives: its linkage (mangled) name, else its plain name.
const char* dwarfFunctionName(Dwarf_Die* die) {
    Dwarf_Attribute attribute;
    // The mangled name comes first because demangleSymbol can later turn it into a full signature
    // with parameters. The integrating lookup also follows references to a declaration or abstract
    // entry, where the name often sits; the second attribute is the spelling used before DWARF 4.
    for (int name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
        if (dwarf_attr_integrate(die, name, &attribute)) {
            if (const char* text = dwarf_formstring(&attribute)) return text;
        }
    }
    return dwarf_diename(die);
}

// A function's name as found, not yet demangled, and its start as an address in this process, with
// the load bias already added.
struct Symbol {
    std::string name;
    uint64_t start = 0;
};

std::optional<Symbol> tableSymbol(Dwfl_Module* module, Dwarf_Addr address);

// The function around address from the DWARF data (the outermost function, not an inlined one). A function
// split into parts (its cold paths placed apart) is still named as itself; its start is its entry point.
std::optional<Symbol> dwarfSymbol(Dwfl_Module* module, Dwarf_Addr address) {
    // The bias is what separates DWARF addresses from live ones: subtracted for the scope search,
    // added back to the entry. With bias 0x7f0000000000, address 0x7f0000001234 is searched as
    // 0x1234, and an entry of 0x1200 gives start 0x7f0000001200.
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias);
    if (!unit) return std::nullopt;
    Dwarf_Die* scopes = nullptr;
    const int count = dwarf_getscopes(unit, address - bias, &scopes);
    std::optional<Symbol> found;
    // Scopes are ordered innermost first, so counting down meets the outermost function first. A
    // count of 0 or -1 skips the loop, and the caller then tries the symbol table.
    for (int i = count - 1; i >= 0 && !found; --i) {
        if (dwarf_tag(&scopes[i]) != DW_TAG_subprogram) continue;
        const char* name = dwarfFunctionName(&scopes[i]);
        if (!name) continue;
        // The offset is counted from the part that holds the address.
        Dwarf_Addr entry = 0;
        if (dwarf_entrypc(&scopes[i], &entry) == 0 && entry + bias <= address) {
            found = Symbol{name, entry + bias};
        } else {
            // Reached when the entry has no single start or lies above the address. For an entry
            // at 0x5000 and a cold part at 0x2000, address 0x2010 takes its start from the symbol
            // table, 0x2000, and so gets offset 0x10.
            const std::optional<Symbol> table = tableSymbol(module, address);
            found = Symbol{name, table ? table->start : address};
        }
    }
    // dwarf_getscopes allocates the array for its caller; the name was copied into the Symbol, and
    // freeing null is harmless.
    free(scopes);
    return found;
}

std::optional<Symbol> tableSymbol(Dwfl_Module* module, Dwarf_Addr address) {
    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* name = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
    if (!name) return std::nullopt;
    // The offset is a distance from the symbol's start, so no bias is needed here.
    return Symbol{name, address - offset};
}

}  // namespace

TRMSymbolResolver::TRMSymbolResolver() = default;

TRMSymbolResolver::~TRMSymbolResolver() {
    if (_dwfl) dwfl_end(_dwfl);
}

bool TRMSymbolResolver::loadBinaryImagesFromFile(const fs::path& path) {
    if (path.empty()) return false;
    const base::Value sections = TRMFileReadSections(path.c_str(), false);
    if (sections.empty()) {
        base::log("[Tremor:Crash:SymbolResolver] failed to read binary image file %s", path.c_str());
        return false;
    }
    // Cleared after the file has been read, so a failed load leaves the earlier list in place.
    _binaryImages.clear();
    for (size_t i = 0; i < sections.size(); ++i) {
        const base::Value& load = sections[i]["load"];
        if (load["base"].isNumber() && load["size"].isNumber()) _binaryImages.push_back(load);
    }
    std::stable_sort(_binaryImages.begin(), _binaryImages.end(), [](const base::Value& a, const base::Value& b) {
        return a["base"].unsignedIntegerValue() < b["base"].unsignedIntegerValue();
    });
    return true;
}

const base::Value* TRMSymbolResolver::loadedBinaryImageForPC(uint64_t pc) const {
    for (const base::Value& image : _binaryImages) {
        // The first match wins, and an image of size 0 holds nothing. Base 0x1000 with size 0x200
        // covers 0x1000 to 0x11ff. The returned pointer is good until the list is loaded again.
        const uint64_t base = image["base"].unsignedIntegerValue();
        // pc - base, not base + size: an image ending at the top of the address space would wrap to 0.
        if (base <= pc && pc - base < image["size"].unsignedIntegerValue()) return &image;
    }
    return nullptr;
}

// The frame is left untouched whenever the answer is NO.
bool TRMSymbolResolver::updateStackFrame(TRMStackFrame& frame, bool returnAddress) {
    if (frame.address == 0) return false;
    const base::Value* image = loadedBinaryImageForPC(frame.address);
    if (!image) return false;
    TRMBinaryImageDetails details{};
    const std::string uuid = (*image)["uuid"].stringValue();
    if (uuid.empty() || !TRMBinaryImageFindImageForUUID(uuid.c_str(), &details)) return false;
    // An equal build ID means the same layout, so the distance from the base carries over.
    // Recorded base 0x1000 and frame 0x1234, with the image now at 0x5000, give 0x5234; as a
    // return address it is looked up at 0x5233.
    const uint64_t address = reinterpret_cast<uint64_t>(details.node.baseAddress) +
                             (frame.address - (*image)["base"].unsignedIntegerValue());
    const uint64_t lookup = returnAddress ? address - 1 : address;

    if (!_dwfl) {
        _dwfl = dwfl_begin(&kCallbacks);
        if (!_dwfl) return false;
        // Modules have to be reported between begin and end before addresses can be looked up.
        // This happens once per resolver, so an image loaded afterwards is not in the session.
        dwfl_report_begin(_dwfl);
        const bool reported = dwfl_linux_proc_report(_dwfl, getpid()) == 0;
        dwfl_report_end(_dwfl, nullptr, nullptr);
        if (!reported) base::log("[Tremor:Crash:SymbolResolver] unable to list the loaded images");
    }
    Dwfl_Module* module = dwfl_addrmodule(_dwfl, lookup);
    if (!module) return false;
    std::optional<Symbol> symbol = dwarfSymbol(module, lookup);
    if (!symbol) symbol = tableSymbol(module, lookup);
    if (symbol) {
        frame.symbol = symbol->name;
        // Counted from the real address, not the lowered one: start 0x5200 and address 0x5234 give
        // 0x34. The comparison keeps the unsigned subtraction from wrapping.
        frame.offset = address > symbol->start ? address - symbol->start : 0;
    }
    // Looked up apart from the symbol, so a frame may get a file without a name or the reverse.
    if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
        int number = 0;
        if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
            frame.fileName = file;
            frame.lineNumber = static_cast<uint64_t>(number);
        }
    }
    frame.library = fs::path((*image)["path"].stringValue()).filename().string();
    return true;
}

std::optional<std::string> TRMSymbolResolver::demangleSymbol(const char* symbol) {
    if (!symbol) return std::nullopt;
    if (strncmp(symbol, "_Z", 2) == 0) {
        int status = 0;
        // With a null buffer the demangler allocates the result, which must be released with free;
        // on failure it is null.
        char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
        std::optional<std::string> result;
        if (status == 0 && demangled) result = demangled;
        free(demangled);
        return result;
    }
    if (strncmp(symbol, "__Z", 3) == 0) {
        const std::string text(symbol);
        const size_t at = text.rfind("_block_invoke");
        if (at == std::string::npos || at < 5) return std::nullopt;
        // Drops one leading underscore and the block suffix, then puts the suffix back:
        // "__Z3foov_block_invoke_2" is demangled as "_Z3foov" and becomes "foo()_block_invoke_2".
        // The limit of 5 leaves room for the shortest names, such as "__Z1f".
        const std::optional<std::string> name = demangleSymbol(text.substr(1, at - 1).c_str());
        if (!name) return std::nullopt;
        return *name + text.substr(at);
    }
    return std::nullopt;  // Swift names ("_T") would need a demangler this system does not have
}

std::optional<TRMThreadArray> TRMThreadArrayFromFile(const fs::path& path) {
    const base::Value sections = TRMFileReadSections(path.c_str(), false, [](const base::Value& section) {
        return section.contains("threads") ? section["threads"] : base::Value();
    });
    if (sections.empty()) return std::nullopt;
    const base::Value& threads = sections[0];
    TRMThreadArray array;
    for (size_t t = 0; t < threads.size(); ++t) {
        std::vector<TRMStackFrame> frames;
        const base::Value& trace = threads[t]["stacktrace"];
        for (size_t f = 0; f < trace.size(); ++f) {
            TRMStackFrame frame;
            frame.address = trace[f].unsignedIntegerValue();
            frames.push_back(std::move(frame));
        }
        // Added even when it has no frames, so a thread keeps its position from the record.
        array.push_back(std::move(frames));
    }
    return array;
}

namespace {

void writeSymbolicated(const fs::path& outputPath, const TRMThreadArray& threads) {
    TRMFile file;
    // Removes the result of an earlier run; a failure, as when there is none, is ignored.
    unlink(outputPath.c_str());
    if (!TRMFileInitWithPathMode(&file, outputPath.c_str(), false, true)) {
        base::log("[Tremor:Crash:Symbolication] Failed to create output file");
        return;
    }
    TRMFileWriteSectionStart(&file, "threads");
    TRMFileWriteArrayStart(&file);
    for (const auto& frames : threads) {
        TRMFileWriteArrayStart(&file);
        for (const TRMStackFrame& frame : frames) {
            TRMFileWriteHashStart(&file);
            if (!frame.symbol.empty()) TRMFileWriteHashEntryEscapedString(&file, "symbol", frame.symbol);
            // Written even for an unresolved frame, so each address of the record still has its
            // entry at the same depth.
            TRMFileWriteHashEntryUint64(&file, "offset", frame.offset);
            if (!frame.library.empty()) TRMFileWriteHashEntryEscapedString(&file, "library", frame.library);
            if (!frame.fileName.empty()) {
                TRMFileWriteHashEntryEscapedString(&file, "file", frame.fileName);
                TRMFileWriteHashEntryUint64(&file, "line", frame.lineNumber);
            }
            TRMFileWriteHashEnd(&file);
        }
        TRMFileWriteArrayEnd(&file);
    }
    TRMFileWriteArrayEnd(&file);
    TRMFileWriteSectionEnd(&file);
    // Closing can be the first point where a write error shows.
    if (!TRMFileClose(&file)) base::log("[Tremor:Crash:Symbolication] Failed to write output file");
}

}  // namespace

// YES means the threads were read; trouble with the output is logged, not returned.
bool TRMSymbolicateFile(const fs::path& path, TRMSymbolResolver& resolver) {
    std::optional<TRMThreadArray> threads = TRMThreadArrayFromFile(path);
    if (!threads) return false;
    for (auto& frames : *threads) {
        // The first frame is the thread's own instruction; the others are return addresses.
        for (size_t f = 0; f < frames.size(); ++f) resolver.updateStackFrame(frames[f], f > 0);
        for (TRMStackFrame& frame : frames) {
            // Names that do not demangle, such as plain C ones, stay as they are.
            if (auto demangled = TRMSymbolResolver::demangleSymbol(frame.symbol.c_str())) frame.symbol = *demangled;
        }
    }
    writeSymbolicated(path.string() + ".symbolicated", *threads);
    return true;
}

void TRMProcessReport(TRMInternalReport& report, TRMSymbolResolver& resolver) {
    if (!resolver.loadBinaryImagesFromFile(report.binaryImagePath())) return;
    // The result for one record is ignored, so a record without threads does not stop the others.
    report.enumerateSymbolicatableFilesInContent([&](const fs::path& path) { TRMSymbolicateFile(path, resolver); });
}
