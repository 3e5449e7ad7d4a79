#include "host/ViewController.h"

namespace host {

View* ViewController::view() {
    if (!_view && !_loading) {
        _loading = true;
        loadView();
        _loading = false;
        if (_view) viewDidLoad();
    }
    return _view.get();
}

void ViewController::setView(base::Ref<View> view) {
    if (view == _view) return;
    if (_view && _view->_viewController == this) _view->_viewController = nullptr;
    _view = std::move(view);
    if (_view) _view->_viewController = this;
}

ViewController::~ViewController() {
    if (_view && _view->_viewController == this) _view->_viewController = nullptr;
}

Responder* ViewController::nextResponder() const { return _view ? _view->superview() : nullptr; }

void ViewController::loadView() {
    const DeviceProfile profile = DeviceProfile::current();
    setView(View::viewWithFrame({{0, 0}, profile.screenSize}));
}

}  // namespace host
