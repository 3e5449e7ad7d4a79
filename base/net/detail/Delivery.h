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

class Delivery {
public:
    virtual ~Delivery() = default;
    virtual void post(Block block) = 0;

    [[nodiscard]] static std::shared_ptr<Delivery> onRunLoop(Ref<RunLoop> loop);
    [[nodiscard]] static std::shared_ptr<Delivery> onQueue(Ref<OperationQueue> queue);
    // Runs each block at once on the posting thread.
    [[nodiscard]] static std::shared_ptr<Delivery> inlined();
};

}  // namespace base::netdetail
