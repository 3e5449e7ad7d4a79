/*
 * Decides once a run whether a full-window picture goes in front of the next phase, and holds that
 * phase's continuation until the picture is tapped. maybeShowWithContinuation decides and calls
 * show, whose menu item sends its tap to hide, which runs the held continuation. The stored count
 * limits showings across runs, while a flag in memory, shared by all instances, limits them within
 * one. Preloading, showing and hiding all get the file name from pictureFile, so they agree on the
 * texture.
 */
#include "game/scenes/InstructionsPicture.h"

#include <algorithm>

#include "base/value/UserDefaults.h"
#include "engine-extras/menus/GXMenu.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/PositionHelper.h"
#include "game/support/RetinaNames.h"
#include "game/support/UniversalResources.h"
#include "host/DeviceProfile.h"

namespace {

constexpr const char* kShownCountKey = "InstructionsShownCount";

// Memory only: every launch starts without a decision.
bool gShownOnceThisSession = false;

}  // namespace

bool InstructionsPicture::shownOnceThisSession() { return gShownOnceThisSession; }
void InstructionsPicture::resetSessionForTesting() { gShownOnceThisSession = false; }

bool InstructionsPicture::init() {
    if (!ShopGameObject::init()) return false;
    _node = GXNode::node();
    return _node != nullptr;
}

// Tests both limits without changing them: a stored count of 4 still allows a showing, 5 does not.
// Whether the file can be read is found out only in show.
bool InstructionsPicture::wouldShow() {
    return !gShownOnceThisSession &&
           base::UserDefaults::standardUserDefaults()->integerForKey(kShownCountKey) < kMaximumShows;
}

void InstructionsPicture::loadPictureAheadIfShown() {
    if (wouldShow()) loadImageAsyncUniversal(GXTextureCache::sharedTextureCache(), pictureFile());
}

void InstructionsPicture::maybeShowWithContinuation(std::function<void()> continuation) {
    _continuation = nullptr;
    if (gShownOnceThisSession) {
        if (continuation) continuation();
        return;
    }
    const base::Ref<base::UserDefaults> defaults = base::UserDefaults::standardUserDefaults();
    const int64_t shown = defaults->integerForKey(kShownCountKey);
    // The count is tested first, so show builds nothing once the limit is reached. Only a
    // successful show raises the count and holds the continuation.
    if (shown < kMaximumShows && show()) {
        _continuation = std::move(continuation);
        defaults->setInteger(shown + 1, kShownCountKey);
    } else if (continuation) {
        continuation();
    }
    // Set on either branch, so a picture that could not be read is not tried again this run.
    gShownOnceThisSession = true;
}

std::string InstructionsPicture::pictureFile() {
    if (PositionHelper::deviceHasSafeAreaInsets()) return "Info_screen-iPhoneX.png";
    std::string file = "Info_screen.jpg";
    if (host::DeviceProfile::current().idiom == host::UserInterfaceIdiom::Pad) {
        file = gxContentScaleFactor() == 2.0f ? "Info_screen-iPad.png" : "Info_screen-iPad.jpg";
    }
    return getRetinaName(file);
}

bool InstructionsPicture::show() {
    auto normal = GXSprite::spriteWithFile(pictureFile());
    // Without its picture there would be nothing to tap away, and the phase would wait for ever.
    if (!normal) return false;
    auto selected = normal ? GXSprite::spriteWithTexture(normal->texture()) : nullptr;
    auto item = GXMenuItemSprite::itemWithNormalSprite(normal.get(), selected.get(), this,
                                                       gxSelector(&InstructionsPicture::hide));
    const CGSize window = GXDirector::sharedDirector()->winSize();
    const CGSize size = item->contentSize();
    // Covers the whole window.
    if (size.width > 0 && size.height > 0) {
        // The larger ratio leaves no gap but can overhang: 200 by 160 in a 480 by 320 window gives
        // max(2.4, 2.0) = 2.4, so the height becomes 384.
        item->setScale(std::max(window.width / size.width, window.height / size.height));
    }
    _picture = GXMenu::menuWithItems({item.get()});
    _node->addChild(_picture.get());
    return true;
}

void InstructionsPicture::hide(base::Object*) {
    if (_picture) {
        _picture->removeFromParentAndCleanup(true);
        _picture = nullptr;
        // Shown once a run at most: the cache need not keep a whole screen's picture for a showing to come.
        GXTextureCache::sharedTextureCache()->removeTextureForKey(
            GXFileUtils::sharedFileUtils()->standarizePath(pictureFile()));
    }
    if (_continuation) {
        // Moved out and cleared before the call, so a second hide, even from inside the
        // continuation, finds nothing to run.
        std::function<void()> continuation = std::move(_continuation);
        _continuation = nullptr;
        continuation();
    }
}

CGRect InstructionsPicture::tapRect() const {
    const CGSize window = GXDirector::sharedDirector()->winSize();
    return CGRect{{0, 0}, window};
}
