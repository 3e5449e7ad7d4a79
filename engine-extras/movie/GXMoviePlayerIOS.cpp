/*
 * Takes one movie from opening to its end, with a screen as the director's notification node and
 * an overlay on the key window. A movie ends through its finish handler, cancelPlaying or the next
 * playMovieAtURL, and each of these goes through cleanupViews. The delegate hears of a finish or
 * cancel after that cleanup, when the player no longer holds the movie.
 */
#include "engine-extras/movie/GXMoviePlayerIOS.h"

#include "base/text/Log.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "host/Window.h"

void GXMoviePlayerIOS::playMovieAtURL(const std::filesystem::path& file) {
    _playing = true;
    _cancelled = false;
    if (_delegate) _delegate->movieStartsPlaying();

    // A movie still playing gives way silently: its end is never reported.
    if (_moviePlayer) _moviePlayer->setFinishHandler(nullptr);
    cleanupViews();
    // Set again because cleanupViews has just cleared it.
    _playing = true;

    std::string error;
    _moviePlayer = host::MoviePlayer::playerWithPath(file, &error);
    if (!_moviePlayer) {
        _playing = false;
        base::log("movie: %s", error.c_str());
        // The caller waits for the end of the movie; tell it there is nothing to wait for.
        if (_delegate) _delegate->moviePlaybackFinished();
        return;
    }
    _moviePlayer->setFinishHandler([this](host::MovieFinishReason reason) { movieFinishedCallback(reason); });

    GXDirector* director = GXDirector::sharedDirector();
    // The screen is given the node shown so far; cleanupViews later puts back what below()
    // returns.
    _screen = GXMovieScreen::screenWithPlayer(_moviePlayer.get(), director->notificationNode());
    director->setNotificationNode(_screen.get());

    _moviePlayer->play();

    // Without a key window the movie plays with no overlay.
    if (host::Window* window = host::Window::keyWindow()) {
        const CGSize size = director->winSize();
        _videoOverlayView = VideoOverlayView::overlayWithFrame(host::Rect{{0, 0}, {size.width, size.height}});
        if (_videoOverlayView) window->addSubview(_videoOverlayView);
    }
}

void GXMoviePlayerIOS::movieFinishedCallback(host::MovieFinishReason reason) {
    if (reason == host::MovieFinishReason::Error) base::checkedLog("movie: playback stopped by an error");
    // Cleanup comes first: a delegate that starts the next movie from its callback would otherwise
    // have it torn down here.
    cleanupViews();
    if (_delegate) _delegate->moviePlaybackFinished();
}

void GXMoviePlayerIOS::cancelPlaying() {
    // Forgotten first, so that stopping does not also report the end.
    if (_moviePlayer) {
        _moviePlayer->setFinishHandler(nullptr);
        _moviePlayer->stop();
    }
    // Stays set until the next playMovieAtURL.
    _cancelled = true;
    cleanupViews();
    if (_delegate) _delegate->moviePlaybackCancelled();
}

// Each part is checked before use and nulled after, so calling this again, or with no movie, is
// harmless.
void GXMoviePlayerIOS::cleanupViews() {
    if (_screen) {
        GXDirector* director = GXDirector::sharedDirector();
        // Someone may have replaced the screen meanwhile; theirs stays.
        if (director->notificationNode() == _screen.get()) director->setNotificationNode(_screen->below());
        GXGLView* view = director->view();
        // GL calls act on the current context, so the texture is released only once the view's own
        // is current.
        if (view && view->context()->makeCurrent()) _screen->releaseTexture();
        _screen = nullptr;
    }
    if (_moviePlayer) {
        _moviePlayer->setFinishHandler(nullptr);
        _moviePlayer->stop();
    }
    _moviePlayer = nullptr;
    _playing = false;
    if (_videoOverlayView) _videoOverlayView->removeFromSuperview();
    _videoOverlayView = nullptr;
}
