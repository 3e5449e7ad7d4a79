// The image transformer: pictures to {"images": [{"scale", "mime_type", "data"}], "size", …} and back,
// with images named by URL downloaded once per process. Any thread (downloads block the caller).
#pragma once

#include "abtest/TLValueTransformer.h"

// Registered as "TLUIImageToNSDictionaryValueTransformer".
base::Ref<TLValueTransformer> TLMakeImageValueTransformer();
