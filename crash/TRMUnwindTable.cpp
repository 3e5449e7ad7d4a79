#include "crash/TRMUnwindTable.h"

#include <libunwind.h>

#include <cstring>

#include "crash/TRMSafe.h"

static_assert(sizeof(unw_cursor_t) <= sizeof(TRMUnwindContext::tableCursor), "cursor storage too small");
static_assert(alignof(unw_cursor_t) <= alignof(TRMUnwindContext), "cursor storage misaligned");

namespace {

unw_addr_space_t gSpace = nullptr;

unw_accessors_t* localAccessors() { return unw_get_accessors(unw_local_addr_space); }

// Tables are found as in-process unwinding finds them (the loaded images' .eh_frame_hdr).
int findProcInfo(unw_addr_space_t, unw_word_t ip, unw_proc_info_t* info, int needUnwindInfo, void*) {
    return localAccessors()->find_proc_info(unw_local_addr_space, ip, info, needUnwindInfo, nullptr);
}

void putUnwindInfo(unw_addr_space_t, unw_proc_info_t* info, void*) {
    if (localAccessors()->put_unwind_info) localAccessors()->put_unwind_info(unw_local_addr_space, info, nullptr);
}

int dynamicInfoListAddress(unw_addr_space_t, unw_word_t* address, void*) {
    return localAccessors()->get_dyn_info_list_addr(unw_local_addr_space, address, nullptr);
}

// A corrupt stack must not fault the crash handler: every read goes through the checked reader.
int accessMemory(unw_addr_space_t, unw_word_t address, unw_word_t* value, int write, void*) {
    if (write) return -UNW_EREADONLYREG;
    return TRMReadMemory(reinterpret_cast<const void*>(address), value, sizeof *value) ? 0 : -UNW_EINVAL;
}

int gregIndex(unw_regnum_t reg) {
    switch (reg) {
        case UNW_X86_64_RAX: return REG_RAX;
        case UNW_X86_64_RDX: return REG_RDX;
        case UNW_X86_64_RCX: return REG_RCX;
        case UNW_X86_64_RBX: return REG_RBX;
        case UNW_X86_64_RSI: return REG_RSI;
        case UNW_X86_64_RDI: return REG_RDI;
        case UNW_X86_64_RBP: return REG_RBP;
        case UNW_X86_64_RSP: return REG_RSP;
        case UNW_X86_64_R8: return REG_R8;
        case UNW_X86_64_R9: return REG_R9;
        case UNW_X86_64_R10: return REG_R10;
        case UNW_X86_64_R11: return REG_R11;
        case UNW_X86_64_R12: return REG_R12;
        case UNW_X86_64_R13: return REG_R13;
        case UNW_X86_64_R14: return REG_R14;
        case UNW_X86_64_R15: return REG_R15;
        case UNW_X86_64_RIP: return REG_RIP;
        default: return -1;
    }
}

// Registers of the frame the cursor started from; the cursor itself tracks where later ones were saved.
int accessRegister(unw_addr_space_t, unw_regnum_t reg, unw_word_t* value, int write, void* arg) {
    const int index = gregIndex(reg);
    if (write || index < 0) return -UNW_EBADREG;
    *value = static_cast<unw_word_t>(static_cast<const TRMUnwindContext*>(arg)->tableStart.gregs[index]);
    return 0;
}

int accessFloatRegister(unw_addr_space_t, unw_regnum_t, unw_fpreg_t*, int, void*) { return -UNW_EBADREG; }
int resume(unw_addr_space_t, unw_cursor_t*, void*) { return -UNW_EINVAL; }
int procName(unw_addr_space_t, unw_word_t, char*, size_t, unw_word_t*, void*) { return -UNW_ENOINFO; }

unw_cursor_t* cursorOf(TRMUnwindContext* context) { return reinterpret_cast<unw_cursor_t*>(context->tableCursor); }

// Registers that the caller's frame has: the ones a call preserves, and where it resumes.
constexpr struct {
    unw_regnum_t reg;
    int index;
} kCallerRegisters[] = {{UNW_X86_64_RIP, REG_RIP}, {UNW_X86_64_RSP, REG_RSP}, {UNW_X86_64_RBP, REG_RBP},
                        {UNW_X86_64_RBX, REG_RBX}, {UNW_X86_64_R12, REG_R12}, {UNW_X86_64_R13, REG_R13},
                        {UNW_X86_64_R14, REG_R14}, {UNW_X86_64_R15, REG_R15}};

// Made at load, while allocating is still allowed.
[[maybe_unused]] const bool prepared = (TRMUnwindTablePrepare(), true);

}  // namespace

void TRMUnwindTablePrepare() {
    if (gSpace) return;
    static unw_accessors_t accessors = {findProcInfo, putUnwindInfo, dynamicInfoListAddress, accessMemory,
                                        accessRegister, accessFloatRegister, resume, procName};
    unw_addr_space_t space = unw_create_addr_space(&accessors, 0);
    if (!space) return;
    // No cache: it would take locks that a crashed thread may hold.
    unw_set_caching_policy(space, UNW_CACHE_NONE);
    gSpace = space;
}

TRMUnwindTableResult TRMUnwindTableStep(TRMUnwindContext* context) {
    if (!gSpace) return TRMUnwindTableResult::NoInfo;
    unw_cursor_t* cursor = cursorOf(context);
    // A fresh cursor takes the current pc as the exact instruction (a fault, or where a parked
    // thread stopped); later pcs are return addresses, whose call lies just before them.
    const bool fresh = !context->tableReady;
    const uint64_t pc = static_cast<uint64_t>(context->state.gregs[REG_RIP]);
    unw_proc_info_t info;
    if (findProcInfo(gSpace, fresh ? pc : pc - 1, &info, 0, nullptr) < 0) {
        context->tableReady = false;
        return TRMUnwindTableResult::NoInfo;
    }
    if (fresh) {
        context->tableStart = context->state;
        if (unw_init_remote(cursor, gSpace, context) < 0) return TRMUnwindTableResult::NoInfo;
        context->tableReady = true;
    }
    const int stepped = unw_step(cursor);
    if (stepped == 0) return TRMUnwindTableResult::End;
    if (stepped < 0) {
        context->tableReady = false;
        return TRMUnwindTableResult::NoInfo;
    }
    TRMThreadState caller = context->state;
    for (const auto& r : kCallerRegisters) {
        unw_word_t value = 0;
        if (unw_get_reg(cursor, r.reg, &value) < 0) return TRMUnwindTableResult::End;
        caller.gregs[r.index] = static_cast<greg_t>(value);
    }
    // Callers live higher on the stack; anything else is a damaged stack that could loop.
    if (static_cast<uint64_t>(caller.gregs[REG_RSP]) <= static_cast<uint64_t>(context->state.gregs[REG_RSP])) {
        return TRMUnwindTableResult::End;
    }
    context->state = caller;
    return TRMUnwindTableResult::Stepped;
}
