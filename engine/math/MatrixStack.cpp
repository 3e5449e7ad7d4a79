#include "engine/math/MatrixStack.h"

#include <algorithm>

namespace {

constexpr int32_t kInitialCapacity = 30;
constexpr int32_t kGrowth = 50;

struct MatrixState {
    mxMat4Stack modelview, projection, texture;
    mxMat4Stack* current = nullptr;
    bool initialised = false;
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

namespace {

// fill writes the slot above the top, which then becomes the top; the room grows by kGrowth when
// that filled the last slot. fill may read the old top: it has not moved yet.
template <class Fill>
void pushWith(mxMat4Stack* stack, Fill&& fill) {
    mxMat4* slot = &stack->stack[stack->itemCount];
    fill(slot);
    stack->top = slot;
    ++stack->itemCount;
    if (stack->itemCount >= stack->capacity) {
        const int32_t capacity = stack->capacity + kGrowth;
        auto grown = std::make_unique<mxMat4[]>(capacity);
        std::copy_n(stack->stack.get(), stack->itemCount, grown.get());
        stack->stack = std::move(grown);
        stack->capacity = capacity;
        stack->top = &stack->stack[stack->itemCount - 1];
    }
}

}  // namespace

void matrixStackPush(mxMat4Stack* stack, const mxMat4* m) {
    pushWith(stack, [m](mxMat4* slot) { mat4Assign(slot, m); });
}

void matrixStackPop(mxMat4Stack* stack) {
    // Popping the last entry would leave no top for the next push or multiply.
    if (stack->itemCount < 2) return;
    --stack->itemCount;
    stack->top = &stack->stack[stack->itemCount - 1];
}

void matrixStackRelease(mxMat4Stack* stack) {
    stack->stack.reset();
    stack->capacity = 0;
    stack->itemCount = 0;
    stack->top = nullptr;
}

void matrixLazyInit() {
    MatrixState& s = state();
    if (s.initialised) return;
    mxMat4 identity;
    mat4Identity(&identity);
    for (mxMat4Stack* stack : {&s.modelview, &s.projection, &s.texture}) {
        matrixStackInit(stack);
        matrixStackPush(stack, &identity);
    }
    s.current = &s.modelview;
    s.initialised = true;
}

void matrixMode(uint32_t mode) {
    matrixLazyInit();
    if (mxMat4Stack* stack = stackForMode(mode)) state().current = stack;
}

void matrixPush() {
    matrixLazyInit();
    mxMat4Stack* current = state().current;
    matrixStackPush(current, current->top);
}

void matrixPushAffine(const CGAffineTransform* t, float z) {
    MatrixState& s = state();
    if (!s.initialised) [[unlikely]] matrixLazyInit();
    mxMat4Stack* current = s.current;
    const mxMat4* below = current->top;
    pushWith(current, [below, t, z](mxMat4* slot) { mat4MultiplyAffine(slot, below, t, z); });
}

void matrixPop() {
    if (mxMat4Stack* current = state().current) matrixStackPop(current);
}

void matrixLoadIdentity() {
    matrixLazyInit();
    mat4Identity(state().current->top);
}

void matrixMultiply(const mxMat4* m) {
    matrixLazyInit();
    mxMat4* top = state().current->top;
    mat4Multiply(top, top, m);
}

void matrixMultiplyAffine(const CGAffineTransform* t, float z) {
    matrixLazyInit();
    mxMat4* top = state().current->top;
    mat4MultiplyAffine(top, top, t, z);
}

void matrixTranslate(float x, float y, float z) {
    mxMat4Stack* current = state().current;
    if (!current) return;
    mxMat4 translation;
    mat4Translation(&translation, x, y, z);
    mat4Multiply(current->top, current->top, &translation);
}

void matrixGet(uint32_t mode, mxMat4* out) {
    matrixLazyInit();
    if (mxMat4Stack* stack = stackForMode(mode)) mat4Assign(out, stack->top);
}

const mxMat4* matrixTop(uint32_t mode) {
    if (!state().initialised) [[unlikely]] matrixLazyInit();
    const mxMat4Stack* stack = stackForMode(mode);
    return stack ? stack->top : nullptr;
}

void matrixFreeAll() {
    MatrixState& s = state();
    for (mxMat4Stack* stack : {&s.modelview, &s.projection, &s.texture}) matrixStackRelease(stack);
    s.current = nullptr;
    s.initialised = false;
}
