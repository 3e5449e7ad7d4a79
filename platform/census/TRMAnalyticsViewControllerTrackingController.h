// Tells its delegate when a view controller appears or disappears, unless its exact class is black-listed.
// Main thread (with the views); the shared instance is guarded by a lock. Process-wide; the delegate is borrowed,
// and one that is also an Object is kept alive while it is told, so that one released on another thread is
// never told from its destructor on.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"

namespace host {
class ViewController;
}

class TRMAnalyticsViewControllerTrackingController;

class TRMAnalyticsViewControllerTrackingDelegate {
public:
    virtual ~TRMAnalyticsViewControllerTrackingDelegate() = default;
    virtual void viewControllerDidAppear(const std::string& className, const std::optional<std::string>& title) = 0;
    virtual void viewControllerDidDisappear(const std::string& className, const std::optional<std::string>& title) = 0;
};

class TRMAnalyticsViewControllerTrackingController : public base::Object {
public:
    [[nodiscard]] static TRMAnalyticsViewControllerTrackingController* sharedInstance();
    static void disposeSharedInstance();

    // While the shared instance tracks, it watches every view controller's appearance (the view controllers'
    // observer, told after their own viewDidAppear / viewDidDisappear) and tells its delegate, with the
    // view controller's title. Stopping, or disposing of the shared instance, removes the observer. Another
    // instance's tracking watches nothing.
    void startTracking();
    void stopTracking();
    [[nodiscard]] bool isTracking() const;
    void setDelegate(TRMAnalyticsViewControllerTrackingDelegate* delegate);
    // Clears the delegate only while it is this one: a delegate going away must not take its successor's place.
    void removeDelegate(const TRMAnalyticsViewControllerTrackingDelegate* delegate);

    // Class names as typeid reports them (demangled).
    void addBlackListViewControllerClass(const std::string& className);
    void removeBlackListViewControllerClass(const std::string& className);
    [[nodiscard]] bool isBlacklistedViewControllerClass(const std::string& className) const;
    [[nodiscard]] static std::string classNameOf(const host::ViewController* viewController);

private:
    // The view controllers' appearance observer: tells the shared instance.
    static void appearanceChanged(host::ViewController* viewController, bool appeared);
    void report(bool appeared, const host::ViewController* viewController);

    mutable std::mutex _mutex;
    bool _isTracking = false;                                           // Guarded by _mutex
    TRMAnalyticsViewControllerTrackingDelegate* _delegate = nullptr;    // Guarded by _mutex
    base::Weak<base::Object> _delegateObject;  // Guarded by _mutex; the delegate as an Object, when it is one
    bool _delegateIsObject = false;            // Guarded by _mutex
    std::set<std::string> _blackListViewControllerClasses;              // Guarded by _mutex
};
