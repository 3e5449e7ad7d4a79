#include "host/Window.h"

#include <algorithm>
#include <utility>

namespace host {

namespace {
std::vector<Window*> gWindows;  // main thread only
Window* gKeyWindow = nullptr;
}  // namespace

base::Ref<Window> Window::windowWithFrame(Rect frame) {
    auto window = base::make<Window>();
    if (!window->initWithFrame(frame)) return nullptr;
    gWindows.push_back(window.get());
    return window;
}

Window::~Window() {
    std::erase(gWindows, this);
    if (gKeyWindow == this) gKeyWindow = nullptr;
    // The views hear that they left the window (a field ends its editing, a picture stops playing)
    // before the root controller goes, so that what it presents is already out of the window when it
    // takes it off: nothing may hold the window while it dies.
    const std::vector<base::Ref<ViewController>> presented = presentedControllers(nullptr);
    releaseSubviewsOfDyingWindow();
    // A presenter that outlives the window (its root controller held elsewhere) would stay presenting
    // for good: what it presented is dismissed with the window.
    endPresentations(presented);
    _rootViewController = nullptr;
}

std::vector<base::Ref<ViewController>> Window::presentedControllers(const View* within) const {
    std::vector<base::Ref<ViewController>> presented;
    for (const auto& view : subviews()) {
        ViewController* c = view->viewController();
        ViewController* presenter = c ? c->presentingViewController() : nullptr;
        if (presenter && (!within || (presenter->isViewLoaded() && presenter->view()->isDescendantOfView(within)))) {
            presented.emplace_back(c);
        }
    }
    return presented;
}

void Window::endPresentations(const std::vector<base::Ref<ViewController>>& presented) {
    for (const auto& c : presented) {
        if (ViewController* presenter = c->presentingViewController()) presenter->dismissViewControllerAnimated(false);
    }
}

Window* Window::keyWindow() { return gKeyWindow; }

const std::vector<Window*>& Window::windows() { return gWindows; }

void Window::setRootViewController(base::Ref<ViewController> controller) {
    if (controller == _rootViewController) return;
    base::Ref<ViewController> old = std::move(_rootViewController);
    if (old && old->isViewLoaded()) {
        // What its controllers present goes with its view, as with a window let go: it would stay over the new
        // root, presented by a controller no longer on the screen.
        endPresentations(presentedControllers(old->view()));
        if (_visible) old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        if (_visible) old->endAppearanceTransition();
    }
    _rootViewController = std::move(controller);
    if (!_rootViewController) return;
    View* view = _rootViewController->view();
    if (!view) return;
    view->setFrame(bounds());
    base::Ref<ViewController> root = _rootViewController;
    if (_visible) root->beginAppearanceTransition(true, false);
    insertSubview(base::Ref<View>(view), 0);
    if (_visible) {
        layoutIfNeeded();
        root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    gKeyWindow = this;
    if (_visible) return;
    _visible = true;
    addDamage(bounds());
    base::Ref<ViewController> root = _rootViewController;
    if (root) root->beginAppearanceTransition(true, false);
    // The views get their sizes (and GL views their drawables) before anything draws.
    layoutIfNeeded();
    if (root) root->endAppearanceTransition();
}

Window::TouchEntry* Window::entryFor(const Touch* touch) {
    auto it = _touchEntries.find(touch);
    return it == _touchEntries.end() ? nullptr : &it->second;
}

void Window::sendTouches(TouchPhase phase, const TouchSet& touches, TouchEvent* event) {
    base::Ref<Window> keep(this);
    std::erase_if(_touchEntries, [](const auto& entry) { return entry.second.touch.expired(); });
    std::erase_if(_touchFollowers, [](const auto& follower) { return follower.second.touch.expired(); });
    // Gesture recognisers of the touch's view and its superviews see the touches first.
    if (phase == TouchPhase::Began) {
        for (const auto& touch : touches) {
            std::vector<base::Ref<GestureRecognizer>> recognizers;
            for (View* v = touch->view(); v; v = v->superview()) {
                recognizers.insert(recognizers.end(), v->gestureRecognizers().begin(), v->gestureRecognizers().end());
            }
            if (!recognizers.empty()) _touchEntries[touch.get()] = {base::Weak<Touch>(touch), std::move(recognizers)};
        }
    }
    std::vector<base::Ref<GestureRecognizer>> order;
    for (const auto& touch : touches) {
        const TouchEntry* entry = entryFor(touch.get());
        if (!entry) continue;
        for (const auto& r : entry->recognizers) {
            if (std::find(order.begin(), order.end(), r) == order.end()) order.push_back(r);
        }
    }
    for (const auto& recognizer : order) {
        TouchSet theirs;
        for (const auto& touch : touches) {
            const TouchEntry* entry = entryFor(touch.get());
            if (!entry) continue;
            const auto& mine = entry->recognizers;
            if (std::find(mine.begin(), mine.end(), recognizer) != mine.end()) theirs.push_back(touch);
        }
        switch (phase) {
            case TouchPhase::Began: recognizer->touchesBegan(theirs, event); break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary: recognizer->touchesMoved(theirs, event); break;
            case TouchPhase::Ended: recognizer->touchesEnded(theirs, event); break;
            case TouchPhase::Cancelled: recognizer->touchesCancelled(theirs, event); break;
        }
    }
    // A recognised gesture that cancels touches takes them from the views, once.
    TouchSet deliver, cancel;
    for (const auto& touch : touches) {
        TouchEntry* entry = entryFor(touch.get());
        if (entry && entry->cancelled) continue;
        bool taken = false;
        if (entry) {
            for (const auto& r : entry->recognizers) {
                const auto state = r->state();
                const bool recognised = state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed ||
                                        state == GestureRecognizerState::Ended;
                taken = taken || (recognised && r->cancelsTouchesInView());
            }
        }
        if (taken && phase != TouchPhase::Began) {
            entry->cancelled = true;
            cancel.push_back(touch);
        } else {
            deliver.push_back(touch);
        }
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        for (const auto& touch : touches) _touchEntries.erase(touch.get());
    }
    deliverToViews(TouchPhase::Cancelled, cancel, event);
    deliverToViews(phase, deliver, event);
}

void Window::takeTouchesFor(const GestureRecognizer* recognizer) {
    base::Ref<Window> keep(this);
    TouchSet taken;
    for (auto& [address, entry] : _touchEntries) {
        base::Ref<Touch> touch = entry.touch.lock();
        if (!touch || entry.cancelled) continue;
        const auto& mine = entry.recognizers;
        if (std::none_of(mine.begin(), mine.end(), [&](const auto& r) { return r.get() == recognizer; })) continue;
        entry.cancelled = true;
        taken.push_back(touch);
    }
    deliverToViews(TouchPhase::Cancelled, taken, nullptr);
}

void Window::followTouch(Touch* touch, View* view) {
    if (touch && view) _touchFollowers[touch] = {base::Weak<Touch>(touch), base::Weak<View>(view)};
}

namespace {
void deliver(View& view, TouchPhase phase, const TouchSet& touches, TouchEvent* event) {
    switch (phase) {
        case TouchPhase::Began: view.touchesBegan(touches, event); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: view.touchesMoved(touches, event); break;
        case TouchPhase::Ended: view.touchesEnded(touches, event); break;
        case TouchPhase::Cancelled: view.touchesCancelled(touches, event); break;
    }
}
}  // namespace

void Window::deliverToViews(TouchPhase phase, const TouchSet& touches, TouchEvent* event) {
    // Decided before any view hears the event: one that takes the touch's view away as it hears the touch
    // has had the touch through the responder chain already.
    std::vector<std::pair<base::Ref<View>, base::Ref<Touch>>> strays;
    for (const auto& touch : touches) {
        auto it = _touchFollowers.find(touch.get());
        // An entry of a touch gone, at the same address, follows none.
        const bool followed = it != _touchFollowers.end() && it->second.touch.lock() == touch;
        base::Ref<View> follower = followed ? it->second.view.lock() : nullptr;
        if (follower && !(touch->view() && touch->view()->isDescendantOfView(follower.get())))
            strays.emplace_back(follower, touch);
    }
    std::vector<base::Ref<View>> views;
    for (const auto& touch : touches) {
        base::Ref<View> view(touch->view());
        if (view && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
    }
    for (const auto& view : views) {
        TouchSet mine;
        for (const auto& touch : touches)
            if (touch->view() == view.get()) mine.push_back(touch);
        deliver(*view, phase, mine, event);
    }
    while (!strays.empty()) {
        const base::Ref<View> follower = strays.front().first;
        TouchSet theirs;
        std::erase_if(strays, [&](const auto& stray) {
            if (stray.first != follower) return false;
            theirs.push_back(stray.second);
            return true;
        });
        deliver(*follower, phase, theirs, event);
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        for (const auto& touch : touches) _touchFollowers.erase(touch.get());
    }
}

void Window::sendMemoryWarning() {
    if (base::Ref<ViewController> root = _rootViewController) root->didReceiveMemoryWarning();
}

}  // namespace host

namespace host {

void Window::addDamage(const Rect& rect) {
    const Rect visible = rect.intersection(bounds());
    if (!visible.isEmpty()) _damage = _damage.unionWith(visible);
}

Rect Window::takeDamage() { return std::exchange(_damage, Rect{}); }

}  // namespace host
