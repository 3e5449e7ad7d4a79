#include "host/ViewController.h"

namespace host {

View* ViewController::view() {
    if (!_view) loadView();
    return _view.get();
}

void ViewController::setView(base::Ref<View> view) { _view = std::move(view); }

void ViewController::loadView() {
    const DeviceProfile profile = DeviceProfile::current();
    setView(View::viewWithFrame({{0, 0}, profile.screenSize}));
}

}  // namespace host
