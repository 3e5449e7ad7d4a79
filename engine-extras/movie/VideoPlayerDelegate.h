// What a client of the movie player learns: a movie started, ended (or could not play), or was
// cancelled. Called on the main thread. Borrowed by the player; must outlive playback or be cleared.
#pragma once

class VideoPlayerDelegate {
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void movieStartsPlaying() = 0;
    // Also sent after movieStartsPlaying when the movie cannot be found or decoded, so that a caller
    // waiting for the end always hears it.
    virtual void moviePlaybackFinished() = 0;
    virtual void moviePlaybackCancelled() = 0;
};
