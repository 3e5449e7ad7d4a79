#include "game/party/CakePieces.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/fs/Bundle.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "game/party/CakeSpot.h"
#include "game/party/Drinks.h"
#include "game/party/Plates.h"
#include "game/party/Washing.h"
#include "game/party/testing/PartyStage.h"
#include "game/play/phases/ServeAndEatCake.h"
#include "game/support/RetinaNames.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

class ServingTest : public gametesting::PartyStage {
protected:
    // Serving at once, as when entered from anywhere but the candles.
    void serveNow() {
        enter(kChoosePlatesPhase);
        wait(1.1);
        enter(kServeCakePhase);
        wait(0.6);
    }
    CakeInPieces* cake() const { return object<CakeInPieces>("cakeInPieces"); }
    Pieces* places() const { return object<Pieces>("pieces"); }
    CakePiece* piece(size_t i) const { return cake()->items().at(i).get(); }
    PieceSpot* place(size_t k) const { return places()->items().at(k).get(); }
    static CGPoint centre(CGRect r) { return {CGRectGetMidX(r), CGRectGetMidY(r)}; }
    void serve(size_t i, size_t k) { drag(piece(i)->position(), centre(place(k)->dropTarget()->dropFrame())); }
    void eat(size_t k) {
        for (int bite = 0; bite < 5; ++bite) tapAt(centre(place(k)->tapRect()));
    }
    // The texture loader's call backs until everything asked for ahead has come.
    bool picturesLoadedAhead() {
        return base::testing::turnUntil([this] { return cake()->picturesLoadedAhead(); });
    }
    // The cached texture of each picture of the theme's pieces (null where none is cached).
    static std::vector<GXTexture2D*> cachedPiecePictures() {
        std::vector<GXTexture2D*> cached;
        const base::Value entries = AssetManager::sharedInstance()->cakePieces();
        for (size_t i = 0; i < entries.size(); ++i) {
            for (size_t s = 0; s < entries[i]["states"].size(); ++s) {
                const std::string key =
                    GXFileUtils::sharedFileUtils()->standarizePath(getRetinaName(entries[i]["states"][s].stringValue()));
                cached.push_back(GXTextureCache::sharedTextureCache()->textureForKey(key).get());
            }
        }
        return cached;
    }
    size_t linesOf(const std::string& line) const {
        const auto lines = phaseLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(ServingTest, AfterTheCandlesServingWaitsForThemAndElseStartsAtOnce) {
    enter(kChoosePackagePhase);
    enter(kBlowCandlesPhase);
    enter(kServeCakePhase);
    wait(2.6);
    EXPECT_TRUE(cake()->items().empty());
    wait(0.2);
    EXPECT_EQ(cake()->items().size(), 9u);

    enter(kChoosePlatesPhase);
    EXPECT_TRUE(cake()->items().empty());
    enter(kServeCakePhase);
    ASSERT_EQ(cake()->items().size(), 9u);
    EXPECT_EQ(cake()->piecesCount(), 9);
    EXPECT_EQ(places()->items().size(), 3u);
    EXPECT_EQ(layer->objectNamed("cakePiece9"), piece(8));
    EXPECT_EQ(layer->objectNamed("pieceSpotObject3"), place(2));
    auto* table = object<TableItems>("tableItems");
    EXPECT_EQ(table->glasses().size(), 3u);
    EXPECT_EQ(table->jugs().size(), 2u);
    EXPECT_FALSE(object<Plates>("plates")->darirPoppers().empty());
}

TEST_F(ServingTest, PiecesGoOntoFreePlacesAndFiveBitesEatEachTheNinthAsksForTheWashingUpOnce) {
    serveNow();
    ASSERT_EQ(cake()->items().size(), 9u);
    // An empty place cannot be tapped.
    EXPECT_EQ(place(0)->tapRect().size.width, 0);

    serve(0, 0);
    EXPECT_TRUE(played("cake_on_plate_1.caf") || played("cake_on_plate_2.caf") || played("cake_on_plate_3.caf") ||
                played("cake_on_plate_4.caf"));
    EXPECT_TRUE(place(0)->dropTarget()->disabled());
    EXPECT_TRUE(piece(0)->dragging()->disabled());
    screenshot("serving-first-piece.png");

    // A taken place refuses a second piece, which glides home at its own level.
    GXSprite* second = piece(1)->draggingItem()->bigSprite();
    serve(1, 0);
    wait(0.25);
    EXPECT_NEAR(second->position().x, piece(1)->position().x, 0.01);
    EXPECT_NEAR(second->position().y, piece(1)->position().y, 0.01);
    EXPECT_EQ(piece(1)->node()->zOrder(), piece(1)->draggingItem()->homeZ());
    EXPECT_FALSE(piece(1)->dragging()->disabled());

    // Five bites with the place's sounds in order; the last frees the place.
    for (int bite = 1; bite <= 5; ++bite) {
        tapAt(centre(place(0)->tapRect()));
        EXPECT_TRUE(played("bites1_0" + std::to_string(bite) + ".caf")) << bite;
        EXPECT_EQ(place(0)->currentStateIdx(), bite == 5 ? 0 : bite);
    }
    EXPECT_FALSE(place(0)->dropTarget()->disabled());
    EXPECT_TRUE(place(0)->tap()->disabled());
    EXPECT_EQ(cake()->piecesCount(), 8);

    for (size_t i = 1; i < 9; ++i) {
        const size_t k = i % 3;
        serve(i, k);
        eat(k);
        EXPECT_EQ(phaseKey(), i < 8 ? "serveCake" : "washing") << i;
    }
    EXPECT_EQ(linesOf("-[WashingUp phaseWillEnterFromPhase:]"), 1u);
    EXPECT_TRUE(cake()->items().empty());
    EXPECT_EQ(layer->objectNamed("cakePiece1"), nullptr);
    EXPECT_EQ(layer->objectNamed("pieceSpotObject1"), nullptr);
}

TEST_F(ServingTest, APieceWhosePictureForABiteIsMissingIsStillEatenOnItsPlace) {
    // The generated set without the third picture of the first piece: after two bites the piece shows
    // nothing there, and the next bites must still find it, or the serving could never end.
    gametesting::ResourceFolder resources;
    resources.linkFilesOf(base::Bundle::mainBundle()->bundlePath(),
                          [](const std::string& name) { return name.starts_with("Dragon/Pieces/Cake_piece1_3"); });
    serveNow();
    serve(0, 0);
    wait(0.2);
    const CGPoint plate = centre(place(0)->dropTarget()->dropFrame());
    for (int bite = 0; bite < 5; ++bite) tapAt(plate);
    EXPECT_FALSE(place(0)->dropTarget()->disabled()) << "eaten: the place takes the next piece";
    EXPECT_EQ(cake()->piecesCount(), 8);
}

// A theme whose pieces' pictures are all missing shows no piece: with nothing to serve or eat, the washing up
// follows at once, served straight away or after the candles' pause.
TEST_F(ServingTest, ACakeWithNoPiecesGoesOnToTheWashingUp) {
    gametesting::ResourceFolder resources;
    resources.linkFilesOf(base::Bundle::mainBundle()->bundlePath(),
                          [](const std::string& name) { return name.starts_with("Dragon/Pieces/"); });
    serveNow();
    EXPECT_TRUE(cake()->items().empty());
    EXPECT_EQ(phaseKey(), "washing");
    EXPECT_EQ(linesOf("-[WashingUp phaseWillEnterFromPhase:]"), 1u);

    enter(kChoosePackagePhase);
    enter(kBlowCandlesPhase);
    enter(kServeCakePhase);
    wait(ServeAndEatCake::kAfterCandlesSeconds + 0.1);
    EXPECT_TRUE(cake()->items().empty());
    EXPECT_EQ(phaseKey(), "washing");
}

TEST_F(ServingTest, APieceInTheHandStaysAboveTheTableWhileAnotherIsServed) {
    serveNow();
    GXNode* cakeNode = cake()->node();
    const CGPoint away{240, 300};
    down(1, piece(0)->position());
    down(2, piece(4)->position());
    ASSERT_TRUE(piece(0)->dragging()->isDragging() && piece(4)->dragging()->isDragging());
    const CGPoint onPlace = centre(place(0)->dropTarget()->dropFrame());
    move(1, onPlace);
    move(2, away);
    up(1, onPlace);
    ASSERT_TRUE(place(0)->dropTarget()->disabled());
    EXPECT_EQ(cakeNode->zOrder(), 15) << "the other piece would slide under the glasses";
    up(2, away);
    EXPECT_EQ(cakeNode->zOrder(), 10);
}

TEST_F(ServingTest, APiecePickedUpAgainWhileItStillGlidesHomeFollowsTheFinger) {
    serveNow();
    const CGPoint home = piece(4)->position();
    drag(home, {home.x + 6, home.y});  // let go away from every place: it glides home
    frames(2);
    const CGPoint held{home.x + 20, home.y - 110};
    down(1, home);
    ASSERT_TRUE(piece(4)->dragging()->isDragging());
    move(1, held);
    wait(0.4);  // held still while the glide would have gone on
    EXPECT_EQ(piece(4)->draggingItem()->bigSprite()->position(), held);
    up(1, held);
}

TEST_F(ServingTest, AfterTheCandlesThePiecesPicturesLoadDuringThePauseAndLeaveWithThePieces) {
    enter(kChoosePackagePhase);
    enter(kBlowCandlesPhase);
    GXTextureCache::sharedTextureCache()->removeAllTextures();
    enter(kServeCakePhase);
    ASSERT_TRUE(picturesLoadedAhead());
    const std::vector<GXTexture2D*> ahead = cachedPiecePictures();
    ASSERT_EQ(ahead.size(), 54u);
    EXPECT_EQ(std::count(ahead.begin(), ahead.end(), nullptr), 0);
    EXPECT_TRUE(cake()->items().empty()) << "the pieces still come after the pause";

    // The pieces and every bite show the textures loaded ahead; a piece is still taken by its picture.
    wait(2.8);
    ASSERT_EQ(cake()->items().size(), 9u);
    EXPECT_EQ(piece(0)->draggingItem()->bigSprite()->texture(), ahead[0]);
    EXPECT_TRUE(piece(0)->dragging()->useCollisionMap());
    EXPECT_FALSE(piece(0)->dragging()->collisionInfo().data.empty());
    serve(0, 0);
    for (size_t bite = 1; bite <= 5; ++bite) {
        tapAt(centre(place(0)->tapRect()));
        EXPECT_EQ(place(0)->draggingItem()->bigSprite()->texture(), ahead[bite]) << bite;
    }
    EXPECT_EQ(cachedPiecePictures(), ahead);

    // The tub's sheet came meanwhile, and the tub takes it.
    const std::string tubKey = GXFileUtils::sharedFileUtils()->standarizePath(getRetinaName("Washing.png"));
    base::testing::turnUntil([&] { return GXTextureCache::sharedTextureCache()->textureForKey(tubKey) != nullptr; });
    const base::Ref<GXTexture2D> tub = GXTextureCache::sharedTextureCache()->textureForKey(tubKey);
    ASSERT_TRUE(tub);

    // Left: nothing of the theme's pieces stays cached.
    enter(kWashingPhase);
    wait(0.1);
    auto* washing = object<WashingTray>("washingTray");
    ASSERT_TRUE(washing && washing->trayBody());
    EXPECT_EQ(washing->trayBody()->texture(), tub.get());
    const std::vector<GXTexture2D*> left = cachedPiecePictures();
    EXPECT_EQ(std::count(left.begin(), left.end(), nullptr), 54);
}

TEST_F(ServingTest, PicturesLoadedAheadForAServingLeftBeforeItBeganAreNotKept) {
    enter(kChoosePackagePhase);
    enter(kBlowCandlesPhase);
    enter(kServeCakePhase);
    enter(kChoosePlatesPhase);  // before the pause ends and before the loads come
    loadsLanded();
    EXPECT_TRUE(cake()->picturesLoadedAhead());
    wait(3);
    EXPECT_TRUE(cake()->items().empty());
    // Those that came before the leaving went with it; the later ones may stay cached like any picture,
    // but nothing holds them.
    for (GXTexture2D* texture : cachedPiecePictures()) {
        if (texture) { EXPECT_EQ(texture->retainCount(), 1u); }
    }
}

class DrinksTest : public ServingTest {
protected:
    TableItems* table() const { return object<TableItems>("tableItems"); }
    Glass* glass(size_t i) const { return table()->glasses().at(i).get(); }
    JuiceJug* jug(size_t i) const { return table()->jugs().at(i).get(); }
    // Lifts jug j over glass g, holds it there for seconds and takes it away again.
    void pour(size_t j, size_t g, double seconds) {
        const CGPoint from = jug(j)->position();
        down(1, from);
        move(1, centre(glass(g)->hoverTarget()->hoverFrame()));
        wait(seconds);
        move(1, from);
        up(1, from);
    }
};

TEST_F(DrinksTest, AJugHeldOverAGlassFillsItInNineStepsAndThreeSipsEmptyIt) {
    serveNow();
    ASSERT_EQ(table()->glasses().size(), 3u);
    EXPECT_EQ(glass(0)->node()->position(), glass(0)->finalPosition());
    EXPECT_TRUE(glass(0)->tap()->disabled());

    // Three steps of 2/9 s, then away: level 3, tapping allowed, in the yellow jug's colour.
    pour(0, 0, 0.75);
    EXPECT_EQ(glass(0)->level(), 3);
    EXPECT_EQ(glass(0)->juiceType(), "yellow");
    EXPECT_TRUE(played("pourjuice.caf"));
    EXPECT_EQ(jug(0)->pouringFx(), 0u);
    EXPECT_FALSE(glass(0)->tap()->disabled());
    tapAt(glass(0)->node()->position());
    EXPECT_EQ(glass(0)->level(), 0);
    EXPECT_TRUE(glass(0)->tap()->disabled());

    // Held long enough: full at nine, the jug is lifted again and its pouring sound forgotten.
    const CGPoint from = jug(1)->position();
    down(1, from);
    move(1, centre(glass(1)->hoverTarget()->hoverFrame()));
    EXPECT_EQ(jug(1)->draggingSprite(), jug(1)->pourSprite());
    EXPECT_NE(jug(1)->pouringFx(), 0u);
    wait(2.2);
    EXPECT_EQ(glass(1)->level(), 9);
    EXPECT_EQ(glass(1)->juiceType(), "red");
    EXPECT_TRUE(glass(1)->hoverTarget()->disabled());
    EXPECT_NE(jug(1)->draggingSprite(), jug(1)->pourSprite());
    EXPECT_EQ(jug(1)->pouringFx(), 0u);
    up(1, centre(glass(1)->hoverTarget()->hoverFrame()));

    // A full glass refuses the jug until a sip; sips go 9 → 6 → 3 → 0, happy only at the end.
    pour(0, 1, 0.5);
    EXPECT_EQ(glass(1)->level(), 9);
    for (int expected : {6, 3}) {
        tapAt(glass(1)->node()->position());
        EXPECT_EQ(glass(1)->level(), expected);
        EXPECT_FALSE(played("happy2_1.caf") || played("happy2_2.caf"));
    }
    EXPECT_FALSE(glass(1)->hoverTarget()->disabled());
    tapAt(glass(1)->node()->position());
    EXPECT_EQ(glass(1)->level(), 0);
    EXPECT_TRUE(played("slurps2_01.caf") || played("slurps2_02.caf") || played("slurps2_03.caf") ||
                played("slurps2_04.caf") || played("slurps2_05.caf"));
}

TEST_F(DrinksTest, AnotherJugTurnsTheJuiceItsColourAtTheLevelItHad) {
    serveNow();
    const CGPoint over = centre(glass(1)->hoverTarget()->hoverFrame()), away{240, 300};
    down(1, jug(1)->position());
    move(1, over);
    wait(Glass::kPourStepSeconds * 4 + 0.1);
    move(1, away);
    up(1, away);
    wait(0.3);
    ASSERT_EQ(glass(1)->level(), 4);
    EXPECT_EQ(glass(1)->juiceType(), "red");

    const base::Ref<GXSprite> red(glass(1)->liquid());  // kept, to see it go
    const CGPoint at = red->position();
    const float scale = red->scale();
    const uint8_t opacity = red->opacity();
    down(1, jug(0)->position());
    move(1, over);
    EXPECT_EQ(glass(1)->juiceType(), "yellow");
    EXPECT_EQ(glass(1)->level(), 4);
    EXPECT_EQ(red->parent(), nullptr);
    GXSprite* yellow = glass(1)->liquid();
    ASSERT_EQ(yellow->parent(), glass(1)->node());
    EXPECT_EQ(yellow->position(), at);
    EXPECT_EQ(yellow->scale(), scale);
    EXPECT_EQ(yellow->opacity(), opacity);
    EXPECT_EQ(yellow->zOrder(), 1);
    move(1, away);
    up(1, away);

    // 4 - 3 rounds down to nothing: one sip empties it.
    tapAt(glass(1)->node()->position());
    EXPECT_EQ(glass(1)->level(), 0);
    EXPECT_TRUE(glass(1)->tap()->disabled());
}

TEST_F(DrinksTest, TwoJugsOverOneGlassKeepItFillingUntilTheLastIsTakenAway) {
    serveNow();
    const CGPoint over = centre(glass(0)->hoverTarget()->hoverFrame());
    const CGPoint away[] = {{40, 150}, {440, 150}};  // each jug rests on its own side
    // Either jug may be the first to go: the glass pours on for the one still over it.
    for (const bool firstLeavesFirst : {true, false}) {
        SCOPED_TRACE(firstLeavesFirst ? "the first jug leaves first" : "the second jug leaves first");
        down(1, jug(0)->position());
        move(1, over);
        down(2, jug(1)->position());
        move(2, over);
        wait(Glass::kPourStepSeconds + 0.05);
        const int64_t leaving = firstLeavesFirst ? 1 : 2;
        JuiceJug* staying = jug(firstLeavesFirst ? 1 : 0);
        move(leaving, away[leaving - 1]);
        const int32_t level = glass(0)->level();
        EXPECT_EQ(glass(0)->juiceType(), firstLeavesFirst ? "red" : "yellow");  // the colour of the jug still pouring
        wait(Glass::kPourStepSeconds * 2 + 0.05);
        EXPECT_EQ(glass(0)->level(), level + 2);
        EXPECT_EQ(staying->draggingSprite(), staying->pourSprite());
        if (firstLeavesFirst) screenshot("drinks-two-jugs-one-glass.png");  // the red jug pours on alone
        move(3 - leaving, away[2 - leaving]);
        wait(Glass::kPourStepSeconds * 2 + 0.05);
        EXPECT_EQ(glass(0)->level(), level + 2);  // nothing pours once both have gone
        up(1, away[0]);
        up(2, away[1]);
        wait(0.3);
        for (int sip = 0; sip < 3 && glass(0)->level() > 0; ++sip) tapAt(glass(0)->node()->position());
    }
}

TEST_F(DrinksTest, AGlassSippedEmptyWhileAJugPoursIntoItFillsOn) {
    serveNow();
    const CGPoint over = centre(glass(0)->hoverTarget()->hoverFrame()), away{40, 150};
    down(1, jug(0)->position());
    move(1, over);
    wait(Glass::kPourStepSeconds * 2 + 0.05);
    ASSERT_EQ(glass(0)->level(), 2);
    // Another hand sips it empty while the jug still pours: the jug goes on filling it.
    down(2, glass(0)->node()->position());
    up(2, glass(0)->node()->position());
    EXPECT_EQ(glass(0)->level(), 0);
    wait(Glass::kPourStepSeconds * 3 + 0.05);
    EXPECT_EQ(glass(0)->level(), 3);
    EXPECT_EQ(jug(0)->draggingSprite(), jug(0)->pourSprite());
    move(1, away);
    up(1, away);
    wait(Glass::kPourStepSeconds * 2 + 0.05);
    EXPECT_EQ(glass(0)->level(), 3);
}

TEST_F(DrinksTest, JugsHeldStillOverAGlassThatFillsPourAgainOnceASipIsTakenAndTheyMove) {
    serveNow();
    const CGPoint over = centre(glass(0)->hoverTarget()->hoverFrame());
    const CGPoint away[] = {{40, 150}, {440, 150}};
    for (const size_t jugs : {1u, 2u}) {
        SCOPED_TRACE(jugs == 1 ? "one jug" : "two jugs");
        for (size_t j = 0; j < jugs; ++j) {
            down(static_cast<int64_t>(j + 1), jug(j)->position());
            move(static_cast<int64_t>(j + 1), over);
        }
        const std::string colour = jugs == 1 ? "yellow" : "red";  // the last jug over it
        wait(2.3);  // held still until the glass is full
        ASSERT_EQ(glass(0)->level(), 9);
        EXPECT_EQ(glass(0)->juiceType(), colour);
        for (size_t j = 0; j < jugs; ++j) EXPECT_FALSE(jug(j)->dragging()->isHovering()) << "a full glass takes no jug";
        // Another hand sips; the first jug, still held over the glass, is moved a little: it pours again.
        down(3, glass(0)->node()->position());
        up(3, glass(0)->node()->position());
        ASSERT_EQ(glass(0)->level(), 6);
        move(1, CGPoint{over.x + 2, over.y + 1});
        EXPECT_EQ(jug(0)->draggingSprite(), jug(0)->pourSprite());
        wait(Glass::kPourStepSeconds * 2 + 0.05);
        EXPECT_EQ(glass(0)->level(), 8);
        EXPECT_EQ(glass(0)->juiceType(), "yellow");
        for (size_t j = 0; j < jugs; ++j) {
            move(static_cast<int64_t>(j + 1), away[j]);
            up(static_cast<int64_t>(j + 1), away[j]);
        }
        wait(0.3);
        for (int sip = 0; sip < 3 && glass(0)->level() > 0; ++sip) tapAt(glass(0)->node()->position());
    }
}

TEST_F(DrinksTest, AJugStillPouringWhenTheServingEndsStopsAndPoursNoMore) {
    serveNow();
    const CGPoint over = centre(glass(0)->hoverTarget()->hoverFrame()), away{over.x + 100, over.y};
    const base::Ref<JuiceJug> held = jug(0);
    const base::Ref<Glass> poured = glass(0);
    down(1, held->position());
    move(1, over);
    wait(Glass::kPourStepSeconds * 2 + 0.1);
    ASSERT_NE(held->pouringFx(), 0u);
    // The last piece is eaten with the other hand while this one still pours.
    enter(kWashingPhase);
    const int32_t level = poured->level();
    EXPECT_EQ(held->pouringFx(), 0u);
    EXPECT_NE(held->draggingSprite(), held->pourSprite());
    wait(Glass::kPourStepSeconds * 2);
    EXPECT_EQ(poured->level(), level);
    // The jug has left the table: over the glass again, it neither pours nor sounds.
    move(1, away);
    move(1, over);
    EXPECT_EQ(held->pouringFx(), 0u);
    wait(Glass::kPourStepSeconds * 2);
    EXPECT_EQ(poured->level(), level);
    up(1, over);
}

TEST_F(DrinksTest, AJugLetGoAfterTheServingTookTheJugsAwayGoesWithThem) {
    serveNow();
    down(1, jug(0)->position());
    move(1, {240, 200});
    const base::Weak<GXSprite> inHand(jug(0)->draggingSprite());
    ASSERT_NE(inHand.lock(), nullptr);
    enter(kWashingPhase);
    wait(0.6);  // the jugs are gone after 0.5 s
    up(1, {240, 200});
    wait(1.0);
    EXPECT_EQ(inHand.lock(), nullptr);
    EXPECT_EQ(table()->node()->zOrder(), 10) << "the glasses would stay above the next round's cake";
}

TEST_F(DrinksTest, TheTableServedAgainSoonKeepsItsNewJugsAndNothingOfTheOldRound) {
    serveNow();
    const size_t glasses = table()->glasses().size(), jugs = table()->jugs().size();
    ASSERT_GT(jugs, 0u);
    enter(kChoosePlatesPhase);  // the jugs slide away, to leave the game 0.5 s later
    wait(0.1);
    enter(kServeCakePhase);
    wait(1.0);
    ASSERT_EQ(table()->jugs().size(), jugs);
    EXPECT_EQ(layer->objectNamed("tableItemJug1"), jug(0));
    EXPECT_EQ(table()->node()->childrenCount(), glasses + jugs);
}

TEST_F(DrinksTest, AJugLetGoBeyondTheWindowsEdgeRestsOnTheEdgeWithinReach) {
    serveNow();
    // Dragged off the right and the top and let go there (a mouse released outside the window).
    const CGPoint from = jug(1)->position();
    drag(from, {from.x + 600, from.y + 500});
    EXPECT_EQ(jug(1)->position(), (CGPoint{480, 320}));
    wait(0.3);
    EXPECT_EQ(jug(1)->draggingItem()->smallSprite()->position(), (CGPoint{480, 320}));
    // Still picked up, from the corner of the screen.
    drag({478, 318}, from);
    EXPECT_NEAR(jug(1)->position().x, from.x, 0.01);
    EXPECT_NEAR(jug(1)->position().y, from.y, 0.01);
}

// Each jug keeps its own lift: setting one down while another hand still carries the other, and a third
// hand a piece of the cake, leaves the carried jug with its group above the lifted cake until it too is
// set down.
TEST_F(DrinksTest, AJugSetDownLeavesTheOtherStillCarriedAboveTheLiftedCake) {
    serveNow();
    GXNode* cakeNode = cake()->node();
    GXNode* items = table()->node();
    down(3, piece(4)->position());
    down(1, jug(0)->position());
    down(2, jug(1)->position());
    ASSERT_TRUE(piece(4)->dragging()->isDragging() && jug(0)->dragging()->isDragging() && jug(1)->dragging()->isDragging());
    const CGPoint rest{40, 150};
    const CGPoint overTheCake = piece(1)->position();
    move(1, rest);
    move(2, overTheCake);
    up(1, rest);
    EXPECT_EQ(jug(0)->node()->zOrder(), 10);
    EXPECT_EQ(jug(1)->node()->zOrder(), 15);
    EXPECT_EQ(items->zOrder(), 15) << "the jug still carried sank with its group";
    screenshot("drinks-jug-carried-over-the-lifted-cake.png");  // drawn: the children sorted
    EXPECT_GT(layer->children()->indexOfObject(items), layer->children()->indexOfObject(cakeNode))
        << "the carried jug is drawn under the cake";
    up(2, overTheCake);
    EXPECT_EQ(jug(1)->node()->zOrder(), 10);
    EXPECT_EQ(items->zOrder(), 10);
    up(3, piece(4)->position());
    EXPECT_EQ(cakeNode->zOrder(), 10);
}

}  // namespace
