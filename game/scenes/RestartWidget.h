// The end of a round: a panel that slides in from the left edge over a dimmed table with a home
// button and a play-again button, each requesting its phase once. Main thread only. The game object
// "restartWidget", owned by the gameplay layer; it holds the two phases it offers until it hides.
#pragma once

#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "game/objects/ShopGameObject.h"
#include "game/play/VDGamePhase.h"

class RestartWidget : public ShopGameObject {
public:
    static constexpr int32_t kPanelTag = 42379;
    static constexpr int32_t kDimmingTag = 42380;

    [[nodiscard]] static base::Ref<RestartWidget> object() { return create<RestartWidget>(); }
    // Asks the texture loader for the panel's sheet texture, which showing the panel then finds cached
    // (the clean-up drops it as before).
    static void loadSheetAhead();
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }

    // Loads the panel's sheet and puts the panel, with its two buttons, just off the left edge.
    void initMenu();
    // Dims the table and, after 1 s, slides the panel in (overshooting to 0, resting at -30; on a notched
    // screen to the safe area's edge and 30 behind it).
    void showWithHomePhase(VDGamePhase* homePhase, VDGamePhase* restartPhase);
    // Undims and slides the panel out, then lets go of the panel and (unless shown again meanwhile) the sheet.
    void hide();
    void goToHomeScreen(base::Object* sender);
    void playAgain(base::Object* sender);
    // Requests the phase ("SwitchToNewPhase").
    void transitionToPhase(VDGamePhase* phase);
    // Forgets the phases, unloads the sheet and the button sound.
    void cleanup();

    [[nodiscard]] VDGamePhase* homePhase() const { return _homePhase.get(); }
    [[nodiscard]] VDGamePhase* restartPhase() const { return _restartPhase.get(); }

private:
    // Disables the buttons beside sender and plays the press.
    static void pressed(base::Object* sender);

    base::Ref<GXNode> _node;
    base::Ref<VDGamePhase> _homePhase;
    base::Ref<VDGamePhase> _restartPhase;
};
