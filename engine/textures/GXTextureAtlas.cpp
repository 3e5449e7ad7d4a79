/*
 * Keeps quads in a CPU array with a matching index array and draws a run of them with one indexed
 * GL call. Initialising fills both arrays first and then makes the GL buffers from them.
 * Single-quad edits change only the CPU array and raise _dirty, and the next draw sends the quads
 * to GL before drawing, through a mapped buffer where the driver has one. Resizing rebuilds the
 * indices and re-uploads both buffers at once. Edits that may move quads between indices also
 * advance the layout stamp, so holders of an index can notice.
 */
#include "engine/textures/GXTextureAtlas.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <utility>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/text/Format.h"
#include "base/thread/Thread.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLError.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/textures/GXTextureCache.h"

namespace {

constexpr size_t kQuadBytes = sizeof(gxV3F_C4B_T2F_Quad);
// Two triangles of three 16-bit indices make 12 bytes, which also turns a starting quad into a
// byte offset when drawing.
constexpr size_t kIndexBytesPerQuad = 6 * sizeof(uint16_t);

// The buffer-mapping extension, looked up once per process; null functions without it.
struct MapBufferFunctions {
    PFNGLMAPBUFFEROESPROC map = nullptr;
    PFNGLUNMAPBUFFEROESPROC unmap = nullptr;
};

// Set by tests in place of the driver's.
MapBufferFunctions gStandInMapping;

const MapBufferFunctions& mapBufferFunctions() {
    if (gStandInMapping.map) return gStandInMapping;
    static const MapBufferFunctions functions = [] {
        MapBufferFunctions f;
        // eglGetProcAddress may return a non-null pointer for a function the driver does not
        // support, so the extension is checked first.
        if (GXConfiguration::sharedConfiguration()->checkForGLExtension("GL_OES_mapbuffer")) {
            f.map = reinterpret_cast<PFNGLMAPBUFFEROESPROC>(eglGetProcAddress("glMapBufferOES"));
            f.unmap = reinterpret_cast<PFNGLUNMAPBUFFEROESPROC>(eglGetProcAddress("glUnmapBufferOES"));
        }
        // Both or neither: the draw tests only map before it calls unmap as well.
        if (!f.map || !f.unmap) f = {};
        return f;
    }();
    return functions;
}

}  // namespace

base::Ref<GXTextureAtlas> GXTextureAtlas::textureAtlasWithFile(const std::string& file, uint32_t capacity) {
    auto atlas = base::make<GXTextureAtlas>();
    return atlas->initWithFile(file, capacity) ? atlas : nullptr;
}

base::Ref<GXTextureAtlas> GXTextureAtlas::textureAtlasWithTexture(GXTexture2D* texture, uint32_t capacity) {
    auto atlas = base::make<GXTextureAtlas>();
    return atlas->initWithTexture(texture, capacity) ? atlas : nullptr;
}

GXTextureAtlas::~GXTextureAtlas() { deleteBuffers(); }

bool GXTextureAtlas::initWithFile(const std::string& file, uint32_t capacity) {
    GXTexture2D* texture = GXTextureCache::sharedTextureCache()->addImage(file);
    return texture && initWithTexture(texture, capacity);
}

bool GXTextureAtlas::initWithTexture(GXTexture2D* texture, uint32_t capacity) {
    // The limit keeps every vertex number within 16 bits: the last quad, 16383, ends at vertex
    // 16383 * 4 + 3 = 65535.
    if (capacity > kGXTextureAtlasMaxCapacity) return false;
    try {
        _quads.assign(capacity, gxV3F_C4B_T2F_Quad{});
        _indices.assign(size_t(capacity) * 6, 0);
    } catch (const std::bad_alloc&) {
        _quads = {};
        _indices = {};
        return false;
    }
    _capacity = capacity;
    _totalQuads = 0;
    _texture = texture;
    // Needs _capacity and the sized index array. It runs before the GL buffers are made, because
    // they are filled from both arrays.
    setupIndices();
    setupVBOandVAO();
    _dirty = true;
    return true;
}

