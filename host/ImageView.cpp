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
    if (_animating) ViewAnimator::shared().removeFrameObserver(this);
}

void ImageView::setImage(base::Ref<Picture> image) {
    if (image == _image) return;
    _image = std::move(image);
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
    _animationStart = -1;
    _frame = 0;
    ViewAnimator::shared().addFrameObserver(this, [this](double t) { tick(t); });
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    if (!_animating) return;
    _animating = false;
    ViewAnimator::shared().removeFrameObserver(this);
    setNeedsDisplay();
}

void ImageView::tick(double timestamp) {
    if (_animationStart < 0) _animationStart = timestamp;
    const size_t count = _animationImages.size();
    const double duration = _animationDuration > 0 ? _animationDuration : double(count) / 30;
    const double elapsed = timestamp - _animationStart;
    if (_animationRepeatCount > 0 && elapsed >= duration * _animationRepeatCount) {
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
