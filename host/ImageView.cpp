/*
 * Shows one picture at a time: the current animation image, or the still picture with its own
 * playback. A change of picture, animation state or window can lead to restartCycle, which clears
 * the timing and adds or removes the one frame observer. Its ticks pick a frame and ask for a
 * redraw when that frame changed; drawing, size and extent then read it through displayedImage.
 * The observer is keyed by the view, and _ticking records whether it is registered.
 */
#include "host/ImageView.h"

#include <cmath>

#include "host/Drawing.h"
#include "host/ViewAnimator.h"

namespace host {

base::Ref<ImageView> ImageView::imageViewWithImage(base::Ref<Picture> image) {
    auto view = base::make<ImageView>();
    // Read the size before the move below empties image; a null image gives a zero-sized view.
    Size size = image ? image->size() : Size{};
    view->initWithFrame({{0, 0}, size});
    view->setImage(std::move(image));
    return view;
}

bool ImageView::initWithFrame(Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    setUserInteractionEnabled(false);
    return true;
}

ImageView::~ImageView() {
    // The observer's closure holds a bare this, so it must not outlive the view.
    if (_ticking) ViewAnimator::shared().removeFrameObserver(this);
}

void ImageView::setImage(base::Ref<Picture> image) {
    if (image == _image) return;
    _image = std::move(image);
    showStillPicture();
}

void ImageView::setHighlightedImage(base::Ref<Picture> image) {
    _highlightedImage = std::move(image);
    showStillPicture();
}

void ImageView::setHighlighted(bool highlighted) {
    if (highlighted == _highlighted) return;
    _highlighted = highlighted;
    showStillPicture();
}

void ImageView::showStillPicture() {
    Picture* before = _playback.picture();
    _playback.show(stillPicture());
    // Replacing a picture that is not shown leaves the running playback alone. While the animation
    // images run, the restart waits for stopAnimating.
    if (_playback.picture() != before && !_animating) restartCycle();
    setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<base::Ref<Picture>> images) {
    _animationImages = std::move(images);
    if (_animationImages.empty()) stopAnimating();
    setNeedsDisplay();
}

void ImageView::startAnimating() {
    if (_animating || _animationImages.empty()) return;
    _animating = true;
    restartCycle();
}

void ImageView::stopAnimating() {
    if (!_animating) return;
    _animating = false;
    restartCycle();
}

void ImageView::didMoveToWindow() {
    View::didMoveToWindow();
    if (!_animating) restartCycle();
}

Picture* ImageView::stillPicture() const {
    return _highlighted && _highlightedImage ? _highlightedImage.get() : _image.get();
}

bool ImageView::cycles() const { return _animating || (_playback.plays() && window()); }

void ImageView::restartCycle() {
    // A negative start means none yet: the next tick takes its own timestamp, so elapsed time
    // begins at 0.
    _animationStart = -1;
    _frame = 0;
    _playback.rewind();
    const bool cycling = cycles();
    // Adding replaces an earlier registration under the same key.
    if (cycling) ViewAnimator::shared().addFrameObserver(this, [this](double t) { tick(t); });
    else if (_ticking) ViewAnimator::shared().removeFrameObserver(this);
    _ticking = cycling;
    setNeedsDisplay();
}

void ImageView::tick(double timestamp) {
    // Out of a window without being told (a window freed under it): the picture no longer plays.
    if (!cycles()) {
        restartCycle();
        return;
    }
    if (!_animating) {
        if (_playback.advance(timestamp)) setNeedsDisplay();
        return;
    }
    if (_animationStart < 0) _animationStart = timestamp;
    const size_t count = _animationImages.size();
    const double duration = _animationDuration > 0 ? _animationDuration : double(count) / 30;
    const double elapsed = timestamp - _animationStart;
    // With a duration of 0.2 and one repeat, a tick at 0.25 ends the run here, before a frame is
    // picked.
    if (_animationRepeatCount > 0 && elapsed >= duration * _animationRepeatCount) {
        stopAnimating();
        return;
    }
    const size_t frame = PicturePlayback::frameAt(elapsed, duration, count);
    if (frame != _frame) {
        _frame = frame;
        setNeedsDisplay();
    }
}

Picture* ImageView::displayedImage() const {
    // A shorter list set during a run can leave _frame past its end until the next tick; the still
    // picture fills in.
    if (_animating && _frame < _animationImages.size()) return _animationImages[_frame].get();
    return _ticking && !_animating ? _playback.frame() : stillPicture();
}

Size ImageView::sizeThatFits(Size) const {
    const Picture* image = displayedImage();
    return image ? image->size() : Size{};
}

void ImageView::drawRect(cairo_t* cr, Rect rect) {
    const Picture* image = displayedImage();
    if (!image) return;
    drawPicture(cr, *image, placeContent(image->size(), rect, contentMode()));
}

Rect ImageView::drawingExtent(const Rect& rect) const {
    const Picture* image = displayedImage();
    return image ? rect.unionWith(placeContent(image->size(), rect, contentMode())) : rect;
}

}  // namespace host