// Gives each quad two triangles that share the edge between its second and third vertices. Quad 2
// starts at vertex 8 and gets 8, 9, 10 and 11, 10, 9; the reversed order in the second keeps both
// triangles wound the same way.
void GXTextureAtlas::setupIndices() {
    for (uint32_t i = 0; i < _capacity; ++i) {
        const auto base = uint16_t(i * 4);
        uint16_t* index = &_indices[size_t(i) * 6];
        index[0] = base;
        index[1] = base + 1;
        index[2] = base + 2;
        index[3] = base + 3;
        index[4] = base + 2;
        index[5] = base + 1;
    }
}

void GXTextureAtlas::setupVBOandVAO() {
    base::Thread* running = GXDirector::sharedDirector()->runningThread();
    // Vertex array objects live in the context that made them; without shareable ones they are
    // made on the director's thread, which the caller waits for.
    if (running && base::Thread::current() != running &&
        !GXConfiguration::sharedConfiguration()->supportsShareableVAO()) {
        // The reference held by the block keeps the atlas alive until the block has run. If
        // performBlock returns false, the objects are made on the calling thread instead.
        base::Ref<GXTextureAtlas> self(this);
        if (running->performBlock([self] { self->makeBuffers(); }, true)) return;
    }
    makeBuffers();
}

void GXTextureAtlas::makeBuffers() {
    // Frees earlier objects first, so that a repeated setup replaces them instead of leaking them.
    deleteBuffers();
    glStateGenVertexArrays(1, &_VAOname);
    glStateBindVertexArray(_VAOname);
    glGenBuffers(2, _buffersVBO);
    // Each glVertexAttribPointer below records the array buffer bound at that moment, so this
    // binding has to come before them.
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_capacity * kQuadBytes), _quads.data(), GL_DYNAMIC_DRAW);

    constexpr GLsizei stride = sizeof(gxV3F_C4B_T2F);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(gxV3F_C4B_T2F, vertices)));
    glEnableVertexAttribArray(1);
    // Normalised: colour bytes 0 to 255 reach the shader as 0.0 to 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(offsetof(gxV3F_C4B_T2F, colors)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(gxV3F_C4B_T2F, texCoords)));

    // The element buffer binding is part of the vertex array object's state, so a draw needs to
    // bind only the vertex array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(_capacity * kIndexBytesPerQuad), _indices.data(), GL_STATIC_DRAW);

    // The vertex array is unbound before the element buffer; the other way round, it would record
    // having no index buffer.
    glStateBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    gxCheckGLError("setupVBOandVAO", __LINE__);
}

// Zeroes the names after deleting, so a second call does nothing. The deletes act on the GL
// context current on the calling thread.
void GXTextureAtlas::deleteBuffers() {
    if (_buffersVBO[0] || _buffersVBO[1]) glDeleteBuffers(2, _buffersVBO);
    _buffersVBO[0] = _buffersVBO[1] = 0;
    if (_VAOname) glStateDeleteVertexArrays(1, &_VAOname);
    _VAOname = 0;
}

void GXTextureAtlas::mapBuffers() {
    // With a vertex array still bound, the element buffer binds below would alter its recorded
    // state. The buffer names stay the same, so the atlas's own vertex array remains valid at the
    // new size.
    glStateBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_capacity * kQuadBytes), _quads.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(_capacity * kIndexBytesPerQuad), _indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gxCheckGLError("mapBuffers", __LINE__);
}

// The pointer goes straight into the vector, so it stops being valid once setQuads or a capacity
// change replaces the storage. The stamp advances even if the caller only reads.
gxV3F_C4B_T2F_Quad* GXTextureAtlas::quads() {
    _dirty = true;
    rearranged();
    return _quads.data();
}

void GXTextureAtlas::setQuads(std::vector<gxV3F_C4B_T2F_Quad> quads) {
    // Keeps the array exactly _capacity long, which the uploads and the index checks rely on.
    quads.resize(_capacity);
    _quads = std::move(quads);
    _dirty = true;
    rearranged();
}

void GXTextureAtlas::updateQuad(const gxV3F_C4B_T2F_Quad* quad, uint32_t index) {
    if (!quad) return;
    // An index past the quads in use raises the count to index + 1, so any slots skipped over
    // become part of what is drawn.
    if (gxV3F_C4B_T2F_Quad* slot = quadForWriting(index)) *slot = *quad;
}

