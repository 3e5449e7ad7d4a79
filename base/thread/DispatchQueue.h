// Queues of blocks run in order (serial) or side by side (concurrent) on a
// small shared pool of worker threads, or on the main run loop (main()).
// Any thread. Queues are Objects; work queued on a queue keeps it alive.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"

namespace base {

class DispatchGroup;

class DispatchQueue : public Object {
public:
    enum class Kind { Serial, Concurrent };
    // Priorities of the global queues; a worker always takes work of the
    // highest priority waiting.
    enum class Priority { High, Default, Low, Background };

    // Served in order by the main thread's run loop.
    static DispatchQueue* main();
    // Process-wide concurrent queues. Barriers on them are plain blocks and
    // they cannot be suspended, since everyone shares them.
    static DispatchQueue* globalQueue(Priority priority = Priority::Default);
    // The queue whose block is running on the calling thread (the innermost,
    // when blocks run inside sync calls); on the main thread outside any
    // other queue, main(); else null.
    static DispatchQueue* current();

    // A new queue; its work goes to the pool at priority.
    static Ref<DispatchQueue> create(std::string label, Kind kind = Kind::Serial,
                                     Priority priority = Priority::Default);

    ~DispatchQueue() override;

    [[nodiscard]] const std::string& label() const { return _label; }
    [[nodiscard]] Kind kind() const { return _kind; }
    // Whether the calling thread is running a block of this queue, directly
    // or inside a sync call made from one. For main(): whether the calling
    // thread is the main thread.
    [[nodiscard]] bool isCurrent() const;

    // Queues block and returns at once.
    void async(Block block);
    // Runs block and returns when it has run; on a pool queue it runs on the
    // calling thread once its turn comes. A sync onto a serial queue (or a
    // sync barrier onto any queue) from a block of that very queue could
    // never return: it is reported as a programming error and aborts.
    void sync(Block block);
    // Queues block seconds from now (at once for 0 or less). Blocks due at the
    // same time are queued in the order they were given.
    void after(double seconds, Block block);
    // On a concurrent queue, a barrier block waits for every block queued
    // before it to finish and runs alone; blocks queued after it wait for it.
    // On a serial queue it is an ordinary block.
    void asyncBarrier(Block block);
    void syncBarrier(Block block);

    // Stops starting new blocks until resume(); blocks already running go on.
    // Calls nest: each suspend() needs its resume().
    void suspend();
    void resume();

    // A value tied to this queue under key (any address as an identity);
    // null removes it. The queue does not own value.
    void setSpecific(const void* key, void* value);
    [[nodiscard]] void* specific(const void* key) const;
    // The value under key of the current queue (see current()), or null.
    static void* getSpecific(const void* key);

    [[nodiscard]] std::string description() const override;

private:
    enum class Target { Pool, MainRunLoop, SharedPool };
    struct Item;
    DispatchQueue(std::string label, Kind kind, Priority priority, Target target);

    void enqueue(std::shared_ptr<Item> item);
    void syncItem(Block block, bool barrier);
    // The blocks a pump took off the queue, handed to their threads once _mutex is let go: a worker or
    // the main thread woken while the waker still held the lock would only wait for it.
    struct Starts;
    // Takes off whatever may start now (a sync caller is told at once). Called with _mutex held.
    void pumpLocked(Starts& starts);
    void start(Starts& starts);
    void runItem(std::shared_ptr<Item> item);
    void itemDone(bool barrier);

    const std::string _label;
    const Kind _kind;
    const Priority _priority;
    const Target _target;

    mutable std::mutex _mutex;
    // Taken under _mutex by a pump that takes blocks off, let go once they are handed on (never
    // the other way round).
    std::mutex _startMutex;
    // Guarded by _mutex:
    std::deque<std::shared_ptr<Item>> _items;
    int _running = 0;  // blocks started and not yet finished
    bool _barrierRunning = false;
    int _suspendCount = 0;
    std::map<const void*, void*> _specific;
};

}  // namespace base
