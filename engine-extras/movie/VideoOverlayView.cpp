#include "engine-extras/movie/VideoOverlayView.h"

#include "base/core/Ref.h"
#include "engine-extras/movie/GXMoviePlayer.h"

base::Ref<VideoOverlayView> VideoOverlayView::overlayWithFrame(host::Rect frame) {
    auto view = base::make<VideoOverlayView>();
    if (!view->initWithFrame(frame)) return nullptr;
    return view;
}

bool VideoOverlayView::initWithFrame(host::Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    setOpaque(false);
    return true;
}

void VideoOverlayView::touchesBegan(const host::TouchSet&, host::TouchEvent*) { _touch = true; }

void VideoOverlayView::touchesEnded(const host::TouchSet&, host::TouchEvent*) {
    // The cancel removes and releases this view: keep it alive to the end of the call.
    base::Ref<VideoOverlayView> keep(this);
    const bool tapped = _touch;
    _touch = false;
    if (tapped) GXMoviePlayer::cancelPlaying();
}
