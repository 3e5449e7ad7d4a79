// A whole party as a child plays it, on the real play scene: cake, plates, gift, candles, serving with
// juice, washing up by carrying and tilting, the end of the round, and a second round.
#include <gtest/gtest.h>

#include "engine/textures/GXTextureCache.h"
#include "game/party/CakeChoice.h"
#include "game/party/CakePieces.h"
#include "game/party/Candles.h"
#include "game/party/Drinks.h"
#include "game/party/Gifts.h"
#include "game/party/Plates.h"
#include "game/party/Washing.h"
#include "game/party/testing/PartyStage.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/scenes/RestartWidget.h"
#include "host/Accelerometer.h"
#include "host/testing/GoldenPicture.h"

namespace {

// Each step below plays its phases to the end and checks the phase that follows, so the steps only
// work in the order the test calls them, each starting where the one before stopped.
class PartyPlayThroughTest : public gametesting::PartyStage {
protected:
    // Shows the frame to people and, on the first round, holds it against its golden picture.
    void picture(const std::string& name) {
        const base::Ref<host::Image> frame = screenshot(name + (round == 1 ? ".png" : "-again.png"));
        // The second round is played with another cake theme, so its frames are only saved, under
        // their own names, and not compared.
        if (round != 1) return;
        ASSERT_TRUE(frame) << name;
        const long off = hosttest::goldenPixelsDiffering(frame->pixels(), 480, 320,
                                                         std::string(PARTY_TESTDATA) + "/" + name + ".png");
        EXPECT_GE(off, 0) << name;
        // One hundredth of the frame: 480 * 320 / 100 is 1536, so up to 1535 differing pixels
        // pass. A negative result already fails the check above.
        EXPECT_LT(off, 480 * 320 / 100) << name;  // a few pixels of rounding
    }
    // Chooses the screenshot's name and whether it is compared; the test sets it to 2 before the
    // replay.
    int round = 1;

    static CGPoint centre(CGRect r) { return {CGRectGetMidX(r), CGRectGetMidY(r)}; }
    static CGPoint platePlace(size_t k) {
        return CGPointFromString(AssetManager::sharedInstance()->platePositions()[k].stringValue());
    }

    // The theme must be a key of the tray's cakes, as at() throws for an unknown one. Every drag
    // ends at a position the asset manager gives, and the third plate must be the one that ends
    // the plates phase.
    void chooseCakePlatesAndGift(const char* theme) {
        wait(1.8);
        drag(object<CakeTray>("cakeTray")->cakes().at(theme)->position(), AssetManager::sharedInstance()->cakePosition());
        ASSERT_EQ(phaseKey(), "choosePlates");
        wait(1.1);
        auto* stacks = object<PlatesTray>("platesTray");
        for (size_t k = 0; k < 3; ++k) drag(stacks->stacks().at(k)->position(), platePlace(k));
        ASSERT_EQ(phaseKey(), "choosePackage");
        wait(1.1);
        drag(object<GiftsTray>("giftsTray")->gifts().at(0)->position(), AssetManager::sharedInstance()->giftPosition());
        ASSERT_EQ(phaseKey(), "blowCandles");
    }

    void blowOutTheCandles() {
        if (auto* shown = object<InstructionsPicture>("instrPicture"); shown && shown->picture()) tapAt({240, 160});
        auto* candles = object<Candles>("candles");
        // Half a second for each candle and a little over: four candles would make 2.3 s.
        wait(0.5 * static_cast<double>(candles->items().size()) + 0.3);
        picture("party-candles");
        // A copy, so the loop does not depend on the list the candles object holds while the taps
        // put them out and the last one ends the phase.
        const auto items = candles->items();
        for (const auto& candle : items) tapAt(centre(candle->tapRect()));
        EXPECT_FALSE(items.empty());
        ASSERT_EQ(phaseKey(), "serveCake");
    }

