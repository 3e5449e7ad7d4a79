#include "game/play/phases/WaitingForRestart.h"

#include "game/objects/VDGameDataManager.h"
#include "game/play/GameplayLayer.h"
#include "game/play/phases/ChooseCake.h"
#include "game/scenes/MainMenuLayer.h"
#include "game/scenes/RestartWidget.h"
#include "game/table/Table.h"
#include "host/Application.h"

void WaitingForRestart::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // The device may dim and lock again until the next round starts.
    if (host::Application* app = host::Application::sharedApplication()) app->setIdleTimerDisabled(false);
    VDGameDataManager* game = this->game();
    if (!game) return;
    if (auto* widget = dynamic_cast<RestartWidget*>(game->objectNamed("restartWidget"))) {
        widget->showWithHomePhase(game->phaseNamed(kReturnHomePhase), game->phaseNamed(kChooseCakePhase));
    }
    // While the panel waits, what either button leads to loads: the next round's start and the start
    // screen. The way not taken drops it: home drops what no one holds, a new round the start screen's.
    ChooseCake::loadPicturesAhead();
    MainMenuLayer::loadPicturesAhead();
}

void WaitingForRestart::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    VDGameDataManager* game = this->game();
    if (!game) return;
    if (auto* table = dynamic_cast<Table*>(game->objectNamed("table"))) table->hide();
    if (auto* widget = dynamic_cast<RestartWidget*>(game->objectNamed("restartWidget"))) widget->hide();
    if (next != game->phaseNamed(kReturnHomePhase)) MainMenuLayer::removePictures();
}
