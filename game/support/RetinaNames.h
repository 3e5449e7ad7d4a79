// Device-aware resource names: the "-ipadhd" or "-hd" twin of a file when the device wants one and
// the bundle holds it. Main thread (reads the content scale factor).
#pragma once

#include <string>
#include <string_view>

// The name of the variant of name for the running device:
// - a device suffix already in the name ("-hd", "-ipadhd" at the end of its stem) is dropped first;
// - a retina tablet takes "-ipadhd" when that file exists, else goes on as a retina phone;
// - a retina phone and a non-retina tablet take "-hd" when that file exists;
// - otherwise the name comes back as given. When a twin was looked for in vain and the plain file is
//   missing too, the console line "ERROR! Couldn't find file: <name>" says so.
[[nodiscard]] std::string getRetinaName(std::string_view name);
