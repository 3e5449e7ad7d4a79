// Ending a first responder that has left its window, for View: no one can type to it or tap elsewhere
// to end its editing there, so its canResignFirstResponder (a delegate's refusal) is not asked.
// Main thread only.
#pragma once

namespace host {
class Responder;
}

namespace host::detail {

void forceResignFirstResponder(Responder& responder);

}  // namespace host::detail
