/*
 * Turns a movie name into a file path and hands it to the one shared player. A name is tried in
 * the Caches folder first, then split into base name and extension, then looked up in the main
 * bundle. The lookup runs on the calling thread; the player and its delegate are reached through
 * onMainThread, so a call from another thread may return before it has taken effect.
 */
#include "engine-extras/movie/GXMoviePlayer.h"

#include <functional>

#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/text/Log.h"
#include "base/thread/Thread.h"
#include "engine-extras/movie/GXMoviePlayerIOS.h"

namespace {

// Runs work on the main thread: inline when already there, queued otherwise.
void onMainThread(std::function<void(GXMoviePlayerIOS*)> work) {
    if (base::Thread::isMainThread()) {
        work(GXMoviePlayer::sharedPlayer());
        return;
    }
    // The block owns work, because the caller's frame may be gone by the time it runs.
    base::Thread::mainThread()->performBlock([work = std::move(work)] { work(GXMoviePlayer::sharedPlayer()); },
                                             false);
}

}  // namespace

GXMoviePlayerIOS* GXMoviePlayer::sharedPlayer() {
    // Never released: the shared player lives for the whole process.
    static GXMoviePlayerIOS* const shared = new GXMoviePlayerIOS();
    return shared;
}

void GXMoviePlayer::playMovieWithFile(const std::string& name) {
    const std::filesystem::path path = base::cachesDirectory() / name;
    std::error_code ec;
    // With ec passed, a failed check gives false instead of throwing, so the bundle is tried next.
    if (std::filesystem::is_regular_file(path, ec)) {
        onMainThread([path](GXMoviePlayerIOS* player) { player->playMovieAtURL(path); });
    } else {
        playMovieWithResourceFile(name);
    }
}

void GXMoviePlayer::playMovieWithResourceFile(const std::string& name) {
    // "intro.mp4" has its dot at 5 and gives "intro" and "mp4"; "intro.en.mp4" gives "intro" and
    // "en.mp4".
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        playMovieWithName(name, "");
        return;
    }
    playMovieWithName(name.substr(0, dot), name.substr(dot + 1));
}

void GXMoviePlayer::playMovieWithName(const std::string& name, const std::string& type) {
    const std::filesystem::path path = base::Bundle::mainBundle()->pathForResource(name, type);
    onMainThread([path](GXMoviePlayerIOS* player) {
        if (!path.empty()) {
            player->playMovieAtURL(path);
            return;
        }
        // Nothing to play: a caller waiting for the end would otherwise wait for ever.
        base::checkedLog("movie: no movie file found");
        // The same pair, in the same order, as playMovieAtURL sends for a file it cannot open.
        if (VideoPlayerDelegate* delegate = player->delegate()) {
            delegate->movieStartsPlaying();
            delegate->moviePlaybackFinished();
        }
    });
}

void GXMoviePlayer::cancelPlaying() {
    onMainThread([](GXMoviePlayerIOS* player) { player->cancelPlaying(); });
}

void GXMoviePlayer::setDelegate(VideoPlayerDelegate* delegate) {
    // Only the pointer is captured, so a queued call needs the delegate still alive when the block
    // runs.
    onMainThread([delegate](GXMoviePlayerIOS* player) { player->setDelegate(delegate); });
}

void GXMoviePlayer::updateOrientationWithOrientation(int orientation) {
    onMainThread([orientation](GXMoviePlayerIOS* player) { player->updateOrientationWithOrientation(orientation); });
}
