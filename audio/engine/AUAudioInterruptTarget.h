// What an audio object offers to be switched together with others: mute and enable.
// Main thread. Implemented by the engine, its sources, the long-audio channels and the manager.
#pragma once

class AUAudioInterruptTarget {
public:
    virtual ~AUAudioInterruptTarget() = default;
    virtual void setMute(bool mute) = 0;
    virtual void setEnabled(bool enabled) = 0;
};
