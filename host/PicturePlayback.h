// Where an animated picture a view shows has got to as it plays on the display clock: its frames in
// turn over its duration (1/30 s a frame when it gives none), for ever, from the first refresh after
// it came to be shown. A view keeps one per picture it shows and ticks it from its frame observer.
// Main thread only.
#pragma once

#include <cstddef>

#include "base/core/Ref.h"
#include "host/Picture.h"

namespace host {

class PicturePlayback {
public:
    // The frame shown elapsed seconds into the play of count frames over duration seconds (count / 30
    // when 0 or less), repeating.
    [[nodiscard]] static size_t frameAt(double elapsed, double duration, size_t count);

    // Makes picture (or nothing) the one shown; another picture than before starts from its first frame.
    void show(Picture* picture);
    // Starts the picture shown again from its first frame.
    void rewind();
    // Follows the clock to timestamp; whether the frame shown changed.
    bool advance(double timestamp);

    [[nodiscard]] Picture* picture() const { return _picture.get(); }
    // Whether the picture shown has frames to play.
    [[nodiscard]] bool plays() const { return _picture && _picture->isAnimated(); }
    // The frame shown now; the picture itself when it is still.
    [[nodiscard]] Picture* frame() const;

private:
    base::Ref<Picture> _picture;
    double _start = -1;
    size_t _frame = 0;
};

}  // namespace host
