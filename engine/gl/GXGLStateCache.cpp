#include "engine/gl/GXGLStateCache.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>

#include "engine/math/MatrixStack.h"
#include "host/GLContext.h"

namespace {

constexpr int64_t kUnknown = -1;

struct VertexArrayFunctions {
    PFNGLBINDVERTEXARRAYOESPROC bind = nullptr;
    PFNGLGENVERTEXARRAYSOESPROC gen = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC remove = nullptr;
};

// The extension's entry points, or the same functions of a newer context under their core names.
const VertexArrayFunctions& vertexArrayFunctions() {
    static const VertexArrayFunctions functions = [] {
        auto find = [](const char* extension, const char* core) {
            void (*fn)() = eglGetProcAddress(extension);
            return fn ? fn : eglGetProcAddress(core);
        };
        VertexArrayFunctions f;
        f.bind = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(find("glBindVertexArrayOES", "glBindVertexArray"));
        f.gen = reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(find("glGenVertexArraysOES", "glGenVertexArrays"));
        f.remove =
            reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(find("glDeleteVertexArraysOES", "glDeleteVertexArrays"));
        return f;
    }();
    return functions;
}

struct State {
    int64_t program = kUnknown;
    int64_t blendSource = kUnknown;
    int64_t blendDestination = kUnknown;
    int64_t textures[kGXMaxActiveTexture];
    int64_t activeUnit = kUnknown;
    int64_t vertexArray = kUnknown;
    int8_t attribEnabled[kGXVertexAttrib_MAX];  // -1 unknown, 0 off, 1 on
    const void* clientArraysOwner = nullptr;

