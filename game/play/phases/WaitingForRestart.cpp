#include "game/play/phases/WaitingForRestart.h"

#include "game/objects/VDGameDataManager.h"
#include "game/play/GameplayLayer.h"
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
}

void WaitingForRestart::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    VDGameDataManager* game = this->game();
    if (!game) return;
    if (auto* table = dynamic_cast<Table*>(game->objectNamed("table"))) table->hide();
    if (auto* widget = dynamic_cast<RestartWidget*>(game->objectNamed("restartWidget"))) widget->hide();
}
