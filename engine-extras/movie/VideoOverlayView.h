// A transparent full-screen view over a playing movie that turns a tap into a cancel.
// Main thread only. Owned by the movie player while a movie plays.
#pragma once
#include "base/core/Ref.h"
#include "host/View.h"

class VideoOverlayView : public host::View {
public:
    [[nodiscard]] static base::Ref<VideoOverlayView> overlayWithFrame(host::Rect frame);
    bool initWithFrame(host::Rect frame) override;
    void touchesBegan(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesEnded(const host::TouchSet& touches, host::TouchEvent* event) override;

private:
    // A touch began here and has not ended yet; a cancelled touch leaves it set until the next end.
    bool _touch = false;
};
