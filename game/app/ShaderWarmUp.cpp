#include "game/app/ShaderWarmUp.h"

#include <GLES2/gl2.h>

#include <utility>

#include "engine-extras/render/GXRenderTexture.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/textures/GXSprite.h"
#include "engine/timing/GXScheduler.h"
#include "game/scenes/MainMenuLayer.h"
#include "host/GLContext.h"
#include "host/GLSurface.h"

namespace {

// The intro's first frames compile its own drawing; the warm-up waits until they are past.
constexpr int kFramesBeforeStart = 10;

base::Ref<ShaderWarmUp>& current() {
    static auto& warmUp = *new base::Ref<ShaderWarmUp>;
    return warmUp;
}

bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// The format of the window's buffer, which the driver compiles for when drawing into the window.
gxPixelFormat windowFormat() {
    const GXGLView* view = GXDirector::sharedDirector()->view();
    const host::GLSurface* surface = view ? view->surface() : nullptr;
    if (!surface) return kGXPixelFormatRGB565;
    const host::GLSurfaceBits& bits = surface->bits();
    if (bits.red == 5 && bits.green == 6 && bits.blue == 5) return kGXPixelFormatRGB565;
    return bits.alpha > 0 ? kGXPixelFormatRGBA8888 : kGXPixelFormatRGB888;
}

// The drivers key sampling on whether each side of a texture is a power of two: the stand-in for the
// cross-fade's window-sized render textures is as the window is, in a few pixels.
base::Ref<GXRenderTexture> likeTheWindowsRenderTextures() {
    const CGSize window = GXDirector::sharedDirector()->winSizeInPixels();
    const bool npot = GXConfiguration::sharedConfiguration()->supportsNPOT();
    const int width = npot && !isPowerOfTwo(int(window.width)) ? 3 : 1;
    const int height = npot && !isPowerOfTwo(int(window.height)) ? 3 : 1;
    return GXRenderTexture::renderTextureWithWidth(width, height);
}

void drawInto(GXRenderTexture* target, GXNode* node) {
    if (!target || !node) return;
    target->begin();
    node->visit();
    target->end();
}

}  // namespace

void ShaderWarmUp::start() {
    if (current()) return;
    auto warmUp = base::make<ShaderWarmUp>();
    warmUp->_framesBeforeStart = kFramesBeforeStart;
    current() = warmUp;
    GXDirector::sharedDirector()->scheduler()->scheduleUpdateForTarget(warmUp.get(), 0, false);
}

bool ShaderWarmUp::isRunning() { return current() != nullptr; }

void ShaderWarmUp::finish() {
    base::Ref<ShaderWarmUp> warmUp = std::exchange(current(), nullptr);
    if (!warmUp) return;
    GXDirector* director = GXDirector::sharedDirector();
    director->scheduler()->unscheduleUpdateForTarget(warmUp.get());
    // Outside a frame the director's context may not be the current one.
    if (director->view() && director->view()->context()->makeCurrent()) {
        while (warmUp->drawNext(true)) {
        }
    }
    warmUp->_steps.clear();  // the targets go with them
}

void ShaderWarmUp::update(float) {
    if (_framesBeforeStart > 0) {
        --_framesBeforeStart;
        return;
    }
    if (!drawNext(false)) finish();
}

bool ShaderWarmUp::drawNext(bool evenWithoutPictures) {
    if (!_made) {
        _steps = steps();
        _made = true;
    }
    if (_next >= _steps.size()) return false;
    if (_steps[_next](evenWithoutPictures)) ++_next;
    return _next < _steps.size();
}

std::vector<ShaderWarmUp::Step> ShaderWarmUp::steps() {
    // Render textures as the cross-fade makes them (colour only) and one of the window's format.
    base::Ref<GXRenderTexture> renderTarget = GXRenderTexture::renderTextureWithWidth(1, 1);
    base::Ref<GXRenderTexture> windowTarget = GXRenderTexture::renderTextureWithWidth(1, 1, windowFormat());
    base::Ref<GXRenderTexture> fading = likeTheWindowsRenderTextures();
    if (!renderTarget || !windowTarget || !fading) return {};

    // The start screen's pictures with their own blend function, into target; without them the step
    // waits unless told not to.
    auto pictures = [](base::Ref<GXRenderTexture> target) -> Step {
        return [target](bool evenWithoutPictures) {
            const std::vector<base::Ref<GXTexture2D>> textures = MainMenuLayer::picturesInCache();
            if (textures.size() < 2 && !evenWithoutPictures) return false;
            for (const base::Ref<GXTexture2D>& texture : textures) {
                drawInto(target.get(), GXSprite::spriteWithTexture(texture.get()).get());
            }
            return true;
        };
    };
    // The cross-fade's render textures as drawn into the window: the incoming one added, the outgoing one
    // blended over it.
    auto fadingWith = [windowTarget, fading](gxBlendFunc blend) -> Step {
        return [windowTarget, fading, blend](bool) {
            fading->sprite()->setBlendFunc(blend);
            drawInto(windowTarget.get(), fading->sprite());
            return true;
        };
    };
    return {
        // The intro's white layer, drawn into the cross-fade's snapshot of it.
        [renderTarget](bool) {
            drawInto(renderTarget.get(), GXLayerColor::layerWithColor(gxColor4B{255, 255, 255, 255}).get());
            return true;
        },
        fadingWith({GL_ONE, GL_ONE}),
        fadingWith({GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}),
        pictures(renderTarget),
        pictures(windowTarget),
    };
}
