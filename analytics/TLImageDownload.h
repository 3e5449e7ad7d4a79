// Pictures named by addresses from outside (the decide reply, remote variants, the designer), fetched
// through the web-image downloader while the calling thread waits. Bounded in bytes and in time, so an
// address can neither fill memory nor hold its caller for long. Any thread; it blocks.
#pragma once

#include <cstddef>
#include <optional>

#include "base/net/RequestCancellation.h"
#include "base/net/URL.h"
#include "base/value/Value.h"

inline constexpr size_t TLImageDownloadMaximumBytes = size_t(16) << 20;
inline constexpr double TLImageDownloadTimeout = 30;  // seconds for the whole download

// The bytes of a picture the downloader could decode; empty when the download fails, the server answers
// an error, the bytes are no picture, the body (announced or received) is larger than maximumBytes, or
// the whole takes longer than timeout seconds, or cancellation (when given) is cancelled before or while it
// runs. Giving up leaves the download, which goes on for any other caller that joined it.
[[nodiscard]] std::optional<base::Data> tl_downloadImageData(const base::URL& url,
                                                             size_t maximumBytes = TLImageDownloadMaximumBytes,
                                                             double timeout = TLImageDownloadTimeout,
                                                             base::RequestCancellation* cancellation = nullptr);
