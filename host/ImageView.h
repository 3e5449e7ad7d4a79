// A view that shows a picture: its image, a highlighted image, and animation images it cycles through.
// Main thread only. The view owns its pictures.
#pragma once

#include <vector>

#include "host/Picture.h"
#include "host/View.h"

namespace host {

class ImageView : public View {
public:
    [[nodiscard]] static base::Ref<ImageView> imageViewWithImage(base::Ref<Picture> image);

    [[nodiscard]] const base::Ref<Picture>& image() const { return _image; }
    void setImage(base::Ref<Picture> image) { _image = std::move(image); }
    [[nodiscard]] const base::Ref<Picture>& highlightedImage() const { return _highlightedImage; }
    void setHighlightedImage(base::Ref<Picture> image) { _highlightedImage = std::move(image); }
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted) { _highlighted = highlighted; }

    [[nodiscard]] const std::vector<base::Ref<Picture>>& animationImages() const { return _animationImages; }
    void setAnimationImages(std::vector<base::Ref<Picture>> images) { _animationImages = std::move(images); }
    void startAnimating() { _animating = !_animationImages.empty(); }
    void stopAnimating() { _animating = false; }
    [[nodiscard]] bool isAnimating() const { return _animating; }

    // What the view shows now: the highlighted image while highlighted (when it has one), else the image.
    [[nodiscard]] Picture* displayedImage() const;

private:
    base::Ref<Picture> _image;
    base::Ref<Picture> _highlightedImage;
    std::vector<base::Ref<Picture>> _animationImages;
    bool _highlighted = false;
    bool _animating = false;
};

}  // namespace host
