// A group that passes mute and enable switches on to its members, so several audio objects switch together.
// Main thread. The group retains its members.
#pragma once

#include <vector>

#include "audio/engine/AUAudioInterruptTarget.h"
#include "base/core/Ref.h"

class AUAudioInterruptTargetGroup : public base::Object, public AUAudioInterruptTarget {
public:
    AUAudioInterruptTargetGroup();

    // The member takes the group's current mute and enable values first.
    // An object that is no AUAudioInterruptTarget is refused (false).
    bool addAudioInterruptTarget(base::Object* target);
    // Removes that very object.
    void removeAudioInterruptTarget(base::Object* target);

    [[nodiscard]] bool mute() const { return mute_; }
    void setMute(bool mute) override;
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    bool mute_ = false;
    bool enabled_ = true;
    std::vector<base::Ref<base::Object>> children_;
};
