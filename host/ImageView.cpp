#include "host/ImageView.h"

namespace host {

base::Ref<ImageView> ImageView::imageViewWithImage(base::Ref<Picture> image) {
    auto view = base::make<ImageView>();
    Size size = image ? image->size() : Size{};
    view->initWithFrame({{0, 0}, size});
    view->setImage(std::move(image));
    return view;
}

Picture* ImageView::displayedImage() const {
    if (_highlighted && _highlightedImage) return _highlightedImage.get();
    return _image.get();
}

}  // namespace host