    void serveDrinkAndEat() {
        wait(2.8);
        auto* table = object<TableItems>("tableItems");
        wait(0.6);
        // Juice into the first glass, then three sips.
        Glass* glass = table->glasses().at(0).get();
        const CGPoint jugAt = table->jugs().at(1)->position();
        down(1, jugAt);
        move(1, centre(glass->hoverTarget()->hoverFrame()));
        // The jug pours for as long as the finger holds it over the glass, so the finger stays
        // down through this wait and lifts only afterwards. The level is checked once it is up.
        wait(2.2);
        up(1, centre(glass->hoverTarget()->hoverFrame()));
        EXPECT_EQ(glass->level(), Glass::kFullLevel);
        picture("party-serving");
        for (int sip = 0; sip < 3; ++sip) tapAt(glass->node()->position());
        EXPECT_EQ(glass->level(), 0);

        auto* cake = object<CakeInPieces>("cakeInPieces");
        auto* places = object<Pieces>("pieces");
        // Copied because the last bite ends the phase and empties the cake's own list.
        const auto pieces = cake->items();
        ASSERT_EQ(pieces.size(), 9u);
        for (size_t i = 0; i < pieces.size(); ++i) {
            // Nine pieces go round three places: pieces 0, 3 and 6 to the first, 1, 4 and 7 to the
            // second. Each piece is eaten up before the next is dragged, because a place takes no
            // other piece while one is being eaten there.
            PieceSpot* place = places->items().at(i % 3).get();
            drag(pieces[i]->position(), centre(place->dropTarget()->dropFrame()));
            for (int bite = 0; bite < 5; ++bite) tapAt(centre(place->tapRect()));
        }
        ASSERT_EQ(phaseKey(), "washing");
    }

    void washUp() {
        wait(0.6);
        auto* tray = object<WashingTray>("washingTray");
        ASSERT_EQ(tray->dirtyObjects().size(), 7u);
        picture("party-washing");
        // The cake plate by hand, the rest by tilting towards the tub at 25 readings a second.
        drag(tray->dirtyObjects().at(0)->position(), {240, 20});
        // The count falls as dishes go under and is zero when none is left to wash. The limit of
        // 300 readings, 12 s of play, keeps a dish that never arrives from hanging the test; the
        // assertion after the loop then reports it.
        for (int i = 0; i < 300 && tray->drownedCount() > 0; ++i) {
            host::Accelerometer::sharedAccelerometer()->simulate({0, -1, 0, 0});
            wait(0.04);
        }
        ASSERT_EQ(tray->drownedCount(), 0);
        wait(1.6);
        ASSERT_EQ(phaseKey(), "waitingForRestart");
        EXPECT_TRUE(played("applause.caf"));
    }
};

// Plays two rounds in one scene to show that a replay leaves nothing behind: the texture count
// must be the same at the end of both, and the phases must be entered in the same order twice.
TEST_F(PartyPlayThroughTest, AWholePartyAndTheNextRound) {
    ASSERT_EQ(phaseKey(), "chooseCake");
    chooseCakePlatesAndGift("Dragon");
    blowOutTheCandles();
    serveDrinkAndEat();
    washUp();
    wait(2.0);
    screenshot("party-end.png");
    // What the first round left loaded (with what the panel loads ahead): the second, of another theme,
    // must end with no more.
    loadsLanded();
    const size_t texturesAfterOne = GXTextureCache::sharedTextureCache()->count();
    // Set before the replay, so that no picture of the second round overwrites or is compared as
    // one of the first.
    round = 2;
    object<RestartWidget>("restartWidget")->playAgain(nullptr);
    ASSERT_EQ(phaseKey(), "chooseCake");
    chooseCakePlatesAndGift("Panda");
    blowOutTheCandles();
    serveDrinkAndEat();
    washUp();
    wait(2.0);
    // Waited for as before the first count, so that both counts are taken at the same point of a
    // round.
    loadsLanded();
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->count(), texturesAfterOne);
    const std::vector<std::string> enters = [this] {
        std::vector<std::string> out;
        for (const std::string& line : phaseLines()) {
            if (line.ends_with("phaseWillEnterFromPhase:]")) out.push_back(line);
        }
        return out;
    }();
    // This local hides the member of the same name; from here on it means the seven phases of one
    // round.
    const std::vector<std::string> round{"-[ChooseCake phaseWillEnterFromPhase:]", "-[ChoosePlates phaseWillEnterFromPhase:]",
                                         "-[ChoosePackage phaseWillEnterFromPhase:]", "-[BlowCandles phaseWillEnterFromPhase:]",
                                         "-[ServeAndEatCake phaseWillEnterFromPhase:]", "-[WashingUp phaseWillEnterFromPhase:]",
                                         "-[WaitingForRestart phaseWillEnterFromPhase:]"};
    std::vector<std::string> two = round;
    two.insert(two.end(), round.begin(), round.end());
    // Fourteen entries in exact order, so a phase skipped, repeated or entered early fails. The
    // first cake phase was entered before the test body began, and its line is expected here too.
    EXPECT_EQ(enters, two);
}

}  // namespace
