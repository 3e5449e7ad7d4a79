// The crash context's serial queues: logging, binary images and exception recording.
// Any thread; made (and replaced) by TRMContextInitialize, never NULL afterwards.
#pragma once

#include "base/thread/DispatchQueue.h"

namespace crash {

base::DispatchQueue* loggingQueue();
base::DispatchQueue* binaryImagesQueue();
base::DispatchQueue* exceptionQueue();

}  // namespace crash
