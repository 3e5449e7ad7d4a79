#include "base/thread/Thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "base/core/AutoreleasePool.h"
#include "base/thread/RunLoop.h"
#include "base/thread/ThreadHook.h"
#include "base/thread/detail/DetachedThread.h"

namespace base {
namespace {

int currentTid() {
    thread_local const int tid = static_cast<int>(::gettid());
    return tid;
}

// 0 means the process's first thread, whose id is the process id.
std::atomic<int> gMainTid{0};
int mainTid() {
    static const int firstThread = static_cast<int>(::getpid());
    const int tid = gMainTid.load(std::memory_order_acquire);
    return tid ? tid : firstThread;
}

void applySystemName(const std::string& name) {
    // The system keeps at most 15 bytes and refuses longer names outright.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

// Holds the calling thread's object and lets go of it when the thread exits.
class ThreadRegistry {
public:
    static Thread*& slot() {
        thread_local Holder holder;
        return holder.thread;
    }
    static Thread* mainObject() {
        // Lives as long as the process; never destroyed, so that late users
        // during exit still find it.
        static Thread* const main = new Thread(Thread::Adopted{}, true);
        return main;
    }

private:
    struct Holder {
        Thread* thread = nullptr;
        ~Holder() {
            if (!thread || thread->isMain()) return;
            Thread* t = thread;
            thread = nullptr;
            t->finish();
            t->release();
        }
    };
};

Thread::Thread(Block body) : _body(std::move(body)), _runLoop(Ref<RunLoop>::adopt(new RunLoop(this))) {}

Thread::Thread(Adopted, bool main)
    : _runLoop(Ref<RunLoop>::adopt(new RunLoop(this))), _main(main) {
    _state.store(State::Running);
    if (main) _name = "main";
}

Thread::~Thread() { _runLoop->detachFromThread(); }

Thread* Thread::current() {
    Thread*& slot = ThreadRegistry::slot();
    if (slot) return slot;
    if (currentTid() == mainTid()) {
        slot = ThreadRegistry::mainObject();
    } else {
        slot = new Thread(Adopted{}, false);  // the registry owns this reference
    }
    slot->bindToCallingThread();
    return slot;
}

Thread* Thread::mainThread() { return ThreadRegistry::mainObject(); }

bool Thread::isMainThread() { return currentTid() == mainTid(); }

bool Thread::markMainThread() {
    Thread* main = ThreadRegistry::mainObject();
    const int me = currentTid();
    int bound = 0;
    // Claim the main object for this thread unless another thread has it.
    if (!main->_tid.compare_exchange_strong(bound, me) && bound != me) return false;
    Thread*& slot = ThreadRegistry::slot();
    if (slot && slot != main) return false;  // this thread already has an object of its own
    gMainTid.store(me, std::memory_order_release);
    slot = main;
    return true;
}

Ref<Thread> Thread::detachNewThread(Block body) {
    Ref<Thread> thread = make<Thread>(std::move(body));
    thread->start();
    return thread;
}

Ref<Thread> Thread::detachRunLoopThread(std::string name) {
    Ref<Thread> thread = make<Thread>([] { RunLoop::current()->run(); });
    thread->setName(std::move(name));
    thread->start();
    return thread;
}

void Thread::start() {
    State idle = State::Idle;
    if (!_state.compare_exchange_strong(idle, State::Running)) return;  // started already
    try {
        detail::startDetachedThread([self = Ref<Thread>(this)]() mutable { entry(std::move(self)); });
    } catch (...) {
        _state.store(State::Idle);
        throw;
    }
}

void Thread::entry(Ref<Thread> self) {
    Thread*& slot = ThreadRegistry::slot();
    slot = self.get();
    slot->retain();  // the registry's reference, given back at thread exit
    self->bindToCallingThread();
    runThreadHook();
    {
        AutoreleasePool pool;
        Block body = std::move(self->_body);
        if (body) body();
    }
    // The registry finishes the thread as it exits.
}

void Thread::bindToCallingThread() {
    _tid.store(currentTid());
    std::string name = this->name();
    if (!name.empty() && !_main) applySystemName(name);
}

void Thread::finish() {
    // Its loop refuses work before the thread reads as finished: whoever sees it finished can
    // queue nothing more on it.
    _runLoop->detachFromThread();
    _state.store(State::Finished);
}

std::string Thread::name() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _name;
}

void Thread::setName(std::string name) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _name = name;
    }
    if (_tid.load() == currentTid()) applySystemName(name);
}

bool Thread::isMain() const { return _main; }

bool Thread::performBlock(Block block, bool wait) {
    if (!wait) return _runLoop->perform(std::move(block));
    if (current() == this) {
        block();
        return true;
    }
    // The waiter is told when the queued call is destroyed: after it ran, or
    // unrun when the thread ends first.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
    };
    struct Signal {
        std::shared_ptr<Waiter> waiter;
        ~Signal() {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->done = true;
            waiter->cv.notify_all();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    auto signal = std::make_shared<Signal>();
    signal->waiter = waiter;
    const bool queued = _runLoop->perform([block = std::move(block), signal = std::move(signal)] {
        block();
        std::lock_guard<std::mutex> lock(signal->waiter->mutex);
        signal->waiter->ran = true;
    });
    if (!queued) return false;
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    return waiter->ran;
}

bool Thread::performBlock(ObjectBlock block, Ref<Object> object, bool wait) {
    return performBlock([block = std::move(block), object = std::move(object)] { block(object.get()); }, wait);
}

std::string Thread::description() const {
    std::string text = Object::description();
    text.insert(text.size() - 1, "{name = " + name() + ", main = " + (_main ? "yes" : "no") + "}");
    return text;
}

}  // namespace base