void GXTextureAtlas::insertQuad(const gxV3F_C4B_T2F_Quad* quad, uint32_t index) {
    insertQuads(quad, index, 1);
}

void GXTextureAtlas::insertQuads(const gxV3F_C4B_T2F_Quad* quads, uint32_t index, uint32_t amount) {
    // The sum is taken in 64 bits, so a huge amount cannot wrap round and pass the check.
    if (!quads || index > _totalQuads || uint64_t(_totalQuads) + amount > _capacity) return;
    // Copies from the back because the ranges may overlap. With 5 in use and 2 inserted at index
    // 3, quads 3 and 4 go to 5 and 6.
    std::copy_backward(_quads.begin() + index, _quads.begin() + _totalQuads, _quads.begin() + _totalQuads + amount);
    std::copy(quads, quads + amount, _quads.begin() + index);
    // Compared with the old count: an append moves no existing quad and leaves the stamp alone.
    if (index < _totalQuads) rearranged();
    _totalQuads += amount;
    _dirty = true;
}

// Takes one quad out and puts it back at newIndex, shifting those between by one. In A B C D E,
// moving 1 to 3 gives A C D B E, and moving 3 to 1 gives A D B C E.
void GXTextureAtlas::insertQuadFromIndex(uint32_t oldIndex, uint32_t newIndex) {
    if (oldIndex == newIndex || oldIndex >= _totalQuads || newIndex >= _totalQuads) return;
    auto first = _quads.begin();
    if (oldIndex < newIndex) {
        std::rotate(first + oldIndex, first + oldIndex + 1, first + newIndex + 1);
    } else {
        std::rotate(first + newIndex, first + oldIndex, first + oldIndex + 1);
    }
    _dirty = true;
    rearranged();
}

void GXTextureAtlas::swapQuads(uint32_t first, uint32_t second) {
    if (first == second || first >= _totalQuads || second >= _totalQuads) return;
    std::swap(_quads[first], _quads[second]);
    _dirty = true;
    rearranged();
}

// Moves a block by rotating it past the quads between, so none are lost. In A B C D E, moving 2
// quads from 1 to 3 gives A D E B C.
void GXTextureAtlas::moveQuadsFromIndex(uint32_t oldIndex, uint32_t amount, uint32_t newIndex) {
    if (oldIndex == newIndex) return;
    if (uint64_t(oldIndex) + amount > _totalQuads || uint64_t(newIndex) + amount > _totalQuads) return;
    auto first = _quads.begin();
    if (newIndex < oldIndex) {
        std::rotate(first + newIndex, first + oldIndex, first + oldIndex + amount);
    } else {
        std::rotate(first + oldIndex, first + oldIndex + amount, first + newIndex + amount);
    }
    _dirty = true;
    rearranged();
}

void GXTextureAtlas::moveQuadsFromIndex(uint32_t oldIndex, uint32_t newIndex) {
    if (oldIndex > _totalQuads) return;
    const uint32_t count = _totalQuads - oldIndex;
    if (uint64_t(newIndex) + count > _capacity) return;
    // With nothing in use past oldIndex, newIndex may be the capacity itself: no quad to index.
    if (count > 0) std::memmove(&_quads[newIndex], &_quads[oldIndex], count * kQuadBytes);
    rearranged();
}

void GXTextureAtlas::removeQuadAtIndex(uint32_t index) { removeQuadsAtIndex(index, 1); }

void GXTextureAtlas::removeQuadsAtIndex(uint32_t index, uint32_t amount) {
    if (uint64_t(index) + amount > _totalQuads) return;
    // Closes the gap by shifting the tail down. With 6 in use, removing 2 at index 1 brings quads
    // 3 to 5 to 1 to 3; slots 4 and 5 keep stale data that the lowered count leaves out.
    std::copy(_quads.begin() + index + amount, _quads.begin() + _totalQuads, _quads.begin() + index);
    // Even at the end: a quad appended later takes the index of one removed, which whoever kept
    // that index must not take for its own.
    if (amount > 0) rearranged();
    _totalQuads -= amount;
    _dirty = true;
}

