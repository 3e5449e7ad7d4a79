/*
 * Keeps a process-wide registry of named classes with their methods, ivars and property getters,
 * and answers lookups on live objects. An object's class is found by running kind tests, not
 * stored; lookups then walk up the superclass chain. Reading a key tries registered getters first
 * and then a method of that name, and key paths repeat this step by step. One non-recursive mutex
 * guards the registry: helpers ending in Locked expect it to be held, so code holding it must not
 * call the public functions that take it.
 */
#include "abtest/TLRuntime.h"

#include <map>
#include <memory>
#include <mutex>

#include "abtest/TLRuntimeMethods.h"
#include "analytics/Tally.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/ScrollView.h"
#include "host/TableView.h"
#include "host/TextField.h"
#include "host/ImageView.h"
#include "host/NavigationController.h"
#include "host/View.h"
#include "host/ViewController.h"
#include "host/Window.h"

namespace {

// Classes are held by pointer, so their addresses stay fixed and can serve as keys in the other
// maps. std::less<> lets the string maps be searched with a string_view without building a string.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<TLClass>, std::less<>> classes;
    // Own methods per class by selector; handles live for the process (removed ones are kept aside).
    std::map<const TLClass*, std::map<std::string, std::unique_ptr<TLMethod>, std::less<>>> methods;
    std::vector<std::unique_ptr<TLMethod>> removedMethods;
    std::map<const TLClass*, std::vector<TLIvar>> ivars;
    // key -> (class, getter), most recent first
    std::map<std::string, std::vector<std::pair<const TLClass*, TLRuntime::Getter>>, std::less<>> properties;
};

const TLClass* classLocked(Registry& r, std::string_view name) {
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

// An existing method is overwritten in place, so handles already given out stay valid and show the
// new implementation.
const TLMethod* addMethodLocked(Registry& r, const TLClass* cls, std::string selector, TLMethodSignature signature,
                                TLMethod::Implementation implementation) {
    auto& slot = r.methods[cls][selector];
    if (slot) {
        *slot = TLMethod(cls, std::move(selector), std::move(signature), std::move(implementation));
    } else {
        slot = std::make_unique<TLMethod>(cls, std::move(selector), std::move(signature), std::move(implementation));
    }
    return slot.get();
}

// Uses find instead of [] so that a lookup does not add empty entries.
const TLMethod* ownMethodLocked(Registry& r, const TLClass* cls, std::string_view selector) {
    auto it = r.methods.find(cls);
    if (it == r.methods.end()) return nullptr;
    auto found = it->second.find(selector);
    return found == it->second.end() ? nullptr : found->second.get();
}

// The nearest class wins, so a subclass's own method hides an inherited one. A null cls gives
// null.
const TLMethod* instanceMethodLocked(Registry& r, const TLClass* cls, std::string_view selector) {
    for (; cls; cls = cls->superclass()) {
        if (const TLMethod* method = ownMethodLocked(r, cls, selector)) return method;
    }
    return nullptr;
}

// An empty or unknown superclass name makes a root class, so a superclass must be added before its
// subclasses. Adding a known name again overwrites that class in place, which keeps its pointer,
// and the methods and ivars filed under it, usable.
const TLClass* addLocked(Registry& r, std::string name, std::string_view superclass, TLClass::KindTest test) {
    const TLClass* super = nullptr;
    if (auto it = r.classes.find(superclass); it != r.classes.end()) super = it->second.get();
    auto& slot = r.classes[name];
    if (slot) {
        *slot = TLClass(std::move(name), super, std::move(test));
    } else {
        slot = std::make_unique<TLClass>(std::move(name), super, std::move(test));
    }
    return slot.get();
}

// dynamic_cast also accepts types derived from T, so one object passes the tests of several
// classes; TLClass::of picks among them. Null fails the test.
template <class T>
TLClass::KindTest kindOf() {
    return [](const base::Object* o) { return dynamic_cast<const T*>(o) != nullptr; };
}

// Built once, on first use, and never deleted, so handles last as long as the process. The setup
// works on made directly, because calling a function that uses registry() from inside this
// initializer would enter it again before it has finished.
Registry& registry() {
    static Registry* r = [] {
        auto* made = new Registry;
        addLocked(*made, "NSObject", "", [](const base::Object* o) { return o != nullptr; });
        // No single host type plays this role, so the test accepts either of two.
        addLocked(*made, "UIResponder", "NSObject", [](const base::Object* o) {
            return dynamic_cast<const host::View*>(o) || dynamic_cast<const host::ViewController*>(o);
        });
        addLocked(*made, "UIView", "UIResponder", kindOf<host::View>());
        addLocked(*made, "UIWindow", "UIView", kindOf<host::Window>());
        addLocked(*made, "UIControl", "UIView", kindOf<host::Control>());
        addLocked(*made, "UIButton", "UIControl", kindOf<host::Button>());
        addLocked(*made, "UIImageView", "UIView", kindOf<host::ImageView>());
        addLocked(*made, "UILabel", "UIView", kindOf<host::Label>());
        addLocked(*made, "UITextField", "UIControl", kindOf<host::TextField>());
        addLocked(*made, "UIScrollView", "UIView", kindOf<host::ScrollView>());
        addLocked(*made, "UITableView", "UIScrollView", kindOf<host::TableView>());
        addLocked(*made, "UITableViewCell", "UIView", kindOf<host::TableViewCell>());
        addLocked(*made, "Tally", "NSObject", kindOf<Tally>());
        addLocked(*made, "UIViewController", "UIResponder", kindOf<host::ViewController>());
        addLocked(*made, "UINavigationController", "UIViewController", kindOf<host::NavigationController>());
        const TLClass* view = made->classes.find("UIView")->second.get();
        // The static_cast relies on valueForKey, which runs a getter only after the object has
        // passed the kind test of the class registered with it.
        auto viewBool = [](bool (host::View::*get)() const) {
            return [get](base::Object* o) { return base::Value((static_cast<host::View*>(o)->*get)()); };
        };
        made->properties["hidden"].push_back({view, viewBool(&host::View::isHidden)});
        made->properties["opaque"].push_back({view, viewBool(&host::View::isOpaque)});
        made->properties["userInteractionEnabled"].push_back({view, viewBool(&host::View::isUserInteractionEnabled)});
        made->properties["multipleTouchEnabled"].push_back({view, viewBool(&host::View::isMultipleTouchEnabled)});
        TLAddBuiltInMethods([made](std::string_view className, std::string selector, TLMethodSignature signature,
                                   TLMethod::Implementation implementation) {
            addMethodLocked(*made, classLocked(*made, className), std::move(selector), std::move(signature),
                            std::move(implementation));
        });
        return made;
    }();
    return *r;
}

// Lists a controller, then its children with everything below them, then whatever it presents. The
// null check ends the recursion where nothing is presented.
void collectControllers(host::ViewController* controller, std::vector<host::ViewController*>& out) {
    if (!controller) return;
    out.push_back(controller);
    for (auto* child : TLRuntime::childViewControllers(controller)) collectControllers(child, out);
    collectControllers(controller->presentedViewController(), out);
}

}  // namespace

