/*
 * Carries view controller appearances from a process-wide observer to one delegate. The host calls
 * a static function, which takes a reference to the shared instance and lets it filter by tracking
 * state and class name before telling the delegate. One mutex guards the shared instance and the
 * installing of the observer, another the fields of each instance; where both are held, the shared
 * one is taken first. The delegate is called with neither held, so it may call back into the
 * tracker.
 */
#include "platform/census/TRMAnalyticsViewControllerTrackingController.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "host/ViewController.h"

namespace {
std::mutex gSharedMutex;
base::Ref<TRMAnalyticsViewControllerTrackingController>& gShared() {  // Guarded by gSharedMutex
    // The holder is never destroyed, so a delegate that dies during exit can still reach the
    // shared instance.
    static auto& value = *new base::Ref<TRMAnalyticsViewControllerTrackingController>;
    return value;
}
}  // namespace

TRMAnalyticsViewControllerTrackingController* TRMAnalyticsViewControllerTrackingController::sharedInstance() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared()) gShared() = base::make<TRMAnalyticsViewControllerTrackingController>();
    // The pointer carries no ownership: it lasts until the shared instance is disposed of, unless
    // the caller takes a reference of its own.
    return gShared().get();
}

void TRMAnalyticsViewControllerTrackingController::disposeSharedInstance() {
    std::lock_guard lock(gSharedMutex);
    // What the shared instance watched stops with it; a later shared instance starts afresh.
    if (gShared() && gShared()->isTracking()) host::ViewController::setAppearanceObserver(nullptr);
    gShared() = nullptr;
}

std::string TRMAnalyticsViewControllerTrackingController::classNameOf(const host::ViewController* viewController) {
    if (!viewController) return {};
    // Dereferencing makes typeid report the object's dynamic class, not the base class of the
    // pointer.
    const char* mangled = typeid(*viewController).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    // Falls back to the mangled name if demangling fails, so a view controller always has some
    // name.
    return status == 0 && demangled ? demangled.get() : mangled;
}

void TRMAnalyticsViewControllerTrackingController::appearanceChanged(host::ViewController* viewController,
                                                                     bool appeared) {
    base::Ref<TRMAnalyticsViewControllerTrackingController> shared;
    {
        std::lock_guard lock(gSharedMutex);
        // The copied reference keeps the tracker alive through the report even if it is disposed
        // of meanwhile. The lock is released first because a delegate asking for the shared
        // instance would otherwise deadlock.
        shared = gShared();
    }
    if (shared) shared->report(appeared, viewController);
}

void TRMAnalyticsViewControllerTrackingController::report(bool appeared, const host::ViewController* viewController) {
    if (!viewController) return;
    const std::string className = classNameOf(viewController);
    TRMAnalyticsViewControllerTrackingDelegate* delegate;
    // Declared outside the locked block so that it is released after the mutex. If it turns out to
    // be the last reference, the delegate's destructor runs here and may call removeDelegate,
    // which takes the same mutex.
    base::Ref<base::Object> keptAlive;
    {
        std::lock_guard lock(_mutex);
        if (!_isTracking || _blackListViewControllerClasses.contains(className)) return;
        delegate = _delegate;
        // A delegate object whose last reference went on another thread is on its way out (its destructor
        // removes it) and must not be told.
        if (_delegateIsObject && !(keptAlive = _delegateObject.lock())) return;
    }
    // A delegate that is not an Object gets this far with nothing keeping it alive, so its owner
    // must remove it before it dies and not while it is being told.
    if (!delegate) return;
    const std::optional<std::string> title = viewController->title();
    if (appeared)
        delegate->viewControllerDidAppear(className, title);
    else
        delegate->viewControllerDidDisappear(className, title);
}

// Under the shared lock (before the instance's own), so that only the shared instance installs or removes the
// observer: one disposed of and still held elsewhere leaves its successor's alone.
void TRMAnalyticsViewControllerTrackingController::startTracking() {
    std::lock_guard sharedLock(gSharedMutex);
    std::lock_guard lock(_mutex);
    _isTracking = true;
    // Any other instance still records that it is tracking, but installs no observer.
    if (gShared().get() == this) host::ViewController::setAppearanceObserver(&appearanceChanged);
}

void TRMAnalyticsViewControllerTrackingController::stopTracking() {
    std::lock_guard sharedLock(gSharedMutex);
    std::lock_guard lock(_mutex);
    _isTracking = false;
    if (gShared().get() == this) host::ViewController::setAppearanceObserver(nullptr);
}

bool TRMAnalyticsViewControllerTrackingController::isTracking() const {
    std::lock_guard lock(_mutex);
    return _isTracking;
}

void TRMAnalyticsViewControllerTrackingController::setDelegate(TRMAnalyticsViewControllerTrackingDelegate* delegate) {
    // Gives null for a null delegate and for one that is not an Object.
    auto* object = dynamic_cast<base::Object*>(delegate);
    std::lock_guard lock(_mutex);
    _delegate = delegate;
    _delegateObject = object;
    // Locking the weak reference gives null both for a dying Object and for a delegate that never
    // was one. This flag tells them apart: the first must be skipped, the second still told.
    _delegateIsObject = object != nullptr;
}

void TRMAnalyticsViewControllerTrackingController::removeDelegate(
    const TRMAnalyticsViewControllerTrackingDelegate* delegate) {
    std::lock_guard lock(_mutex);
    // If A was replaced by B, A's destructor ends here and B stays in place.
    if (_delegate != delegate) return;
    _delegate = nullptr;
    _delegateObject = nullptr;
    _delegateIsObject = false;
}

void TRMAnalyticsViewControllerTrackingController::addBlackListViewControllerClass(const std::string& className) {
    std::lock_guard lock(_mutex);
    // The name must be spelled as classNameOf gives it, namespace included, as in
    // "host::ViewController". Adding a name twice is the same as once, so a single removal undoes
    // both.
    _blackListViewControllerClasses.insert(className);
}

void TRMAnalyticsViewControllerTrackingController::removeBlackListViewControllerClass(const std::string& className) {
    std::lock_guard lock(_mutex);
    _blackListViewControllerClasses.erase(className);
}

bool TRMAnalyticsViewControllerTrackingController::isBlacklistedViewControllerClass(const std::string& className) const {
    std::lock_guard lock(_mutex);
    return _blackListViewControllerClasses.contains(className);
}
