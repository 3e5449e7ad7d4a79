// The image transformer: pictures to {"images": [{"scale", "mime_type", "data"}], "size", …} and back,
// with images named by URL downloaded once per process (bounded in size and time, never on the main
// thread: there only downloaded images are found). Any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "abtest/TLValueTransformer.h"
#include "host/Image.h"
#include "host/Picture.h"

// Registered as "TLUIImageToNSDictionaryValueTransformer".
base::Ref<TLValueTransformer> TLMakeImageValueTransformer();

// The downloaded pictures of the "url" frames anywhere in value; while they are held they stay downloaded.
// The addresses not downloaded yet go to missing.
std::vector<base::Ref<host::Picture>> TLDownloadedImages(const base::Value& value,
                                                         std::vector<std::string>* missing = nullptr);
// Downloads them on a worker; completion then runs on the main queue.
void TLPrefetchImages(std::vector<std::string> urls, std::function<void()> completion);

// The pixel bytes past which downloaded pictures nothing else holds are let go of, oldest first.
inline constexpr size_t TLDownloadedImagesBudget = size_t(64) << 20;
// Tests: another budget.
void TLSetDownloadedImagesBudgetForTesting(size_t bytes);

// The pixel bytes the frames of one image value may hold together: as many as one picture may. Frames come
// from outside, and a few bytes of them (a small compressed picture, or one redrawn to a large size) can stand
// for a great many pixels each; past this the value reads as no image.
inline constexpr size_t TLImageValueFramesBudget = host::Image::MaximumBytes;
// Tests: another budget.
void TLSetImageValueFramesBudgetForTesting(size_t bytes);