// Picks the matching class with the most superclasses. A host::Button passes the tests of
// NSObject, UIResponder, UIView, UIControl and UIButton, at depths 0 to 4, and UIButton wins. At
// equal depth the first name in map order stays. Kind tests run under the lock, so they must not
// call back into the registry.
const TLClass* TLClass::of(const base::Object* object) {
    if (!object) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const TLClass* best = nullptr;
    int bestDepth = -1;
    for (const auto& [name, cls] : r.classes) {
        int depth = 0;
        for (const TLClass* c = cls->superclass(); c; c = c->superclass()) ++depth;
        // Depth is compared first, so the kind test is skipped for classes that could not win.
        if (depth > bestDepth && cls->isKind(object)) {
            best = cls.get();
            bestDepth = depth;
        }
    }
    return best;
}

// Nearest class first, root last: for a button, UIButton, UIControl, UIView, UIResponder,
// NSObject. Empty for a null object.
std::vector<std::string> TLClass::hierarchyOf(const base::Object* object) {
    std::vector<std::string> names;
    for (const TLClass* c = of(object); c; c = c->superclass()) names.push_back(c->name());
    return names;
}

const TLClass* TLClass::named(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

// Returns the existing handle, now updated, when the name is already registered.
const TLClass* TLClass::registerClass(std::string name, std::string_view superclass, KindTest isKind) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return addLocked(r, std::move(name), superclass, std::move(isKind));
}

// A class counts as a subclass of itself. A null other gives false.
bool TLClass::isSubclassOf(const TLClass* other) const {
    for (const TLClass* c = this; c; c = c->_superclass) {
        if (c == other) return true;
    }
    return false;
}

namespace TLRuntime {

// An unknown class name is ignored. The class is looked up before the lock is taken because
// TLClass::named locks the same mutex.
void registerProperty(std::string_view className, std::string key, Getter getter) {
    const TLClass* cls = TLClass::named(className);
    if (!cls) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& list = r.properties[key];
    // valueForKey takes the first entry that fits, so a later registration overrides an earlier
    // one even when its class is less specific: a key given to UIButton and then to UIView uses
    // the UIView getter for buttons too.
    list.insert(list.begin(), {cls, std::move(getter)});
}

// Null when the class is unknown. Registering a selector the class already owns replaces its
// implementation behind the same handle.
const TLMethod* registerMethod(std::string_view className, std::string selector, TLMethodSignature signature,
                               TLMethod::Implementation implementation) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const TLClass* cls = classLocked(r, className);
    if (!cls) return nullptr;
    return addMethodLocked(r, cls, std::move(selector), std::move(signature), std::move(implementation));
}

const TLMethod* instanceMethod(const TLClass* cls, std::string_view selector) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return instanceMethodLocked(r, cls, selector);
}

