/*
 * Parses a path into a chain of filters and runs it over the tree of windows, controllers and
 * views. Forwards, a filter replaces the current objects with their matching children, starting at
 * the root. Backwards, it tests the current objects and replaces them with their parents, starting
 * at the leaf, and the root must be among the last parents. childrenOfObject and parentsOfObject
 * define the tree's edges for the two directions, so a change to one has to be weighed against the
 * other.
 */
#include "abtest/TLObjectSelector.h"

#include <charconv>
#include <cstdint>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "host/View.h"
#include "host/ViewController.h"
#include "host/Window.h"

namespace {

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '*';
}

bool contains(const TLObjectList& list, const base::Object* object) {
    return std::any_of(list.begin(), list.end(), [&](const auto& o) { return o.get() == object; });
}

// Reads one filter from text at pos; null when no separator starts there.
base::Ref<TLObjectFilter> nextFilter(std::string_view text, size_t& pos) {
    // Text that does not go on with "/" ends the parse: "[tag == 3]junk" keeps its filter and
    // drops "junk".
    if (pos >= text.size() || text[pos] != '/') return nullptr;
    while (pos < text.size() && text[pos] == '/') ++pos;
    // At least one slash has been consumed, so repeated calls come to an end. A segment without a
    // name, such as "/(unique)", keeps the default "*".
    auto filter = base::make<TLObjectFilter>();
    size_t start = pos;
    while (pos < text.size() && isNameChar(text[pos])) ++pos;
    if (pos > start) filter->name = std::string(text.substr(start, pos - start));
    if (pos < text.size() && text[pos] == '(') {
        size_t close = text.find(')', pos + 1);
        std::string_view flags = text.substr(pos + 1, close == std::string_view::npos ? std::string_view::npos : close - pos - 1);
        pos = close == std::string_view::npos ? text.size() : close + 1;
        while (true) {
            size_t bar = flags.find('|');
            // Unknown flags are passed over: "unique|other" sets unique from its first piece.
            if (flags.substr(0, bar) == "unique") filter->unique = true;
            if (bar == std::string_view::npos) break;
            flags.remove_prefix(bar + 1);
        }
    }
    if (pos < text.size() && text[pos] == '[') {
        ++pos;
        // An integer directly followed by "]" is an index; anything else up to "]" a predicate.
        size_t digits = pos;
        if (digits < text.size() && (text[digits] == '-' || text[digits] == '+')) ++digits;
        size_t end = digits;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const bool readInteger = end > digits;
        if (readInteger && end < text.size() && text[end] == ']') {
            // An index beyond any integer is past every object, as a negative one is.
            const bool negative = text[pos] == '-';
            uint64_t index = 0;
            const auto [ignored, failure] = std::from_chars(text.data() + digits, text.data() + end, index);
            // from_chars leaves index at 0 when the digits overflow, which would pick the first
            // object, so the largest value replaces it.
            if (failure != std::errc()) index = UINT64_MAX;
            // "-1" becomes UINT64_MAX, past the end of a list, while "-0" stays 0.
            filter->index = negative && index != 0 ? UINT64_MAX : index;
            pos = end + 1;
        } else {
            if (readInteger) pos = end;
            size_t close = text.find(']', pos);
            filter->predicateText = std::string(text.substr(pos, close == std::string_view::npos ? std::string_view::npos : close - pos));
            // A failed parse gives a null pointer, yet the optional is now set, so predicateHolds
            // answers false instead of letting objects through.
            filter->predicate = TLPredicate::parse(filter->predicateText);
            pos = close == std::string_view::npos ? text.size() : close + 1;
        }
    }
    return filter;
}

}  // namespace

// MARK: - Filter

const TLClass* TLObjectFilter::filterClass() const { return name == "*" ? nullptr : TLClass::named(name); }

bool TLObjectFilter::predicateHolds(base::Object* object) const {
    if (!predicate) return true;
    return *predicate && (*predicate)->evaluate(object);
}

