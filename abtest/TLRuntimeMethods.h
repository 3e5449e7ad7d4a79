// The methods of the view layer and the analytics client that the designer and remote variants may
// read and call by name. Process-wide; registered once with the class table.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "abtest/TLRuntime.h"
#include "host/Color.h"

using TLMethodAdder = std::function<void(std::string_view className, std::string selector, TLMethodSignature signature,
                                         TLMethod::Implementation implementation)>;

// Adds the built-in methods through add.
void TLAddBuiltInMethods(const TLMethodAdder& add);

// Colours between the view layer and the transformers' TLColor.
base::Value TLBoxColor(host::Color color);
// Null when value holds no colour of a space with RGB meaning.
std::optional<host::Color> TLUnboxColor(const base::Value& value);
