// Test fixture: the real play scene (the party's cast) on the game's generated resources, run by the
// shared director on a headless 480×320 phone window with the manual clock, with fingers, waits,
// phase requests and records of the theme notifications and the console. As in the running game, the
// main run loop takes a turn after every frame and every finger event, so what other threads queue for
// the main thread (textures loaded in the background) calls back meanwhile. Main thread; tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/AUSimpleAudio.h"
#include "audio/engine/AUBufferManager.h"
#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "base/thread/RunLoop.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/LoadsLanded.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/testing/GameStage.h"
#include "game/play/GameplayLayer.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/GameRandom.h"
#include "game/table/ThemeNotifications.h"
#include "host/ManualClock.h"
#include "host/Screenshot.h"

namespace gametesting {

class PartyStage : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        DelayedBlocks::shared().cancelAll();
        AssetManager::resetSharedInstanceForTesting();
        seedGameRandom(7);
        auto* center = base::NotificationCenter::defaultCenter();
        for (const char* name : {kPreviewThemeNotification, kHideThemePreviewNotification, kApplyThemeNotification}) {
            _observers.push_back(center->addObserverForName(name, nullptr, nullptr, [this](base::Notification* n) {
                themeNotes.push_back(n->name() + " " + themeOf(n) + " in " + phaseKey());
            }));
        }
        scene = GameplayLayer::scene();
        layer = dynamic_cast<GameplayLayer*>(scene->children()->objectAtIndex(0));
        ASSERT_NE(layer, nullptr);
        director->runWithScene(scene.get());
    }
    void TearDown() override {
        loadsLanded();  // not into the next test's cache, nor called back there
        for (const auto& observer : _observers) base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
        DelayedBlocks::shared().cancelAll();
        GameStage::TearDown();
        scene = nullptr;
        AssetManager::resetSharedInstanceForTesting();
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
        AUSimpleAudio::end();
    }

    // Frames of 1/60 s for the given seconds (actions take their first step on the frame after they start).
    static void wait(double seconds) { frames(static_cast<int>(seconds * 60 + 0.5)); }
    // count frames, each followed by a turn of the main run loop.
    static void frames(int count) {
        for (int i = 0; i < count; ++i) {
            host::ManualClock::advance();
            turn();
        }
    }
    // One turn of the main run loop that waits for nothing: due timers and the calls queued before it.
    static void turn() { base::RunLoop::main()->runOnce(0); }

    // The key of the current phase ("none" before the first).
    [[nodiscard]] std::string phaseKey() const {
        if (!layer) return "none";
        for (const char* key : {kChooseCakePhase, kChoosePlatesPhase, kChoosePackagePhase, kBlowCandlesPhase,
                                kServeCakePhase, kWashingPhase, kWaitingForRestartPhase, kReturnHomePhase}) {
            if (layer->currentPhase() && layer->currentPhase() == layer->phaseNamed(key)) return key;
        }
        return "none";
    }
    // Requests the phase as the game does; the theme is chosen first for phases past the cake.
    void enter(const char* key, const std::string& theme = "Dragon") {
        AssetManager::sharedInstance()->setCurrentTheme(theme);
        postSwitchToNewPhase(layer->phaseNamed(key));
    }
    template <class T>
    [[nodiscard]] T* object(const char* key) const {
        return dynamic_cast<T*>(layer->objectNamed(key));
    }

    // Turns of the main run loop until every texture load asked for so far has called back.
    static void loadsLanded(base::testing::Where where = {}) {
        EXPECT_TRUE(gxtest::loadsLanded(where)) << "texture loads still under way";
    }

    // Finger events as GameStage's, each followed by a turn of the main run loop.
    base::Ref<host::Touch> down(int64_t finger, CGPoint p) { return turnAfter(GameStage::down(finger, p)); }
    base::Ref<host::Touch> move(int64_t finger, CGPoint p) { return turnAfter(GameStage::move(finger, p)); }
    base::Ref<host::Touch> up(int64_t finger, CGPoint p) { return turnAfter(GameStage::up(finger, p)); }
    base::Ref<host::Touch> cancel(int64_t finger) { return turnAfter(GameStage::cancel(finger)); }

    // One finger from a to b in steps, released at b.
    void drag(CGPoint a, CGPoint b, int steps = 4) {
        down(1, a);
        for (int i = 1; i <= steps; ++i) {
            move(1, CGPoint{a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps});
        }
        up(1, b);
    }
    void tapAt(CGPoint p) {
        down(1, p);
        up(1, p);
    }

    // The effect was asked for since the audio engine started (its sound is loaded).
    [[nodiscard]] static bool played(const std::string& effect) {
        return AUSimpleAudio::sharedEngine()->bufferManager()->bufferForFile(effect, false) >= 0;
    }
    // Console lines of the phases ("-[…]").
    [[nodiscard]] std::vector<std::string> phaseLines() const {
        std::vector<std::string> lines;
        for (const std::string& m : console.messages()) {
            if (m.starts_with("-[")) lines.push_back(m);
        }
        return lines;
    }

    // Draws the scene now and writes it to <build>/screenshots/<name> for people to look at; the frame written, null
    // when it cannot be read.
    base::Ref<host::Image> screenshot(const std::string& name) {
        director->drawScene();
        std::filesystem::create_directories(GAME_SCREENSHOTS_DIR);
        base::Ref<host::Image> frame = host::Screenshot::imageOfSurface(*view->surface());
        std::string error = "cannot read the surface's pixels";
        const std::string path = std::string(GAME_SCREENSHOTS_DIR) + "/" + name;
        EXPECT_TRUE(frame && host::Screenshot::writePNG(*frame, path, &error)) << error;
        return frame;
    }

    base::LogCapture console;
    base::Ref<GXScene> scene;
    GameplayLayer* layer = nullptr;  // the scene's
    // "<notification> <theme> in <phase key>", in order.
    std::vector<std::string> themeNotes;

private:
    static base::Ref<host::Touch> turnAfter(base::Ref<host::Touch> touch) {
        turn();
        return touch;
    }

    std::vector<base::Ref<base::NotificationObserver>> _observers;
};

}  // namespace gametesting
