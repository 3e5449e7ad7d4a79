// Calls that another library may watch: after their own code ran, the view layer (a view moved to a
// window or a superview, a table row selected) and the analytics client (an event tracked) report the
// call by its method name with the receiver and the arguments. One process-wide observer, installed
// once; reports come from the caller's thread.
#pragma once

#include <span>
#include <string_view>

#include "base/core/Object.h"
#include "base/value/Value.h"

namespace host::HookableCalls {

using Observer = void (*)(base::Object* receiver, std::string_view selector, std::span<const base::Value> arguments);

// Replaces the observer; null stops the reports.
void setObserver(Observer observer);
// Tells the observer, when there is one, that receiver's selector ran with arguments.
void didCall(base::Object* receiver, std::string_view selector, std::span<const base::Value> arguments = {});

}  // namespace host::HookableCalls
