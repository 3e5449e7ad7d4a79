// The shared movie player: plays one movie at a time over the GL view with a tap-to-cancel overlay
// and tells its delegate. Main thread only (GXMoviePlayer marshals every call). Owned by the facade.
#pragma once
#include <filesystem>
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine-extras/movie/GXMovieScreen.h"
#include "engine-extras/movie/VideoOverlayView.h"
#include "engine-extras/movie/VideoPlayerDelegate.h"
#include "host/movie/MoviePlayer.h"

class GXMoviePlayerIOS : public base::Object {
public:
    void playMovieAtURL(const std::filesystem::path& file);
    void movieFinishedCallback(host::MovieFinishReason reason);
    // Stops the movie and reports the cancel, even when nothing plays.
    void cancelPlaying();
    void cleanupViews();
    void updateOrientationWithOrientation(int orientation) { _orientation = orientation; }

    [[nodiscard]] VideoPlayerDelegate* delegate() const { return _delegate; }
    void setDelegate(VideoPlayerDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] bool isPlaying() const { return _playing; }
    [[nodiscard]] bool isCancelled() const { return _cancelled; }
    [[nodiscard]] int orientation() const { return _orientation; }
    // The current movie's backend and overlay; null between movies.
    [[nodiscard]] host::MoviePlayer* moviePlayer() const { return _moviePlayer.get(); }
    [[nodiscard]] VideoOverlayView* videoOverlayView() const { return _videoOverlayView.get(); }

private:
    base::Ref<host::MoviePlayer> _moviePlayer;
    base::Ref<VideoOverlayView> _videoOverlayView;
    base::Ref<GXMovieScreen> _screen;
    bool _playing = false;
    bool _cancelled = false;
    int _orientation = 0;
    VideoPlayerDelegate* _delegate = nullptr;  // borrowed
};