void GXTextureAtlas::fillWithEmptyQuadsFromIndex(uint32_t index, uint32_t amount) {
    // Bounded by the capacity, not by the count in use, so slots beyond the count can be cleared
    // too; the count itself stays.
    if (uint64_t(index) + amount > _capacity) return;
    std::fill(_quads.begin() + index, _quads.begin() + index + amount, gxV3F_C4B_T2F_Quad{});
    rearranged();
}

void GXTextureAtlas::increaseTotalQuadsWith(uint32_t amount) {
    if (uint64_t(_totalQuads) + amount > _capacity) return;
    // Only the count changes: the slots brought into use are drawn with whatever they already
    // hold.
    _totalQuads += amount;
}

bool GXTextureAtlas::resizeCapacity(uint32_t newCapacity) {
    if (newCapacity == _capacity) return true;
    if (newCapacity > kGXTextureAtlasMaxCapacity) return false;
    try {
        _quads.resize(newCapacity);
        _indices.resize(size_t(newCapacity) * 6);
    } catch (const std::bad_alloc&) {
        // The first resize may have succeeded before the second failed, so both arrays are dropped
        // together with the count and capacity to keep them in agreement.
        _quads = {};
        _indices = {};
        _totalQuads = 0;
        _capacity = 0;
        rearranged();
        return false;
    }
    // Cut quads go as removed ones do.
    if (newCapacity < _totalQuads) rearranged();
    _totalQuads = std::min(_totalQuads, newCapacity);
    _capacity = newCapacity;
    setupIndices();
    // Comes after the new capacity and indices are in place, as it uploads from both.
    mapBuffers();
    _dirty = true;
    return true;
}

void GXTextureAtlas::drawNumberOfQuads(uint32_t n, uint32_t start) {
    // A draw past the capacity would read indices GL does not have.
    if (uint64_t(start) + n > _capacity) return;
    glStateBindTexture(_texture ? _texture->name() : 0);

    if (_dirty && _capacity == 0) {
        // No storage to fill: a buffer of no bytes will not map, and would be tried again every draw.
        _dirty = false;
        ++_uploadCount;
    } else if (_dirty) {
        // The upload covers everything in use and everything drawn.
        const uint32_t count = std::max(_totalQuads, start + n);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        const MapBufferFunctions& ext = mapBufferFunctions();
        bool mapped = false;
        if (ext.map) {
            // Orphan the old storage so GL need not wait for draws still reading it.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_capacity * kQuadBytes), nullptr, GL_DYNAMIC_DRAW);
            void* buffer = ext.map(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
            if (buffer) {
                // Only count quads are written; the rest of the orphaned storage is undefined, so
                // count has to reach the last quad drawn.
                std::memcpy(buffer, _quads.data(), count * kQuadBytes);
                // False when the store was lost while mapped.
                mapped = ext.unmap(GL_ARRAY_BUFFER) == GL_TRUE;
            }
        }
        // Also the ordinary path when the driver has no buffer mapping.
        if (!mapped) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_capacity * kQuadBytes), _quads.data(), GL_DYNAMIC_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // A failed map was made up for the plain way, which may have failed as well: the next draw
        // uploads again.
        _dirty = ext.map && !mapped;
        ++_uploadCount;
    }

    glStateBindVertexArray(_VAOname);
    // The last argument is a byte offset into the bound index buffer: start 4 gives 4 * 12 = 48.
    glDrawElements(GL_TRIANGLES, GLsizei(n * 6), GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(size_t(start) * kIndexBytesPerQuad));
    gxAddDraws(1);
    gxCheckGLError("drawNumberOfQuads", __LINE__);
}

void GXTextureAtlas::setBufferMappingForTesting(void* (*map)(unsigned, unsigned), unsigned char (*unmap)(unsigned)) {
    // A lone function counts as none, keeping the pair complete for the draw.
    gStandInMapping = map && unmap ? MapBufferFunctions{map, unmap} : MapBufferFunctions{};
}

std::string GXTextureAtlas::description() const {
    return base::checkedFormat("<%s = %p | totalQuads =  %lu>", "GXTextureAtlas", static_cast<const void*>(this),
                               (unsigned long)_totalQuads);
}
