// The first scene: a white screen behind the full-screen intro movie, which runs its completion when
// the movie ends, cannot play, or is cancelled by a tap. Main thread only. Owned by the director;
// it is the movie player's delegate while it lives.
#pragma once

#include <functional>
#include <string>

#include "base/core/Ref.h"
#include "engine-extras/movie/VideoPlayerDelegate.h"
#include "engine/scene/GXScene.h"
#include "host/DeviceProfile.h"

class IntroMovieScene : public GXScene, public VideoPlayerDelegate {
public:
    using Completion = std::function<void()>;

    // Starts the device's variant of file at once.
    static base::Ref<IntroMovieScene> sceneWithMovieFile(const std::string& file, Completion completion);
    bool initWithMovieFile(const std::string& file, Completion completion);
    ~IntroMovieScene() override;

    // The variant of file a device plays: "-iPad" for a tablet at scale 1 and a retina phone,
    // "-iPad-ipadhd" for a retina tablet, the file as given otherwise.
    [[nodiscard]] static std::string movieFileForDevice(const std::string& file, host::UserInterfaceIdiom idiom,
                                                        float contentScale);

    // Runs a completion held back from before the scene was on the stage.
    void onEnter() override;

    void movieStartsPlaying() override {}
    // Runs the completion (when set) on each report. A report that comes before the scene is on the
    // stage (a movie that cannot play ends at once) waits for onEnter.
    void moviePlaybackFinished() override;
    void moviePlaybackCancelled() override { moviePlaybackFinished(); }

    Completion completionBlock;

private:
    bool _endBeforeEnter = false;
};
