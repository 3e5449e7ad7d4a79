/*
 * Passes a body to a new detached pthread in a heap-allocated Block, which belongs to the starter
 * until pthread_create succeeds and to the thread from then on.
 */
#include "base/thread/detail/DetachedThread.h"

#include <pthread.h>

#include <memory>
#include <system_error>

namespace base::detail {
namespace {

void* runBody(void* argument) {
    // Owned from the first line, so the Block is freed when the body is done.
    const std::unique_ptr<Block> body(static_cast<Block*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace

void startDetachedThread(Block body) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        if (error == 0) {
            auto owned = std::make_unique<Block>(std::move(body));
            pthread_t thread;
            error = pthread_create(&thread, &attributes, runBody, owned.get());
            if (error == 0) owned.release();  // the new thread's now
        }
        pthread_attr_destroy(&attributes);
    }
    // The pthread calls return their error number and do not set errno.
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start a thread");
}

}  // namespace base::detail
