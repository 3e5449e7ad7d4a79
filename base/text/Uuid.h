// Random (version 4) UUIDs. Any thread.
#pragma once

#include <string>

namespace base {

// A new UUID from the secure random source in the platform's string form:
// 36 characters, upper-case hex in 8-4-4-4-12 groups.
std::string uuidString();

}  // namespace base
