// The crash context's serial queues: logging, binary images and exception recording.
// Any thread; made on first use and kept for the process (a second start of the kit waits for what is
// queued on them), never NULL.
#pragma once

#include "base/thread/DispatchQueue.h"

namespace crash {

base::DispatchQueue* loggingQueue();
base::DispatchQueue* binaryImagesQueue();
base::DispatchQueue* exceptionQueue();

}  // namespace crash
