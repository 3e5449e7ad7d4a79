// Classes by their wire names ("UIView", "UIButton", …) over our C++ types, with the properties,
// methods and instance variables the designer and remote variants may read and call: nothing else
// of an object can be reached by name. Registration and lookups any thread; calls run on the thread
// that owns the receiver (views: main). Process-wide tables, never emptied.
#pragma once

#include <functional>
#include <optional>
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
    // The most specific registered class of object (the deepest whose test accepts it), or null.
    [[nodiscard]] static const TLClass* of(const base::Object* object);
    // The object's class name and its superclasses' up to the root, most specific first.
    [[nodiscard]] static std::vector<std::string> hierarchyOf(const base::Object* object);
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

// Argument and return types by the names the designer writes: "void", "BOOL", "CGFloat", "NSInteger",
// "NSUInteger", "CGRect", "CGPoint", "CGSize", "CGAffineTransform", "UIEdgeInsets", "UIColor",
// "UIFont", "UIImage", "NSString", "NSArray", "NSDictionary", "id" or a registered class name.
struct TLMethodSignature {
    std::string returnType = "void";
    std::vector<std::string> argumentTypes;
    // The implementation reports its own calls to the swizzler (host::HookableCalls), so a call by
    // name must not run the swizzled blocks a second time.
    bool reportsOwnCalls = false;
};

// A method of a class. Handles are stable for the life of the process; compared by identity.
class TLMethod {
public:
    // Receives arguments already converted to the declared types (TLInvocation); returns the result boxed.
    using Implementation = std::function<base::Value(base::Object* receiver, const std::vector<base::Value>& arguments)>;

    TLMethod(const TLClass* cls, std::string selector, TLMethodSignature signature, Implementation implementation)
        : _class(cls), _selector(std::move(selector)), _signature(std::move(signature)), _implementation(std::move(implementation)) {}

    [[nodiscard]] const TLClass* methodClass() const { return _class; }
    [[nodiscard]] const std::string& selector() const { return _selector; }
    [[nodiscard]] const TLMethodSignature& signature() const { return _signature; }
    // With the receiver and the selector, as the platform counts.
    [[nodiscard]] size_t numberOfArguments() const { return _signature.argumentTypes.size() + 2; }
    [[nodiscard]] const Implementation& implementation() const { return _implementation; }

private:
    const TLClass* _class;
    std::string _selector;
    TLMethodSignature _signature;
    Implementation _implementation;
};

// An instance variable: a name, a type encoding ("@" for an object, "i", "d", …) and its reader.
struct TLIvar {
    std::string name;
    std::string encoding;
    std::function<base::Value(base::Object*)> read;
};

namespace TLRuntime {

// Methods. registerMethod replaces a class's own method of that selector (the handle stays).
const TLMethod* registerMethod(std::string_view className, std::string selector, TLMethodSignature signature,
                               TLMethod::Implementation implementation);
// Own or inherited; null when no class of the chain has it.
[[nodiscard]] const TLMethod* instanceMethod(const TLClass* cls, std::string_view selector);
[[nodiscard]] const TLMethod* ownMethod(const TLClass* cls, std::string_view selector);
// Adds an own method to cls that behaves as inherited; null when cls has its own already.
const TLMethod* addMethod(const TLClass* cls, const TLMethod* inherited);
// Forgets a method added by addMethod, so the inherited one answers again.
void removeMethod(const TLMethod* method);
// The method object answers for selector (its most specific class's), or null.
[[nodiscard]] const TLMethod* methodForObject(const base::Object* object, std::string_view selector);
[[nodiscard]] bool respondsTo(const base::Object* object, std::string_view selector);

// Instance variables a class declares itself, in declaration order.
void registerIvar(std::string_view className, TLIvar ivar);
[[nodiscard]] std::vector<TLIvar> ownIvars(const TLClass* cls);
// The variable of that name of the object's class chain; null when none.
[[nodiscard]] std::optional<TLIvar> ivarNamed(const base::Object* object, std::string_view name);

using Getter = std::function<base::Value(base::Object*)>;

// A property readable on instances of the named class.
void registerProperty(std::string_view className, std::string key, Getter getter);
// The value of key on object: a registered property of one of its classes, else the result of its
// method of that name taking no arguments; null when none.
base::Value valueForKey(base::Object* object, std::string_view key);
// Dotted key path: each step on the object value (or dictionary) the previous step gave.
base::Value valueForKeyPath(base::Object* object, std::string_view keyPath);

// The controller whose view this is (the view's next responder), or null. Searches the controllers
// reachable from the windows' root controllers through children and presented controllers.
host::ViewController* viewControllerOwningView(const host::View* view);
// The contained controllers (a navigation controller's stack among them).
std::vector<host::ViewController*> childViewControllers(host::ViewController* controller);

}  // namespace TLRuntime