TLObjectList TLObjectFilter::apply(const TLObjectList& objects) const {
    const TLClass* cls = filterClass();
    TLObjectList result;
    // Both "*" and an unknown class name give a null cls; without this test an unknown name would
    // match everything.
    if (!cls && name != "*") return result;
    for (const auto& object : objects) {
        TLObjectList children = childrenOfObject(object.get(), cls);
        // The index counts within one parent's matching children. With labels l1 and l2 under one
        // view and l3 under another, [1] picks l2 from the first and, being past the end, leaves
        // l3 in from the second. Under a parent that is not a view, an index within range selects
        // nothing.
        if (index && *index < children.size()) {
            if (dynamic_cast<host::View*>(object.get())) {
                children = {children[*index]};
            } else {
                children.clear();
            }
        }
        result.insert(result.end(), children.begin(), children.end());
    }
    if (!nameOnly) {
        // Counted over the children of all parents together, before the predicate runs: one button
        // under each of two views makes 2 and selects nothing.
        if (unique && result.size() != 1) return {};
        if (predicate) {
            std::erase_if(result, [&](const auto& o) { return !predicateHolds(o.get()); });
        }
    }
    return result;
}

TLObjectList TLObjectFilter::applyReverse(const TLObjectList& objects) const {
    TLObjectList result;
    for (const auto& object : objects) {
        if (!appliesTo(object.get())) continue;
        TLObjectList parents = parentsOfObject(object.get());
        // Siblings can add the same parent twice. The evaluator only asks whether some object
        // matches or is contained, so repeats do no harm.
        result.insert(result.end(), parents.begin(), parents.end());
    }
    return result;
}

bool TLObjectFilter::appliesTo(base::Object* object) const {
    if (name != "*") {
        const TLClass* cls = TLClass::named(name);
        if (!cls || !cls->isKind(object)) return false;
    }
    // This skips the index as well, whereas apply still uses it when nameOnly is set.
    if (nameOnly) return true;
    if (!predicateHolds(object)) return false;
    // UINT64_MAX turns into -1 here, which switches the position test off, so "[-1]" just requires
    // a view as parent.
    if (index && !isViewSiblingNumber(object, static_cast<int64_t>(*index))) return false;
    if (unique && !isViewOneOfNSiblings(object, 1)) return false;
    return true;
}

bool TLObjectFilter::appliesToAny(const TLObjectList& objects) const {
    return std::any_of(objects.begin(), objects.end(), [&](const auto& o) { return appliesTo(o.get()); });
}

bool TLObjectFilter::isViewSiblingNumber(base::Object* object, int64_t number) const {
    return isViewSiblingNumberOf(object, number, -1);
}

bool TLObjectFilter::isViewOneOfNSiblings(base::Object* object, int64_t count) const {
    return isViewSiblingNumberOf(object, -1, count);
}

bool TLObjectFilter::isViewSiblingNumberOf(base::Object* object, int64_t number, int64_t of) const {
    const TLClass* cls = filterClass();
    for (const auto& parent : parentsOfObject(object)) {
        if (!dynamic_cast<host::View*>(parent.get())) continue;
        TLObjectList siblings = childrenOfObject(parent.get(), cls);
        // A negative argument means that its condition is not asked. Siblings are counted within
        // the filter's class, so the second label under a view is number 1 whatever buttons stand
        // before it.
        if (number >= 0 && !(static_cast<int64_t>(siblings.size()) > number && siblings[number].get() == object)) continue;
        if (of < 0) return true;
        if (static_cast<int64_t>(siblings.size()) == of) return true;
    }
    return false;
}

TLObjectList TLObjectFilter::parentsOfObject(base::Object* object) {
    TLObjectList parents;
    if (auto* view = dynamic_cast<host::View*>(object)) {
        if (view->superview()) parents.emplace_back(view->superview());
        // A controller's view has its controller as a parent besides its superview, so a path may
        // reach it either way.
        host::ViewController* owner = TLRuntime::viewControllerOwningView(view);
        if (owner && static_cast<base::Object*>(owner) != view->superview()) parents.emplace_back(owner);
    } else if (auto* controller = dynamic_cast<host::ViewController*>(object)) {
        if (auto* parent = controller->parentViewController()) parents.emplace_back(parent);
        if (auto* presenting = controller->presentingViewController()) parents.emplace_back(presenting);
        // A root controller gets its window as parent only while that window is key; under another
        // window the backward walk cannot reach the window.
        host::Window* key = host::Window::keyWindow();
        if (key && key->rootViewController() == controller) parents.emplace_back(key);
    }
    return parents;
}

