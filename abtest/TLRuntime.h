// Classes by their wire names ("UIView", "UIButton", …) over our C++ types, and properties read by
// key path: what remote paths and predicates name. Registration any thread; lookups on the main thread.
// Process-wide tables, never emptied.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/value/Value.h"

namespace host {
class View;
class ViewController;
}  // namespace host

class TLClass {
public:
    using KindTest = std::function<bool(const base::Object*)>;

    // The class registered under name, or null. Built in: NSObject, UIResponder, UIView, UIWindow,
    // UIButton, UIImageView, UIViewController, UINavigationController.
    [[nodiscard]] static const TLClass* named(std::string_view name);
    // Adds (or replaces the test of) a class; superclass must be registered already (or empty).
    static const TLClass* registerClass(std::string name, std::string_view superclass, KindTest isKind);
    // Registers C++ type T under name.
    template <class T>
    static const TLClass* registerType(std::string name, std::string_view superclass) {
        return registerClass(std::move(name), superclass,
                             [](const base::Object* o) { return dynamic_cast<const T*>(o) != nullptr; });
    }

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] const TLClass* superclass() const { return _superclass; }
    [[nodiscard]] bool isSubclassOf(const TLClass* other) const;
    // Whether object is an instance of this class or of a subclass.
    [[nodiscard]] bool isKind(const base::Object* object) const { return object && _isKind(object); }

    TLClass(std::string name, const TLClass* superclass, KindTest isKind)
        : _name(std::move(name)), _superclass(superclass), _isKind(std::move(isKind)) {}

private:
    std::string _name;
    const TLClass* _superclass;
    KindTest _isKind;
};

namespace TLRuntime {

using Getter = std::function<base::Value(base::Object*)>;

// A property readable on instances of the named class.
void registerProperty(std::string_view className, std::string key, Getter getter);
// The value of key on object: a registered property of one of its classes; null when none.
base::Value valueForKey(base::Object* object, std::string_view key);
// Dotted key path: each step on the object value (or dictionary) the previous step gave.
base::Value valueForKeyPath(base::Object* object, std::string_view keyPath);

// The controller whose view this is (the view's next responder), or null. Searches the controllers
// reachable from the windows' root controllers.
host::ViewController* viewControllerOwningView(const host::View* view);
// Child controllers: those of a navigation controller, or what was registered for the type.
std::vector<host::ViewController*> childViewControllers(host::ViewController* controller);

}  // namespace TLRuntime
