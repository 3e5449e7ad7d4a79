// Hands the GL view's touch events to registered handlers: targeted handlers one touch at a time
// (claiming and swallowing), then standard handlers with the touches left, each list by ascending
// priority. Main thread only. Owned by the director, which makes it the GL view's touch delegate.
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/input/GXTouchDelegateProtocol.h"
#include "engine/input/GXTouchHandler.h"
#include "host/Touch.h"

// Touch event kinds, the index of a dispatch.
enum : uint32_t {
    kGXTouchBegan = 0,
    kGXTouchMoved = 1,
    kGXTouchEnded = 2,
    kGXTouchCancelled = 3,
    kGXTouchMax = 4,
};

// The methods and type bit of one event kind.
struct gxTouchHandlerHelperData {
    void (GXTouchAllAtOnceDelegate::*touchesSel)(const host::TouchSet&, host::TouchEvent*);
    // Null for began, which answers whether the touch is claimed and is called on its own.
    void (GXTouchOneByOneDelegate::*touchSel)(host::Touch*, host::TouchEvent*);
    int32_t type;
};

class GXTouchDispatcher : public base::Object, public host::TouchDelegate {
public:
    GXTouchDispatcher();
    // Older name of the shared director's touch dispatcher.
    static GXTouchDispatcher* sharedDispatcher();

    // Registration. The handler keeps the delegate alive. A new handler goes before handlers of
    // the same priority. During a dispatch the change waits until the dispatch ends; a queued
    // removal of the same delegate is cancelled instead when the delegate still has a handler.
    template <class D>
        requires std::derived_from<D, base::Object> && std::derived_from<D, GXTouchAllAtOnceDelegate>
    void addStandardDelegate(D* delegate, int32_t priority) {
        addStandardDelegate(static_cast<base::Object*>(delegate), static_cast<GXTouchAllAtOnceDelegate*>(delegate),
                            priority);
    }
    template <class D>
        requires std::derived_from<D, base::Object> && std::derived_from<D, GXTouchOneByOneDelegate>
    void addTargetedDelegate(D* delegate, int32_t priority, bool swallowsTouches) {
        addTargetedDelegate(static_cast<base::Object*>(delegate), static_cast<GXTouchOneByOneDelegate*>(delegate),
                            priority, swallowsTouches);
    }
    // object and delegate are the same receiver seen as an object and as the protocol.
    void addStandardDelegate(base::Object* object, GXTouchAllAtOnceDelegate* delegate, int32_t priority);
    void addTargetedDelegate(base::Object* object, GXTouchOneByOneDelegate* delegate, int32_t priority,
                             bool swallowsTouches);

    // Removes the first targeted and the first standard handler of the delegate; null is ignored.
    // During a dispatch a queued add of the delegate is dropped instead, or else the removal waits.
    void removeDelegate(base::Object* delegate);
    // During a dispatch: after the queued adds and removals.
    void removeAllDelegates();
    // The delegate's first targeted handler, else its first standard one, else a queued one; null.
    [[nodiscard]] GXTouchHandler* findHandler(base::Object* delegate) const;
    // Re-sorts both lists (at the end of a dispatch when one is running).
    void setPriority(int32_t priority, base::Object* delegate);

    // While off, touch events are dropped (scene transitions turn it off).
    [[nodiscard]] bool dispatchEvents() const { return _dispatchEvents; }
    void setDispatchEvents(bool on) { _dispatchEvents = on; }
    [[nodiscard]] bool isLocked() const { return _lockDepth > 0; }

    [[nodiscard]] const std::vector<base::Ref<GXTargetedTouchHandler>>& targetedHandlers() const {
        return _targetedHandlers;
    }
    [[nodiscard]] const std::vector<base::Ref<GXStandardTouchHandler>>& standardHandlers() const {
        return _standardHandlers;
    }

    // The GL view's events.
    void touchesBegan(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesMoved(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesEnded(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesCancelled(const host::TouchSet& touches, host::TouchEvent* event) override;
    // One dispatch of the event kind index (kGXTouchBegan...).
    void touches(const host::TouchSet& touches, host::TouchEvent* event, uint32_t index);

private:
    void addHandler(base::Ref<GXTouchHandler> handler);
    template <class H>
    static void forceAddHandler(base::Ref<H> handler, std::vector<base::Ref<H>>& array);
    void forceRemoveDelegate(base::Object* delegate);
    void forceRemoveAllDelegates();
    bool removeDelegateFromQueue(base::Object* delegate, std::vector<base::Ref<GXTouchHandler>>& queue);
    bool removeDelegateFromQueue(base::Object* delegate, std::vector<base::Ref<base::Object>>& queue);
    void rearrangeHandlers();
    // The delegate's handler in the lists (not the add queue), or null.
    [[nodiscard]] GXTouchHandler* registeredHandler(base::Object* delegate) const;
    void applyQueuedChanges();

    std::vector<base::Ref<GXTargetedTouchHandler>> _targetedHandlers;
    std::vector<base::Ref<GXStandardTouchHandler>> _standardHandlers;
    // Dispatches running (one inside another when a delegate feeds touches back in); queued
    // changes are applied when the outermost ends.
    int _lockDepth = 0;
    bool _toAdd = false;
    bool _toRemove = false;
    bool _toQuit = false;
    // A priority changed during a dispatch: the lists are re-sorted when it ends.
    bool _toRearrange = false;
    std::vector<base::Ref<GXTouchHandler>> _handlersToAdd;
    std::vector<base::Ref<base::Object>> _handlersToRemove;  // delegates
    bool _dispatchEvents = true;
    gxTouchHandlerHelperData _handlerHelperData[kGXTouchMax];
};
