// Reads a property-list file whose top level is a dictionary, as the engine's loaders need it.
// Any thread; stateless.
#pragma once

#include <string_view>

#include "base/value/Value.h"

// The dictionary, or a null Value when the file is missing, unreadable or not a dictionary. A file
// over kGXMaxLoadedFileLength is refused by its size, unread, with a logged line.
[[nodiscard]] base::Value gxDictionaryWithContentsOfFile(std::string_view path);