    State() { forgetAll(); }
    void forgetAll() {
        program = blendSource = blendDestination = activeUnit = kUnknown;
        clientArraysOwner = nullptr;
        std::fill(std::begin(textures), std::end(textures), kUnknown);
        std::fill(std::begin(attribEnabled), std::end(attribEnabled), int8_t(-1));
    }
};

struct ThreadRecord {
    uint64_t contextSerial = 0;  // 0: no context
    State state;
};

// The record lives on the heap so that it can go at thread exit while later teardown (static
// programs and textures released after this thread's locals) still finds a usable, empty state.
thread_local ThreadRecord* tRecord = nullptr;
thread_local bool tRecordGone = false;
thread_local State tScratch;

struct RecordOwner {
    ~RecordOwner() {
        delete tRecord;
        tRecord = nullptr;
        tRecordGone = true;
    }
};
thread_local RecordOwner tRecordOwner;

uint64_t currentContextSerial() {
    const host::GLContext* current = host::GLContext::current();
    return current ? current->serial() : 0;
}

// The record on its first use on a thread (or after the thread's teardown began), or when the
// thread's current context is another one than the record's: it starts with nothing known.
[[gnu::noinline]] State& renewedState(uint64_t serial) {
    if (!tRecord) {
        if (tRecordGone) {
            tScratch = State();
            return tScratch;
        }
        (void)&tRecordOwner;
        tRecord = new ThreadRecord;
    }
    tRecord->contextSerial = serial;
    tRecord->state = State();
    return tRecord->state;
}

// The record for the context current on this thread. A context's serial is never reused, so a
// new context at a dead one's address is told apart without asking whether the old one lives.
inline State& state() {
    const uint64_t serial = currentContextSerial();
    ThreadRecord* record = tRecord;
    if (record && record->contextSerial == serial) [[likely]] return record->state;
    return renewedState(serial);
}

void bindVertexArray(State& s, uint32_t name) {
    if (const auto bind = vertexArrayFunctions().bind) bind(name);
    s.vertexArray = name;
}

void enableVertexAttribs(State& s, uint32_t flags) {
    s.clientArraysOwner = nullptr;
    if (s.vertexArray != 0) bindVertexArray(s, 0);
    for (uint32_t attrib = 0; attrib < kGXVertexAttrib_MAX; ++attrib) {
        const int8_t wanted = (flags >> attrib) & 1;
        if (s.attribEnabled[attrib] == wanted) continue;
        s.attribEnabled[attrib] = wanted;
        if (wanted) {
            glEnableVertexAttribArray(attrib);
        } else {
            glDisableVertexAttribArray(attrib);
        }
    }
}

void useProgram(State& s, uint32_t program) {
    if (s.program == program) return;
    s.program = program;
    glUseProgram(program);
}

void blendFunc(State& s, uint32_t sfactor, uint32_t dfactor) {
    if (s.blendSource == sfactor && s.blendDestination == dfactor) return;
    s.blendSource = sfactor;
    s.blendDestination = dfactor;
    glApplyBlendFunc(sfactor, dfactor);
}

void bindTextureOnUnit(State& s, uint32_t unit, uint32_t texture) {
    // The texture calls after a bind act on the active unit: a bind GL already holds still makes its unit
    // active, or they would reach the texture of the unit bound last.
    if (s.activeUnit != unit) {
        s.activeUnit = unit;
        glActiveTexture(GL_TEXTURE0 + unit);
    }
    if (unit < kGXMaxActiveTexture) {
        if (s.textures[unit] == texture) return;
        s.textures[unit] = texture;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

void glStateInvalidateCache() {
    matrixFreeAll();
    state().forgetAll();
}

void glStateUseProgram(uint32_t program) { useProgram(state(), program); }

void glStateUseProgramBlendAndTexture(uint32_t program, uint32_t sfactor, uint32_t dfactor, uint32_t texture) {
    State& s = state();
    useProgram(s, program);
    blendFunc(s, sfactor, dfactor);
    bindTextureOnUnit(s, 0, texture);
}

void glStateDeleteProgram(uint32_t program) {
    State& s = state();
    if (s.program == program) s.program = kUnknown;
    glDeleteProgram(program);
}

void glStateBlendFunc(uint32_t sfactor, uint32_t dfactor) { blendFunc(state(), sfactor, dfactor); }

void glApplyBlendFunc(uint32_t sfactor, uint32_t dfactor) {
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
    }
}

void glStateBindTexture(uint32_t texture) { glStateBindTextureOnUnit(0, texture); }

void glStateBindTextureOnUnit(uint32_t unit, uint32_t texture) { bindTextureOnUnit(state(), unit, texture); }

void glStateDeleteTexture(uint32_t texture) {
    State& s = state();
    for (int64_t& bound : s.textures) {
        if (bound == texture) bound = kUnknown;
    }
    glDeleteTextures(1, &texture);
}

void glStateBindVertexArray(uint32_t vertexArray) {
    State& s = state();
    if (s.vertexArray == vertexArray) return;
    bindVertexArray(s, vertexArray);
}

void glStateGenVertexArrays(int32_t count, uint32_t* vertexArrays) {
    if (const auto gen = vertexArrayFunctions().gen) {
        gen(count, vertexArrays);
    } else {
        std::fill(vertexArrays, vertexArrays + std::max(count, 0), 0u);
    }
}

void glStateDeleteVertexArrays(int32_t count, const uint32_t* vertexArrays) {
    State& s = state();
    for (int32_t i = 0; i < count; ++i) {
        if (vertexArrays[i] != 0 && s.vertexArray == vertexArrays[i]) s.vertexArray = 0;
    }
    if (const auto remove = vertexArrayFunctions().remove) remove(count, vertexArrays);
}

uint32_t glStateBoundVertexArray() {
    const int64_t bound = state().vertexArray;
    return bound == kUnknown ? 0 : static_cast<uint32_t>(bound);
}

void glStateEnableVertexAttribs(uint32_t flags) { enableVertexAttribs(state(), flags); }

bool glStateKeepClientArrays(const void* owner, uint32_t flags) {
    State& s = state();
    if (s.clientArraysOwner == owner) [[likely]] {
        // A vertex array object bound since then left object 0's pointers as they were.
        if (s.vertexArray != 0) bindVertexArray(s, 0);
        return true;
    }
    enableVertexAttribs(s, flags);
    s.clientArraysOwner = owner;
    return false;
}

void glStateForgetClientArrays() { state().clientArraysOwner = nullptr; }
