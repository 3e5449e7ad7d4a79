#include "base/net/detail/Delivery.h"

namespace base::netdetail {

namespace {

class RunLoopDelivery final : public Delivery {
public:
    explicit RunLoopDelivery(Ref<RunLoop> loop) : _loop(std::move(loop)) {}
    void post(Block block) override { _loop->perform(std::move(block)); }

private:
    Ref<RunLoop> _loop;
};

// Keeps its own FIFO and hands the queue one operation at a time, so that order
// holds even on a queue that runs several operations at once. One operation runs
// the blocks waiting behind its own too, up to a budget, instead of handing each
// back to the queue: a response, its data and its end are one start, not three.
class QueueDelivery final : public Delivery, public std::enable_shared_from_this<QueueDelivery> {
public:
    explicit QueueDelivery(Ref<OperationQueue> queue) : _queue(std::move(queue)) {}

    // The queue is handed its operation after the lock is let go: the worker that runs it takes the
    // lock first thing, and woken while it was still held it would only sleep again. One operation at
    // a time (_draining) keeps the order.
    void post(Block block) override {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _pending.push_back(std::move(block));
            if (_draining) return;
            _draining = true;
        }
        submit();
    }

private:
    void submit() {
        auto self = shared_from_this();
        _queue->addOperationWithBlock([self] { self->runSome(); });
    }
    void runSome() {
        for (int budget = kDrainBudget; budget > 0; --budget) {
            Block block;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                if (_pending.empty()) {
                    _draining = false;
                    return;
                }
                block = std::move(_pending.front());
                _pending.pop_front();
            }
            block();
        }
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_pending.empty()) {
                _draining = false;
                return;
            }
        }
        submit();
    }

    // Blocks one operation runs before it lets the queue's other work in.
    static constexpr int kDrainBudget = 32;

    Ref<OperationQueue> _queue;
    std::mutex _mutex;
    std::deque<Block> _pending;  // Guarded by _mutex.
    bool _draining = false;      // Guarded by _mutex.
};

class InlineDelivery final : public Delivery {
public:
    void post(Block block) override { block(); }
};

}  // namespace

std::shared_ptr<Delivery> Delivery::onRunLoop(Ref<RunLoop> loop) { return std::make_shared<RunLoopDelivery>(std::move(loop)); }
std::shared_ptr<Delivery> Delivery::onQueue(Ref<OperationQueue> queue) {
    return std::make_shared<QueueDelivery>(std::move(queue));
}
void PausableDelivery::flushLocked() {
    while ((_pauses == 0 || _ended) && !_held.empty()) {
        Item& item = _held.front();
        if (!item.gate) {
            _target->post(std::move(item.block));
        } else if (!_ended) {
            if (_openedGates == 0) return;
            --_openedGates;
        }
        _held.pop_front();
    }
}

void PausableDelivery::post(Block block) {
    std::lock_guard<std::mutex> lock(_mutex);
    _held.push_back({std::move(block)});
    flushLocked();
}

void PausableDelivery::pause() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_pauses;
}

void PausableDelivery::resume() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_pauses > 0) --_pauses;
    flushLocked();
}

void PausableDelivery::addGate() {
    std::lock_guard<std::mutex> lock(_mutex);
    _held.push_back({nullptr, true});
    flushLocked();
}

void PausableDelivery::openGate() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_openedGates;
    flushLocked();
}

void PausableDelivery::end() {
    std::lock_guard<std::mutex> lock(_mutex);
    _ended = true;
    flushLocked();
}

std::shared_ptr<void> whenGone(Block onGone) {
    return std::shared_ptr<void>(nullptr, [onGone = std::move(onGone)](void*) { onGone(); });
}

std::shared_ptr<Delivery> Delivery::inlined() { return std::make_shared<InlineDelivery>(); }

}  // namespace base::netdetail
