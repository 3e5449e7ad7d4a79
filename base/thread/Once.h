// Once-only initialisation, safe against callers racing on several threads.
#pragma once

#include <mutex>
#include <utility>

namespace base {

// A static OnceToken per guarded initialisation.
using OnceToken = std::once_flag;

// Runs f the first time it is called with token; later and concurrent
// callers wait until that first run has finished.
template <class F>
void dispatchOnce(OnceToken& token, F&& f) {
    std::call_once(token, std::forward<F>(f));
}

}  // namespace base
