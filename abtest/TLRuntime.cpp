#include "abtest/TLRuntime.h"

#include <map>
#include <memory>
#include <mutex>

#include "host/Button.h"
#include "host/ImageView.h"
#include "host/NavigationController.h"
#include "host/View.h"
#include "host/ViewController.h"
#include "host/Window.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<TLClass>, std::less<>> classes;
    // key -> (class, getter), most recent first
    std::map<std::string, std::vector<std::pair<const TLClass*, TLRuntime::Getter>>, std::less<>> properties;
};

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

template <class T>
TLClass::KindTest kindOf() {
    return [](const base::Object* o) { return dynamic_cast<const T*>(o) != nullptr; };
}

Registry& registry() {
    static Registry* r = [] {
        auto* made = new Registry;
        addLocked(*made, "NSObject", "", [](const base::Object* o) { return o != nullptr; });
        addLocked(*made, "UIResponder", "NSObject", [](const base::Object* o) {
            return dynamic_cast<const host::View*>(o) || dynamic_cast<const host::ViewController*>(o);
        });
        addLocked(*made, "UIView", "UIResponder", kindOf<host::View>());
        addLocked(*made, "UIWindow", "UIView", kindOf<host::Window>());
        addLocked(*made, "UIControl", "UIView", kindOf<host::Button>());
        addLocked(*made, "UIButton", "UIControl", kindOf<host::Button>());
        addLocked(*made, "UIImageView", "UIView", kindOf<host::ImageView>());
        addLocked(*made, "UIViewController", "UIResponder", kindOf<host::ViewController>());
        addLocked(*made, "UINavigationController", "UIViewController", kindOf<host::NavigationController>());
        const TLClass* view = made->classes.find("UIView")->second.get();
        auto viewBool = [](bool (host::View::*get)() const) {
            return [get](base::Object* o) { return base::Value((static_cast<host::View*>(o)->*get)()); };
        };
        made->properties["hidden"].push_back({view, viewBool(&host::View::isHidden)});
        made->properties["opaque"].push_back({view, viewBool(&host::View::isOpaque)});
        made->properties["userInteractionEnabled"].push_back({view, viewBool(&host::View::isUserInteractionEnabled)});
        made->properties["multipleTouchEnabled"].push_back({view, viewBool(&host::View::isMultipleTouchEnabled)});
        return made;
    }();
    return *r;
}

void collectControllers(host::ViewController* controller, std::vector<host::ViewController*>& out) {
    if (!controller) return;
    out.push_back(controller);
    for (auto* child : TLRuntime::childViewControllers(controller)) collectControllers(child, out);
}

}  // namespace

const TLClass* TLClass::named(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

const TLClass* TLClass::registerClass(std::string name, std::string_view superclass, KindTest isKind) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return addLocked(r, std::move(name), superclass, std::move(isKind));
}

bool TLClass::isSubclassOf(const TLClass* other) const {
    for (const TLClass* c = this; c; c = c->_superclass) {
        if (c == other) return true;
    }
    return false;
}

namespace TLRuntime {

void registerProperty(std::string_view className, std::string key, Getter getter) {
    const TLClass* cls = TLClass::named(className);
    if (!cls) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& list = r.properties[key];
    list.insert(list.begin(), {cls, std::move(getter)});
}

base::Value valueForKey(base::Object* object, std::string_view key) {
    if (!object) return {};
    Getter getter;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.properties.find(key);
        if (it == r.properties.end()) return {};
        for (const auto& [cls, get] : it->second) {
            if (cls->isKind(object)) {
                getter = get;
                break;
            }
        }
    }
    return getter ? getter(object) : base::Value();
}

base::Value valueForKeyPath(base::Object* object, std::string_view keyPath) {
    base::Value current(object);
    while (true) {
        const size_t dot = keyPath.find('.');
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

host::ViewController* viewControllerOwningView(const host::View* view) {
    if (!view) return nullptr;
    std::vector<host::ViewController*> controllers;
    for (auto* window : host::Window::windows()) collectControllers(window->rootViewController(), controllers);
    for (auto* controller : controllers) {
        if (controller->isViewLoaded() && controller->view() == view) return controller;
    }
    return nullptr;
}

std::vector<host::ViewController*> childViewControllers(host::ViewController* controller) {
    std::vector<host::ViewController*> children;
    if (auto* navigation = dynamic_cast<host::NavigationController*>(controller)) {
        for (const auto& c : navigation->viewControllers()) children.push_back(c.get());
    }
    return children;
}

}  // namespace TLRuntime
