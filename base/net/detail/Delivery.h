// Where the callbacks of one load run: a run loop, an operation queue (one
// block at a time, in order, whatever the queue's width) or the calling
// thread. Any thread may post; blocks run in the order posted.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "base/core/Ref.h"
#include "base/thread/Block.h"
#include "base/thread/OperationQueue.h"
#include "base/thread/RunLoop.h"

namespace base::netdetail {

// Calls `onGone` when the last copy of what it returns goes. A block that captures it lets go of what `onGone`
// lets go of whether it runs or its context ends without running it (a stopped run loop whose thread exits).
[[nodiscard]] std::shared_ptr<void> whenGone(Block onGone);

class Delivery {
public:
    virtual ~Delivery() = default;
    virtual void post(Block block) = 0;

    [[nodiscard]] static std::shared_ptr<Delivery> onRunLoop(Ref<RunLoop> loop);
    [[nodiscard]] static std::shared_ptr<Delivery> onQueue(Ref<OperationQueue> queue);
    // Runs each block at once on the posting thread.
    [[nodiscard]] static std::shared_ptr<Delivery> inlined();
};

// Holds posted blocks while paused and passes them on, in order, once every
// pause has its resume. A gate stops the blocks posted after it until it is
// opened, whatever the pauses do.
class PausableDelivery final : public Delivery {
public:
    explicit PausableDelivery(std::shared_ptr<Delivery> target) : _target(std::move(target)) {}
    void post(Block block) override;
    void pause();
    void resume();
    void addGate();
    // Opens the oldest gate (at once, or when it is reached).
    void openGate();
    // Lifts every pause and gate for good: what is held and what comes later
    // passes on. For a cancelled load, whose blocks only let go of it and
    // which nothing may resume or open any more.
    void end();

private:
    struct Item {
        Block block;
        bool gate = false;
    };
    // Blocks go on to the target under the lock, so that no later post
    // overtakes a flush. The target must not run blocks inline.
    void flushLocked();

    std::shared_ptr<Delivery> _target;
    std::mutex _mutex;
    // Guarded by _mutex:
    int _pauses = 0;
    int _openedGates = 0;
    bool _ended = false;
    std::deque<Item> _held;
};

}  // namespace base::netdetail