// Ignores inherited methods, unlike instanceMethod.
const TLMethod* ownMethod(const TLClass* cls, std::string_view selector) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return ownMethodLocked(r, cls, selector);
}

// Gives cls its own copy of a method, so replacing the copy later leaves the inherited one alone.
// Null when cls already owns the selector; the existing method is then untouched.
const TLMethod* addMethod(const TLClass* cls, const TLMethod* inherited) {
    if (!cls || !inherited) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (ownMethodLocked(r, cls, inherited->selector())) return nullptr;
    return addMethodLocked(r, cls, inherited->selector(), inherited->signature(), inherited->implementation());
}

void removeMethod(const TLMethod* method) {
    if (!method) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.methods.find(method->methodClass());
    if (it == r.methods.end()) return;
    auto found = it->second.find(method->selector());
    // The handle itself must match: one removed earlier does nothing here, even if the same
    // selector has been added again since.
    if (found == it->second.end() || found->second.get() != method) return;
    // The handle stays valid: callers may still hold it.
    r.removedMethods.push_back(std::move(found->second));
    // The move left a null pointer in the map; erasing the entry drops it, and lookups go on to
    // the superclass.
    it->second.erase(found);
}

const TLMethod* methodForObject(const base::Object* object, std::string_view selector) {
    return instanceMethod(TLClass::of(object), selector);
}

bool respondsTo(const base::Object* object, std::string_view selector) { return methodForObject(object, selector) != nullptr; }

// Ivars are appended without a check for duplicates; ivarNamed finds the first of equal names. An
// unknown class is ignored.
void registerIvar(std::string_view className, TLIvar ivar) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (const TLClass* cls = classLocked(r, className)) r.ivars[cls].push_back(std::move(ivar));
}

// Returns a copy, so the caller can go through it without holding the lock.
std::vector<TLIvar> ownIvars(const TLClass* cls) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.ivars.find(cls);
    return it == r.ivars.end() ? std::vector<TLIvar>{} : it->second;
}

// Searches from the object's class upwards, so a subclass's ivar hides one of the same name above
// it.
std::optional<TLIvar> ivarNamed(const base::Object* object, std::string_view name) {
    for (const TLClass* c = TLClass::of(object); c; c = c->superclass()) {
        for (auto& ivar : ownIvars(c)) {
            if (ivar.name == name) return ivar;
        }
    }
    return std::nullopt;
}

base::Value valueForKey(base::Object* object, std::string_view key) {
    if (!object) return {};
    // The getter is copied under the lock and called after its release, so it can use the registry
    // itself, and a registration made meanwhile does not disturb the call.
    Getter getter;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto it = r.properties.find(key); it != r.properties.end()) {
            for (const auto& [cls, get] : it->second) {
                if (cls->isKind(object)) {
                    getter = get;
                    break;
                }
            }
        }
    }
    if (getter) return getter(object);
    const TLMethod* method = methodForObject(object, key);
    // Only a method that takes no arguments and returns something can stand in for a property;
    // otherwise the key reads as null.
    if (!method || !method->signature().argumentTypes.empty() || method->signature().returnType == "void") return {};
    return method->implementation()(object, {});
}

// For testInfo.count on a view, the first pass reads testInfo from the object and gets a
// dictionary, the second takes count from it. A step on any other type, null included, gives null,
// so a missing key early in the path ends as null.
base::Value valueForKeyPath(base::Object* object, std::string_view keyPath) {
    base::Value current(object);
    while (true) {
        const size_t dot = keyPath.find('.');
        // Without a dot, find gives npos and substr takes the whole rest, which is the last key.
        const std::string_view key = keyPath.substr(0, dot);
        if (current.type() == base::Value::Type::Object) {
            current = valueForKey(current.asObject(), key);
        } else if (current.type() == base::Value::Type::Dictionary) {
            current = base::Value(current[key]);
        } else {
            return {};
        }
        if (dot == std::string_view::npos) return current;
        keyPath.remove_prefix(dot + 1);
    }
}

// Searches the controllers reachable from the windows' root controllers. The match is for a
// controller's own view, so a subview gives null.
host::ViewController* viewControllerOwningView(const host::View* view) {
    if (!view) return nullptr;
    std::vector<host::ViewController*> controllers;
    for (auto* window : host::Window::windows()) collectControllers(window->rootViewController(), controllers);
    for (auto* controller : controllers) {
        // isViewLoaded comes first so that view() is not called on a controller whose view is not
        // loaded.
        if (controller->isViewLoaded() && controller->view() == view) return controller;
    }
    return nullptr;
}

// The pointers are non-owning, so they must not outlive the children. A null controller gives an
// empty list, as a controller without children does.
std::vector<host::ViewController*> childViewControllers(host::ViewController* controller) {
    std::vector<host::ViewController*> children;
    if (!controller) return children;
    for (const auto& child : controller->childViewControllers()) children.push_back(child.get());
    return children;
}

}  // namespace TLRuntime
