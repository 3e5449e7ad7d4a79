#include "engine/math/MatrixStack.h"

#include <algorithm>

namespace {

constexpr int32_t kInitialCapacity = 30;
constexpr int32_t kGrowth = 50;

// The current stack is gx::detail::gCurrentMatrixStack, null while the stacks are not built.
struct MatrixState {
    mxMat4Stack modelview, projection, texture;
};

// Built before any code runs and never destroyed (as the stacks' users may outlive static
// destruction), so that reaching it costs no guard.
union StateStorage {
    MatrixState state;
    constexpr StateStorage() : state() {}
    ~StateStorage() {}
};
constinit StateStorage gStorage;

[[gnu::always_inline]] inline MatrixState& state() { return gStorage.state; }

[[gnu::always_inline]] inline mxMat4Stack* stackForMode(uint32_t mode) {
    switch (mode) {
        case MX_MODELVIEW: return &state().modelview;
        case MX_PROJECTION: return &state().projection;
        case MX_TEXTURE: return &state().texture;
        default: return nullptr;
    }
}

}  // namespace

void matrixStackInit(mxMat4Stack* stack) {
    stack->stack = std::make_unique<mxMat4[]>(kInitialCapacity);
    stack->capacity = kInitialCapacity;
    stack->itemCount = 0;
    stack->top = nullptr;
}

namespace gx::detail {

void growMatrixStack(mxMat4Stack* stack) {
    const int32_t capacity = stack->capacity + kGrowth;
    auto grown = std::make_unique<mxMat4[]>(capacity);
    std::copy_n(stack->stack.get(), stack->itemCount, grown.get());
    stack->stack = std::move(grown);
    stack->capacity = capacity;
    stack->top = &stack->stack[stack->itemCount - 1];
}

mxMat4Stack* builtMatrixStack() {
    matrixLazyInit();
    return gCurrentMatrixStack;
}

}  // namespace gx::detail

void matrixStackPush(mxMat4Stack* stack, const mxMat4* m) {
    // m may be the top: copied before the room can move.
    mat4Assign(&stack->stack[stack->itemCount], m);
    stack->top = &stack->stack[stack->itemCount];
    if (++stack->itemCount >= stack->capacity) [[unlikely]] gx::detail::growMatrixStack(stack);
}

void matrixStackRelease(mxMat4Stack* stack) {
    stack->stack.reset();
    stack->capacity = 0;
    stack->itemCount = 0;
    stack->top = nullptr;
}

void matrixLazyInit() {
    if (gx::detail::gCurrentMatrixStack) return;
    MatrixState& s = state();
    mxMat4 identity;
    mat4Identity(&identity);
    for (mxMat4Stack* stack : {&s.modelview, &s.projection, &s.texture}) {
        matrixStackInit(stack);
        matrixStackPush(stack, &identity);
    }
    gx::detail::gCurrentMatrixStack = &s.modelview;
}

void matrixMode(uint32_t mode) {
    matrixLazyInit();
    if (mxMat4Stack* stack = stackForMode(mode)) gx::detail::gCurrentMatrixStack = stack;
}

void matrixPush() {
    mxMat4Stack* stack = gx::detail::builtMatrixStack();
    matrixStackPush(stack, stack->top);
}

void matrixLoadIdentity() { mat4Identity(gx::detail::builtMatrixStack()->top); }

void matrixMultiply(const mxMat4* m) {
    mxMat4* top = gx::detail::builtMatrixStack()->top;
    mat4Multiply(top, top, m);
}

void matrixMultiplyAffine(const CGAffineTransform* t, float z) {
    mxMat4* top = gx::detail::builtMatrixStack()->top;
    mat4MultiplyAffine(top, top, t, z);
}

void matrixTranslate(float x, float y, float z) {
    mxMat4Stack* stack = gx::detail::gCurrentMatrixStack;
    if (!stack) return;
    mxMat4 translation;
    mat4Translation(&translation, x, y, z);
    mat4Multiply(stack->top, stack->top, &translation);
}

void matrixGet(uint32_t mode, mxMat4* out) {
    matrixLazyInit();
    if (mxMat4Stack* stack = stackForMode(mode)) mat4Assign(out, stack->top);
}

const mxMat4* matrixTop(uint32_t mode) {
    if (!gx::detail::gCurrentMatrixStack) [[unlikely]] matrixLazyInit();
    const mxMat4Stack* stack = stackForMode(mode);
    return stack ? stack->top : nullptr;
}

void matrixFreeAll() {
    MatrixState& s = state();
    for (mxMat4Stack* stack : {&s.modelview, &s.projection, &s.texture}) matrixStackRelease(stack);
    gx::detail::gCurrentMatrixStack = nullptr;
}
