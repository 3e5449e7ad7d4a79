// A view that shows a picture placed by its content mode: its image, a highlighted image, or the
// animation images it cycles through while animating (on the display clock). An animated image or
// highlighted image plays by itself, from its first frame whenever it comes to be shown, for ever,
// while the view is in a window (the animation images, while animating, take its place).
// Main thread only. The view owns its pictures.
#pragma once

#include <vector>

#include "host/Picture.h"
#include "host/PicturePlayback.h"
#include "host/View.h"

namespace host {

class ImageView : public View {
public:
    [[nodiscard]] static base::Ref<ImageView> imageViewWithImage(base::Ref<Picture> image);
    bool initWithFrame(Rect frame) override;
    ~ImageView() override;

    [[nodiscard]] const base::Ref<Picture>& image() const { return _image; }
    void setImage(base::Ref<Picture> image);
    [[nodiscard]] const base::Ref<Picture>& highlightedImage() const { return _highlightedImage; }
    void setHighlightedImage(base::Ref<Picture> image);
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);

    // Frames shown one after the other over animationDuration seconds (0: 1/30 s per frame),
    // repeated animationRepeatCount times (0: for ever).
    [[nodiscard]] const std::vector<base::Ref<Picture>>& animationImages() const { return _animationImages; }
    void setAnimationImages(std::vector<base::Ref<Picture>> images);
    [[nodiscard]] double animationDuration() const { return _animationDuration; }
    void setAnimationDuration(double seconds) { _animationDuration = seconds; }
    [[nodiscard]] int animationRepeatCount() const { return _animationRepeatCount; }
    void setAnimationRepeatCount(int count) { _animationRepeatCount = count; }
    void startAnimating();
    void stopAnimating();
    [[nodiscard]] bool isAnimating() const { return _animating; }

    // What the view shows now: the current animation frame while animating, else the highlighted
    // image while highlighted (when it has one), else the image (either one's current frame while it
    // plays).
    [[nodiscard]] Picture* displayedImage() const;

    // The picture's size.
    [[nodiscard]] Size sizeThatFits(Size size) const override;
    void drawRect(cairo_t* cr, Rect rect) override;
    // The picture where the content mode places it, which may be past the bounds.
    [[nodiscard]] Rect drawingExtent(const Rect& rect) const override;
    [[nodiscard]] bool hasContent() const override { return displayedImage() || View::hasContent(); }
    void didMoveToWindow() override;

private:
    // The highlighted image while highlighted (when it has one), else the image.
    [[nodiscard]] Picture* stillPicture() const;
    // Whether anything cycles now: the animation images while animating, else an animated picture
    // shown while the view is in a window.
    [[nodiscard]] bool cycles() const;
    // Starts what cycles now from its first frame, on the display clock, or lets the clock go.
    void restartCycle();
    // After the image, the highlighted image or the highlight changed: a picture newly shown starts.
    void showStillPicture();
    void tick(double timestamp);

    base::Ref<Picture> _image;
    base::Ref<Picture> _highlightedImage;
    std::vector<base::Ref<Picture>> _animationImages;
    double _animationDuration = 0;
    int _animationRepeatCount = 0;
    bool _highlighted = false;
    bool _animating = false;
    bool _ticking = false;  // registered as a frame observer
    double _animationStart = -1;
    size_t _frame = 0;           // of the animation images
    PicturePlayback _playback;  // of the still picture
};

}  // namespace host
