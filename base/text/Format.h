// printf-style formatting where "%@" prints an object's description().
// Any thread. Returns a new string; the arguments stay the caller's.
#pragma once

#include <cstdarg>
#include <string>

namespace base {

class Object;

// Every standard conversion (flags, width, precision and length modifiers,
// "*" for either) plus "%@", whose argument is a `const base::Object*`
// ("(null)" for null; flags, width and precision apply as for "%s").
// Pass the pointer of the Object base itself (`ref.get()`, or a pointer whose
// class has Object as its first base); "%n" writes nothing.
// Unchecked by the compiler because of "%@": prefer checkedFormat when the
// format has no "%@".
std::string format(const char* fmt, ...);
std::string vformat(const char* fmt, va_list args);

// The same, checked by the compiler against the arguments; "%@" is refused.
std::string checkedFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
