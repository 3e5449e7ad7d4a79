#include "host/Responder.h"

#include <utility>

#include "host/detail/ForcedResign.h"

namespace host {

namespace {
Responder* gFirstResponder = nullptr;   // main thread only; cleared when it goes
const Responder* gForcedOut = nullptr;  // the one detail::forceResignFirstResponder is resigning
}  // namespace

Responder::~Responder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

void Responder::touchesBegan(const TouchSet& touches, TouchEvent* event) {
    if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, TouchEvent* event) {
    if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, TouchEvent* event) {
    if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, TouchEvent* event) {
    if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

Responder* Responder::firstResponder() { return gFirstResponder; }

bool Responder::becomeFirstResponder() {
    if (gFirstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
    // The one before may have handed its place on as it left (a field's delegate moving the editing
    // on): the one it went to keeps it, instead of being left marked as editing without it.
    if (gFirstResponder) return gFirstResponder == this;
    gFirstResponder = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirstResponder != this) return true;
    if (gForcedOut != this && !canResignFirstResponder()) return false;
    gFirstResponder = nullptr;
    return true;
}

void detail::forceResignFirstResponder(Responder& responder) {
    const Responder* outer = std::exchange(gForcedOut, &responder);
    responder.resignFirstResponder();
    gForcedOut = outer;
}

}  // namespace host
