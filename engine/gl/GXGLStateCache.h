// The engine's record of GL bindings (program, blend pair, textures per unit, vertex array object,
// enabled attribute arrays) so that repeated changes cost nothing. Thread of the current GL context:
// each thread keeps one record for the context current on it, forgotten when that context changes.
#pragma once

#include <cstdint>

// Vertex attribute indices shared by all drawing code, and the state cache's flags for them.
enum : uint32_t {
    kGXVertexAttrib_Position = 0,
    kGXVertexAttrib_Color = 1,
    kGXVertexAttrib_TexCoords = 2,
    kGXVertexAttrib_MAX = 3,
};
enum : uint32_t {
    kGXVertexAttribFlag_None = 0,
    kGXVertexAttribFlag_Position = 1 << 0,
    kGXVertexAttribFlag_Color = 1 << 1,
    kGXVertexAttribFlag_TexCoords = 1 << 2,
    kGXVertexAttribFlag_PosColorTex = 7,
};
inline constexpr uint32_t kGXMaxActiveTexture = 16;

// Forgets the program, blend pair, textures and attribute arrays (the next request of each reaches
// GL) and frees the matrix stacks. The vertex array object stays known.
void glStateInvalidateCache();

void glStateUseProgram(uint32_t program);
// Deletes the program and forgets it if it was the one in use.
void glStateDeleteProgram(uint32_t program);

// (GL_ONE, GL_ZERO) switches blending off; any other pair switches it on with that function.
void glStateBlendFunc(uint32_t sfactor, uint32_t dfactor);
// The same without consulting or updating the record.
void glApplyBlendFunc(uint32_t sfactor, uint32_t dfactor);

// Binds a 2-D texture on unit 0 / on a unit, and leaves that unit active, so that the texture calls that
// follow reach that texture even when it was bound already.
void glStateBindTexture(uint32_t texture);
void glStateBindTextureOnUnit(uint32_t unit, uint32_t texture);
// A draw's program, blend pair and 2-D texture on unit 0, as the three calls above would set them,
// with one look at the record.
void glStateUseProgramBlendAndTexture(uint32_t program, uint32_t sfactor, uint32_t dfactor, uint32_t texture);
// Deletes the texture; every unit that held it is forgotten, as GL unbinds it from all of them.
void glStateDeleteTexture(uint32_t texture);

// Every vertex array object binding, creation and deletion goes through here, so that the record
// never disagrees with GL (client-side arrays fail while an object is bound).
void glStateBindVertexArray(uint32_t vertexArray);
void glStateGenVertexArrays(int32_t count, uint32_t* vertexArrays);
// Deletes them; GL falls back to object 0 when the bound one goes, and so does the record.
void glStateDeleteVertexArrays(int32_t count, const uint32_t* vertexArrays);
// The bound vertex array object as recorded (0 none).
[[nodiscard]] uint32_t glStateBoundVertexArray();

// Unbinds any vertex array object, then enables exactly the attribute arrays named by flags. Callers
// point the arrays afterwards; whoever kept them pointed (below) loses them.
void glStateEnableVertexAttribs(uint32_t flags);

// Client-side attribute arrays that one draw path keeps pointed at its own memory across draws, so
// that a draw needs no pointer calls. True when `owner` (any stable address) pointed them last and
// nothing has pointed them since: its pointers still hold. Otherwise enables exactly flags, records
// owner and answers false, and the caller points the arrays. Either way no vertex array object is
// bound afterwards. glStateEnableVertexAttribs, glStateForgetClientArrays, glStateInvalidateCache and
// a change of context forget the owner.
[[nodiscard]] bool glStateKeepClientArrays(const void* owner, uint32_t flags);
// For code outside the engine that pointed the attribute arrays itself.
void glStateForgetClientArrays();

// Hooks for draw code and projection changes; they do nothing.
inline void glStateEnableServerState(uint32_t) {}
inline void glStateProjectionChanged() {}
