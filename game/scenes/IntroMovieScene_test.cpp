#include "game/scenes/IntroMovieScene.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text/Log.h"
#include "engine-extras/movie/GXMoviePlayer.h"
#include "engine-extras/movie/GXMoviePlayerIOS.h"
#include "engine/scene/testing/DirectorStage.h"

namespace {

using host::UserInterfaceIdiom;

TEST(IntroMovieScene, PlaysTheDevicesVariantOfTheMovie) {
    struct Case {
        const char* file;
        UserInterfaceIdiom idiom;
        float scale;
        const char* played;
    } cases[] = {
        {"birthday_intro.m4v", UserInterfaceIdiom::Phone, 1, "birthday_intro.m4v"},
        {"birthday_intro.m4v", UserInterfaceIdiom::Phone, 2, "birthday_intro-iPad.m4v"},
        {"birthday_intro.m4v", UserInterfaceIdiom::Pad, 1, "birthday_intro-iPad.m4v"},
        {"birthday_intro.m4v", UserInterfaceIdiom::Pad, 2, "birthday_intro-iPad-ipadhd.m4v"},
        {"movies/intro-iPad.m4v", UserInterfaceIdiom::Pad, 1, "movies/intro-iPad.m4v"},
        {"intro-iPad-ipadhd.m4v", UserInterfaceIdiom::Pad, 2, "intro-iPad-ipadhd.m4v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " scale " + std::to_string(c.scale));
        EXPECT_EQ(IntroMovieScene::movieFileForDevice(c.file, c.idiom, c.scale), c.played);
    }
}

class IntroMovieSceneTest : public DirectorStage {
protected:
    void TearDown() override {
        GXMoviePlayer::setDelegate(nullptr);
        DirectorStage::TearDown();
    }
};

TEST_F(IntroMovieSceneTest, EndedCancelledOrMissingMovieRunsTheCompletion) {
    base::LogCapture log;
    int runs = 0;
    // The movie is not there.
    // The player says why and reports the end at once; the scene goes on when it is on the stage.
    auto scene = IntroMovieScene::sceneWithMovieFile("no_such_intro.m4v", [&runs] { ++runs; });
    ASSERT_TRUE(scene);
    EXPECT_TRUE(log.contains("movie: "));
    EXPECT_EQ(runs, 0);
    director->runWithScene(scene.get());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GXMoviePlayer::sharedPlayer()->delegate(), scene.get());
    EXPECT_EQ(scene->childrenCount(), 1u);  // the white layer

    scene->moviePlaybackFinished();
    scene->moviePlaybackCancelled();
    EXPECT_EQ(runs, 3);

    // Without a completion both reports are ignored.
    scene->completionBlock = nullptr;
    scene->moviePlaybackFinished();
    scene->moviePlaybackCancelled();
    EXPECT_EQ(runs, 3);

    // A scene that goes stops being the player's delegate.
    director->end();
    scene = nullptr;
    EXPECT_EQ(GXMoviePlayer::sharedPlayer()->delegate(), nullptr);
}

}  // namespace
