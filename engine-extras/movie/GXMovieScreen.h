// Draws the current frame of a movie over the whole GL view, aspect-filled, after whatever node was
// the director's notification node. Main thread only. Owned by the movie player while it plays.
#pragma once
#include <cstdint>
#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "host/movie/MoviePlayer.h"

class GXMovieScreen : public GXNode {
public:
    [[nodiscard]] static base::Ref<GXMovieScreen> screenWithPlayer(host::MoviePlayer* player, GXNode* below);
    void visit() override;
    void draw() override;
    // The node drawn under the movie (the notification node this one replaced).
    [[nodiscard]] GXNode* below() const { return _below.get(); }
    // Deletes the texture; the GL context of the frame must be current.
    void releaseTexture();
    ~GXMovieScreen() override;

private:
    void upload(const host::MovieFrame& frame);

    base::Ref<host::MoviePlayer> _player;
    base::Ref<GXNode> _below;
    uint32_t _texture = 0;
    uint64_t _serial = 0;
    int _textureWidth = 0;
    int _textureHeight = 0;
};
