#include "host/ImageView.h"

#include <cmath>

#include "host/Drawing.h"
#include "host/ViewAnimator.h"

namespace host {

base::Ref<ImageView> ImageView::imageViewWithImage(base::Ref<Picture> image) {
    auto view = base::make<ImageView>();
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
    if (_ticking) ViewAnimator::shared().removeFrameObserver(this);
}

void ImageView::setImage(base::Ref<Picture> image) {
    if (image == _image) return;
    _image = std::move(image);
    if (!_animating) restartCycle();
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(base::Ref<Picture> image) {
    _highlightedImage = std::move(image);
    if (_highlighted) setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    if (highlighted == _highlighted) return;
    _highlighted = highlighted;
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

const std::vector<base::Ref<Picture>>* ImageView::cyclingFrames() const {
    if (_animating) return &_animationImages;
    if (_image && _image->isAnimated() && window()) return &_image->images();
    return nullptr;
}

void ImageView::restartCycle() {
    _animationStart = -1;
    _frame = 0;
    const bool cycles = cyclingFrames() != nullptr;
    // Adding replaces an earlier registration under the same key.
    if (cycles) ViewAnimator::shared().addFrameObserver(this, [this](double t) { tick(t); });
    else if (_ticking) ViewAnimator::shared().removeFrameObserver(this);
    _ticking = cycles;
    setNeedsDisplay();
}

void ImageView::tick(double timestamp) {
    const std::vector<base::Ref<Picture>>* frames = cyclingFrames();
    // Out of a window without being told (a window freed under it): the image no longer plays.
    if (!frames) {
        restartCycle();
        return;
    }
    if (_animationStart < 0) _animationStart = timestamp;
    const size_t count = frames->size();
    const double given = _animating ? _animationDuration : _image->duration();
    const double duration = given > 0 ? given : double(count) / 30;
    const int repeatCount = _animating ? _animationRepeatCount : 0;
    const double elapsed = timestamp - _animationStart;
    if (repeatCount > 0 && elapsed >= duration * repeatCount) {
        stopAnimating();
        return;
    }
    const size_t frame = size_t(std::fmod(elapsed, duration) / duration * double(count)) % count;
    if (frame != _frame) {
        _frame = frame;
        setNeedsDisplay();
    }
}

Picture* ImageView::displayedImage() const {
    if (_animating && _frame < _animationImages.size()) return _animationImages[_frame].get();
    if (_highlighted && _highlightedImage) return _highlightedImage.get();
    if (_ticking && !_animating && _image && _frame < _image->images().size()) {
        if (Picture* frame = _image->images()[_frame].get()) return frame;
    }
    return _image.get();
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

}  // namespace host
