// The image transformer: pictures to {"images": [{"scale", "mime_type", "data"}], "size", …} and back,
// with images named by URL downloaded once per process (bounded in size and time, never on the main
// thread: there only downloaded images are found). Any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "abtest/TLValueTransformer.h"

// Registered as "TLUIImageToNSDictionaryValueTransformer".
base::Ref<TLValueTransformer> TLMakeImageValueTransformer();

// The addresses of "url" frames anywhere in value that are not downloaded yet.
std::vector<std::string> TLUncachedImageURLs(const base::Value& value);
// Downloads them on a worker; completion then runs on the main queue.
void TLPrefetchImages(std::vector<std::string> urls, std::function<void()> completion);