TLObjectList TLObjectFilter::childrenOfObject(base::Object* object, const TLClass* cls) {
    TLObjectList children;
    auto window = dynamic_cast<host::Window*>(object);
    // A window leads to its root controller only when the class matches it; "*" has no class, so
    // it goes on to the subviews.
    if (window && cls && cls->isKind(window->rootViewController())) {
        children.emplace_back(window->rootViewController());
    } else if (auto* view = dynamic_cast<host::View*>(object)) {
        for (const auto& subview : view->subviews()) {
            if (!cls || cls->isKind(subview.get())) children.emplace_back(subview.get());
        }
    } else if (auto* controller = dynamic_cast<host::ViewController*>(object)) {
        for (auto* child : TLRuntime::childViewControllers(controller)) {
            if (!cls || cls->isKind(child)) children.emplace_back(child);
        }
        host::ViewController* presented = controller->presentedViewController();
        if (presented && (!cls || cls->isKind(presented))) children.emplace_back(presented);
        // With no class the view is asked for outright, while a named class checks isViewLoaded
        // first and so leaves an unloaded view alone.
        if (!cls) {
            children.emplace_back(controller->view());
        } else if (controller->isViewLoaded() && cls->isKind(controller->view())) {
            children.emplace_back(controller->view());
        }
    }
    const TLClass* cell = TLClass::named("UITableViewCell");
    if (cls && cell && cls->isSubclassOf(cell)) {
        auto top = [](const base::Ref<base::Object>& o) {
            auto* v = dynamic_cast<host::View*>(o.get());
            return v ? v->frame().origin.y : 0.0f;
        };
        // Makes an index follow the rows from top to bottom: cells added at y 100, 0 and 50 are
        // numbered 2, 0 and 1. The sort is stable, so cells with equal tops keep their subview
        // order.
        std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) { return top(a) < top(b); });
    }
    return children;
}

std::string TLObjectFilter::description() const {
    if (index) return name + "[" + std::to_string(*index) + "]";
    return name + "[" + (predicate ? predicateText : std::string("(null)")) + "]";
}

// MARK: - Selector

base::Ref<TLObjectSelector> TLObjectSelector::objectSelectorWithString(std::string string) {
    return base::make<TLObjectSelector>(std::move(string));
}

TLObjectSelector::TLObjectSelector(std::string string) : _string(std::move(string)) {
    size_t pos = 0;
    while (auto filter = nextFilter(_string, pos)) _filters.push_back(std::move(filter));
}

const TLClass* TLObjectSelector::selectedClass() const {
    if (_filters.empty()) return nullptr;
    const std::string& name = _filters.back()->name;
    return name == "*" ? nullptr : TLClass::named(name);
}

TLObjectList TLObjectSelector::selectFromRoot(base::Object* root, bool evaluatingFinalPredicate) {
    if (!root) return {};
    TLObjectList current{base::Ref<base::Object>(root)};
    for (size_t i = 0; i < _filters.size(); ++i) {
        // Rewritten on each run, because the filters are shared between runs and a fuzzy one
        // leaves the last filter's flag set.
        _filters[i]->nameOnly = i == _filters.size() - 1 && !evaluatingFinalPredicate;
        current = _filters[i]->apply(current);
        if (current.empty()) break;
    }
    return current;
}

bool TLObjectSelector::isLeafSelected(base::Object* leaf, base::Object* root, bool evaluatingFinalPredicate) {
    TLObjectList current{base::Ref<base::Object>(leaf)};
    for (size_t i = _filters.size(); i-- > 0;) {
        auto& filter = _filters[i];
        filter->nameOnly = i == _filters.size() - 1 && !evaluatingFinalPredicate;
        if (!filter->appliesToAny(current)) return false;
        current = filter->applyReverse(current);
        if (current.empty()) break;
    }
    // For "/UIView/UIButton", a button inside a view under root climbs to that view, then to root,
    // and matches. A button directly under root climbs to root at once, and the next step moves
    // past it. Without filters, only root itself is selected.
    return contains(current, root);
}
