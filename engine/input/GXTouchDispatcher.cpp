/*
 * Keeps two priority-sorted handler lists and walks them for each touch event, targeted handlers
 * first and standard ones with whatever was not swallowed. A lock depth counts the dispatches in
 * progress. While it is above zero, adds, removals and re-sorting are only queued or flagged, so
 * that callbacks can change registrations without disturbing the iteration. When the outermost
 * dispatch ends, applyQueuedChanges carries them out in a fixed order: re-sort, remove, add,
 * remove all.
 */
#include "engine/input/GXTouchDispatcher.h"

#include <algorithm>
#include <cassert>

// The rows are indexed by event kind, so their order has to follow kGXTouchBegan to
// kGXTouchCancelled.
GXTouchDispatcher::GXTouchDispatcher()
    : _handlerHelperData{
          {&GXTouchAllAtOnceDelegate::gxTouchesBegan, nullptr, kGXTouchSelectorBeganBit},
          {&GXTouchAllAtOnceDelegate::gxTouchesMoved, &GXTouchOneByOneDelegate::gxTouchMoved,
           kGXTouchSelectorMovedBit},
          {&GXTouchAllAtOnceDelegate::gxTouchesEnded, &GXTouchOneByOneDelegate::gxTouchEnded,
           kGXTouchSelectorEndedBit},
          {&GXTouchAllAtOnceDelegate::gxTouchesCancelled, &GXTouchOneByOneDelegate::gxTouchCancelled,
           kGXTouchSelectorCancelledBit},
      } {
    _targetedHandlers.reserve(8);
    _standardHandlers.reserve(4);
    _handlersToAdd.reserve(8);
    _handlersToRemove.reserve(8);
}

void GXTouchDispatcher::addStandardDelegate(base::Object* object, GXTouchAllAtOnceDelegate* delegate,
                                            int32_t priority) {
    // A null handler from the factory is dropped here, because addHandler dereferences what it is
    // given.
    if (auto handler = GXStandardTouchHandler::handlerWithDelegate(object, delegate, priority)) addHandler(handler);
}

void GXTouchDispatcher::addTargetedDelegate(base::Object* object, GXTouchOneByOneDelegate* delegate, int32_t priority,
                                            bool swallowsTouches) {
    if (auto handler = GXTargetedTouchHandler::handlerWithDelegate(object, delegate, priority, swallowsTouches)) {
        addHandler(handler);
    }
}

void GXTouchDispatcher::addHandler(base::Ref<GXTouchHandler> handler) {
    if (!isLocked()) {
        // The handler's dynamic type chooses the list; whatever is not targeted is taken to be
        // standard.
        if (auto targeted = base::dynamic_ref_cast<GXTargetedTouchHandler>(handler)) {
            forceAddHandler(targeted, _targetedHandlers);
        } else {
            forceAddHandler(base::dynamic_ref_cast<GXStandardTouchHandler>(handler), _standardHandlers);
        }
        return;
    }
    // Removing and re-adding itself within one dispatch keeps a delegate's old handler, with its
    // claimed touches, and gives it the priority and swallowing asked for now (a layer re-registering
    // with new settings from a touch). A delegate without one would lose its registration that way,
    // and one re-added as the other kind would keep the kind it asked to leave: their adds are queued
    // after all, the old kind's removal first.
    base::Object* delegate = handler->delegate();
    // Taking the delegate out of the removal queue cancels that removal. Without one pending, the
    // handler is simply queued below.
    if (removeDelegateFromQueue(delegate, _handlersToRemove)) {
        _toRemove = !_handlersToRemove.empty();
        // An add queued since is superseded by this one.
        if (removeDelegateFromQueue(delegate, _handlersToAdd)) _toAdd = !_handlersToAdd.empty();
        if (GXTouchHandler* registered = registeredHandler(delegate)) {
            auto* targeted = dynamic_cast<GXTargetedTouchHandler*>(registered);
            auto* wanted = dynamic_cast<GXTargetedTouchHandler*>(handler.get());
            // Same kind on both sides: the registered handler is updated in place and the new one
            // is thrown away, so touches claimed before the change still get their later events.
            if ((targeted != nullptr) == (wanted != nullptr)) {
                if (registered->priority() != handler->priority()) {
                    registered->setPriority(handler->priority());
                    // The priority is already changed but the position in the list is not; moving
                    // the handler now would disturb the running iteration.
                    _toRearrange = true;
                }
                if (targeted) targeted->setSwallowsTouches(wanted->swallowsTouches());
                return;
            }
            // Puts back the removal taken out above. A targeted delegate re-added as standard thus
            // has both a removal and an add queued, and ends with just the standard handler.
            _handlersToRemove.emplace_back(delegate);
            _toRemove = true;
        }
    }
    _handlersToAdd.push_back(std::move(handler));
    _toAdd = true;
}

