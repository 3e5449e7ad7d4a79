// Request body streams are read once: a request sent again (a retry, a copied transfer, a second
// write of its body to a file) reads a fresh copy of its stream instead. Any thread.
#pragma once

#include "base/core/Ref.h"
#include "base/net/InputStream.h"
#include "base/net/URLRequest.h"

// A fresh copy of the stream when an earlier reader has opened it and it can be copied; else the
// stream itself (null stays null).
[[nodiscard]] base::Ref<base::InputStream> HNUnreadBodyStream(const base::Ref<base::InputStream>& stream);
// The request with its body stream made unread as above.
[[nodiscard]] base::URLRequest HNRequestWithUnreadBodyStream(base::URLRequest request);
