#include "game/play/phases/BlowCandles.h"

#include "audio/AUSimpleAudio.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/faders/AUFloatInterpolator.h"
#include "audio/faders/AUXPropertyModifierAction.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/PropertyTrigger.h"
#include "game/objects/VDGameDataManager.h"
#include "game/party/Candles.h"
#include "game/party/PhaseDelay.h"
#include "game/play/GameplayLayer.h"
#include "game/scenes/InstructionsPicture.h"

void BlowCandles::loadPicturesAhead() {
    Lights::loadSheetAhead();
    Candles::loadSheetsAhead();
    InstructionsPicture::loadPictureAheadIfShown();
}

void BlowCandles::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    _active = true;
    VDGameDataManager* game = this->game();
    auto* pictures = game ? dynamic_cast<InstructionsPicture*>(game->objectNamed("instrPicture")) : nullptr;
    const base::Weak<VDGamePhase> weak(this);
    auto go = [weak] {
        // The picture may run this at once, while entering, when the phase is not yet current.
        const auto phase = weak.lock();
        VDGameDataManager* game = phase ? phase->game() : nullptr;
        if (!game || !static_cast<BlowCandles*>(phase.get())->_active) return;
        auto* candles = dynamic_cast<Candles*>(game->objectNamed("candles"));
        if (!candles) return;
        if (auto* lights = dynamic_cast<Lights*>(game->objectNamed("lights"))) lights->turnDown();
        candles->show();
        // The song waits 2 s, and only for as long as the candles still burn: blown out before that,
        // it never starts (a late start would loop through the serving).
        performPhaseBlockAfterDelay(
            phase.get(),
            [weak](VDGameDataManager*) {
                if (auto phase = weak.lock()) static_cast<BlowCandles*>(phase.get())->playBirthdaySong();
            },
            kSongDelaySeconds);
        game->passTouchEventsTo(candles);
        if (auto* trigger = dynamic_cast<PropertyTrigger*>(game->objectNamed("trigger"))) {
            std::vector<base::Ref<base::Object>> items(candles->items().begin(), candles->items().end());
            trigger->watchObjects(std::move(items), "lit", false, game->phaseNamed(kServeCakePhase));
        }
        AUSimpleAudio::sharedEngine()->preloadEffect("applause.caf");
        // No candle stands on the cake (the theme lists no places for them, or their pictures are
        // missing): the trigger watches nothing and never fires, so the serving follows at once.
        if (candles->items().empty()) postSwitchToNewPhase(game->phaseNamed(kServeCakePhase));
    };
    if (pictures) {
        pictures->maybeShowWithContinuation(go);
    } else {
        go();
    }
}

void BlowCandles::playBirthdaySong() {
    AUSimpleAudio* audio = AUSimpleAudio::sharedEngine();
    audio->setBackgroundMusicVolume(1.0f);
    audio->playBackgroundMusic(kSong, true);
}

void BlowCandles::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    _active = false;
    AUXPropertyModifierAction::fadeBackgroundMusic(0.5f, 0.0f, AUFloatInterpolator::kIT_Linear, true);
    AUSimpleAudio::sharedEngine()->playEffect("applause.caf");
    VDGameDataManager* game = this->game();
    if (!game) return;
    if (auto* pictures = dynamic_cast<InstructionsPicture*>(game->objectNamed("instrPicture")); pictures && pictures->picture()) {
        pictures->hide();
    }
    if (auto* candles = dynamic_cast<Candles*>(game->objectNamed("candles"))) {
        for (const auto& candle : candles->items()) candle->tap()->disallowTaps();
        candles->hide();
    }
    if (auto* lights = dynamic_cast<Lights*>(game->objectNamed("lights"))) lights->turnUp();
    game->stopPassingTouchEvents();
}
