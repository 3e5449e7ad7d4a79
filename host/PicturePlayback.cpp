#include "host/PicturePlayback.h"

#include <algorithm>
#include <cmath>

namespace host {

size_t PicturePlayback::frameAt(double elapsed, double duration, size_t count) {
    if (count == 0) return 0;
    if (!(duration > 0)) duration = double(count) / 30;
    const double into = std::fmod(std::max(elapsed, 0.0), duration);
    return size_t(into / duration * double(count)) % count;
}

void PicturePlayback::show(Picture* picture) {
    if (picture == _picture.get()) return;
    _picture = base::Ref<Picture>(picture);
    rewind();
}

void PicturePlayback::rewind() {
    _start = -1;
    _frame = 0;
}

bool PicturePlayback::advance(double timestamp) {
    if (!plays()) return false;
    if (_start < 0) _start = timestamp;
    const size_t frame = frameAt(timestamp - _start, _picture->duration(), _picture->images().size());
    if (frame == _frame) return false;
    _frame = frame;
    return true;
}

Picture* PicturePlayback::frame() const {
    if (plays() && _frame < _picture->images().size()) {
        if (Picture* frame = _picture->images()[_frame].get()) return frame;
    }
    return _picture.get();
}

}  // namespace host