// Inserts after all handlers of lower priority and before those of equal priority. With priorities
// -5, 0, 10 in the list, a new 0 has one lower entry and lands at index 1, ahead of the older 0.
// This relies on the list being sorted already.
template <class H>
void GXTouchDispatcher::forceAddHandler(base::Ref<H> handler, std::vector<base::Ref<H>>& array) {
    const int32_t priority = handler->priority();
    const auto lower = std::count_if(array.begin(), array.end(),
                                     [priority](const base::Ref<H>& h) { return h->priority() < priority; });
    array.insert(array.begin() + lower, std::move(handler));
}

void GXTouchDispatcher::removeDelegate(base::Object* delegate) {
    if (!delegate) return;
    if (!isLocked()) {
        forceRemoveDelegate(delegate);
        return;
    }
    // A queued add has not reached the lists, so dropping it is enough. If the delegate was
    // changing its kind, the removal of its old handler is still queued and still takes place.
    if (removeDelegateFromQueue(delegate, _handlersToAdd)) {
        _toAdd = !_handlersToAdd.empty();
        return;
    }
    _handlersToRemove.emplace_back(delegate);
    _toRemove = true;
}

// Drops the first match and reports whether there was one; callers then recompute the matching
// flag from whether the queue is empty.
bool GXTouchDispatcher::removeDelegateFromQueue(base::Object* delegate, std::vector<base::Ref<GXTouchHandler>>& queue) {
    auto it = std::find_if(queue.begin(), queue.end(),
                           [delegate](const base::Ref<GXTouchHandler>& h) { return h->delegate() == delegate; });
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

bool GXTouchDispatcher::removeDelegateFromQueue(base::Object* delegate, std::vector<base::Ref<base::Object>>& queue) {
    auto it = std::find_if(queue.begin(), queue.end(),
                           [delegate](const base::Ref<base::Object>& d) { return d.get() == delegate; });
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

void GXTouchDispatcher::forceRemoveDelegate(base::Object* delegate) {
    auto eraseFirst = [delegate](auto& array) {
        auto it = std::find_if(array.begin(), array.end(), [delegate](const auto& h) { return h->delegate() == delegate; });
        if (it == array.end()) return;
        // Released after the erase: the delegate's destructor may call back in.
        auto doomed = std::move(*it);
        array.erase(it);
    };
    // Both lists are tried, since one delegate can be registered as targeted and as standard at
    // once.
    eraseFirst(_targetedHandlers);
    eraseFirst(_standardHandlers);
}

void GXTouchDispatcher::removeAllDelegates() {
    if (isLocked()) {
        _toQuit = true;
    } else {
        forceRemoveAllDelegates();
    }
}

void GXTouchDispatcher::forceRemoveAllDelegates() {
    // Released after the lists are empty: a delegate's destructor may call back in.
    auto targeted = std::move(_targetedHandlers);
    auto standard = std::move(_standardHandlers);
    // Leaves the members definitely empty before the moved-out handlers are released at the end of
    // the function.
    _targetedHandlers.clear();
    _standardHandlers.clear();
}

GXTouchHandler* GXTouchDispatcher::registeredHandler(base::Object* delegate) const {
    for (const auto& h : _targetedHandlers) {
        if (h->delegate() == delegate) return h.get();
    }
    for (const auto& h : _standardHandlers) {
        if (h->delegate() == delegate) return h.get();
    }
    return nullptr;
}

GXTouchHandler* GXTouchDispatcher::findHandler(base::Object* delegate) const {
    if (GXTouchHandler* registered = registeredHandler(delegate)) return registered;
    // A handler still waiting to be added can be found too, so a priority set on it now counts
    // when it is inserted later.
    if (_toAdd) {
        for (const auto& h : _handlersToAdd) {
            if (h->delegate() == delegate) return h.get();
        }
    }
    return nullptr;
}

void GXTouchDispatcher::setPriority(int32_t priority, base::Object* delegate) {
    if (GXTouchHandler* handler = findHandler(delegate)) handler->setPriority(priority);
    // Sorting the lists under a running dispatch would serve handlers twice or not at all.
    if (isLocked()) {
        _toRearrange = true;
    } else {
        rearrangeHandlers();
    }
}

// The sort is stable, so handlers of equal priority keep their order and newer ones stay in front.
void GXTouchDispatcher::rearrangeHandlers() {
    auto byPriority = [](const auto& a, const auto& b) { return a->priority() < b->priority(); };
    std::stable_sort(_targetedHandlers.begin(), _targetedHandlers.end(), byPriority);
    std::stable_sort(_standardHandlers.begin(), _standardHandlers.end(), byPriority);
}

// The switch is tested in these four entry points, not in touches(), so a direct call to touches()
// dispatches even while it is off. An event dropped here leaves claims untouched, even if it was
// the end of a touch.
void GXTouchDispatcher::touchesBegan(const host::TouchSet& touches, host::TouchEvent* event) {
    if (_dispatchEvents) this->touches(touches, event, kGXTouchBegan);
}

void GXTouchDispatcher::touchesMoved(const host::TouchSet& touches, host::TouchEvent* event) {
    if (_dispatchEvents) this->touches(touches, event, kGXTouchMoved);
}

void GXTouchDispatcher::touchesEnded(const host::TouchSet& touches, host::TouchEvent* event) {
    if (_dispatchEvents) this->touches(touches, event, kGXTouchEnded);
}

void GXTouchDispatcher::touchesCancelled(const host::TouchSet& touches, host::TouchEvent* event) {
    if (_dispatchEvents) this->touches(touches, event, kGXTouchCancelled);
}

// Runs one event through both lists. Targeted handlers get each touch in turn: began asks every
// handler reached whether it claims the touch, and later kinds go to handlers holding a claim.
// Standard handlers then get the remaining touches in one call, or no call if none remain.
void GXTouchDispatcher::touches(const host::TouchSet& touches, host::TouchEvent* event, uint32_t index) {
    assert(index < kGXTouchMax);
    // Keeps a bad index from reading past the helper table in builds where assert is compiled out.
    if (index >= kGXTouchMax) return;
    // A delegate may drop the director's last reference to this dispatcher.
    const base::Ref<GXTouchDispatcher> keepAlive(this);
    // Counts rather than flags, because a callback may start another dispatch; the inner one must
    // not apply changes while the outer is still iterating.
    ++_lockDepth;

    // The lists do not change while locked, so plain iteration is safe.
    const size_t targetedCount = _targetedHandlers.size();
    const size_t standardCount = _standardHandlers.size();
    // Swallowed touches are taken out of a copy only when standard handlers will see the rest.
    const bool needsMutableSet = targetedCount > 0 && standardCount > 0;
    host::TouchSet mutableCopy;
    if (needsMutableSet) mutableCopy = touches;
    const host::TouchSet& remaining = needsMutableSet ? mutableCopy : touches;
    const gxTouchHandlerHelperData& helper = _handlerHelperData[index];

    if (targetedCount > 0) {
        for (const base::Ref<host::Touch>& touch : touches) {
            for (const base::Ref<GXTargetedTouchHandler>& handler : _targetedHandlers) {
                bool claimed = false;
                if (index == kGXTouchBegan) {
                    claimed = handler->touchDelegate()->gxTouchBegan(touch.get(), event);
                    // The claim is recorded on the handler, which is how later events of this
                    // touch find their way back to it.
                    if (claimed) handler->claim(touch.get());
                } else if (handler->hasClaimed(touch.get())) {
                    claimed = true;
                    if (handler->enabledSelectors() & helper.type) {
                        (handler->touchDelegate()->*helper.touchSel)(touch.get(), event);
                    }
                    // Stands outside the selector test so that the claim is released even when the
                    // delegate does not implement ended or cancelled.
                    if (helper.type & (kGXTouchSelectorEndedBit | kGXTouchSelectorCancelledBit)) {
                        handler->unclaim(touch.get());
                    }
                }
                // Applies to every event kind: a swallowed touch is hidden from later targeted
                // handlers and from standard ones when it moves and ends as well as when it
                // begins. A claim without swallowing lets the touch go on.
                if (claimed && handler->swallowsTouches()) {
                    if (needsMutableSet) {
                        auto it = std::find(mutableCopy.begin(), mutableCopy.end(), touch);
                        if (it != mutableCopy.end()) mutableCopy.erase(it);
                    }
                    break;
                }
            }
        }
    }

    if (standardCount > 0 && !remaining.empty()) {
        for (const base::Ref<GXStandardTouchHandler>& handler : _standardHandlers) {
            if (handler->enabledSelectors() & helper.type) {
                (handler->touchesDelegate()->*helper.touchesSel)(remaining, event);
            }
        }
    }

    // keepAlive is still in scope here, so the queues can be applied even if a callback released
    // the last outside reference.
    if (--_lockDepth == 0) applyQueuedChanges();
}

void GXTouchDispatcher::applyQueuedChanges() {
    if (_toRearrange) {
        _toRearrange = false;
        rearrangeHandlers();
    }
    // Removals first: a delegate queued for both is one changing its kind of handler, whose old one
    // goes. Otherwise the queues never hold the same delegate, so their order changes nothing else.
    if (_toRemove) {
        // The flag is reset and the queue emptied before any handler is released. The dispatcher
        // is unlocked by now, so a delegate's destructor that calls back in changes the lists
        // directly and does not touch the queue being walked.
        _toRemove = false;
        auto queued = std::move(_handlersToRemove);
        _handlersToRemove.clear();
        for (auto& delegate : queued) forceRemoveDelegate(delegate.get());
    }
    if (_toAdd) {
        _toAdd = false;
        auto queued = std::move(_handlersToAdd);
        _handlersToAdd.clear();
        for (auto& handler : queued) {
            if (auto targeted = base::dynamic_ref_cast<GXTargetedTouchHandler>(handler)) {
                forceAddHandler(targeted, _targetedHandlers);
            } else {
                forceAddHandler(base::dynamic_ref_cast<GXStandardTouchHandler>(handler), _standardHandlers);
            }
        }
    }
    // Comes last so that handlers added a moment ago are cleared as well.
    if (_toQuit) {
        _toQuit = false;
        forceRemoveAllDelegates();
    }
}
