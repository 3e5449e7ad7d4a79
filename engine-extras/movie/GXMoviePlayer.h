// The facade through which the game plays full-screen movies. Any thread: each call runs on the main
// thread, at once when made there, queued otherwise. The shared player lives for the process.
#pragma once
#include <string>
#include <string_view>

class GXMoviePlayerIOS;
class VideoPlayerDelegate;

class GXMoviePlayer {
public:
    // name with extension: the copy in the Caches folder wins over the one in the bundle.
    static void playMovieWithFile(const std::string& name);
    // name with extension, split at its first dot; looked up in the main bundle.
    static void playMovieWithResourceFile(const std::string& name);
    static void playMovieWithName(const std::string& name, const std::string& type);
    static void cancelPlaying();
    static void setDelegate(VideoPlayerDelegate* delegate);
    static void updateOrientationWithOrientation(int orientation);
    // The shared player (main thread).
    [[nodiscard]] static GXMoviePlayerIOS* sharedPlayer();
};
