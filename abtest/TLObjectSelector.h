// Paths such as "/UIView/UIButton[1]" or "/UIViewController/UIView/*[tag == 3]" that name objects
// of the live view and controller tree, evaluated forwards (all objects selected below a root) or
// backwards (is this object selected). Main thread only; one evaluation at a time per selector.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abtest/TLPredicate.h"
#include "abtest/TLRuntime.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"

using TLObjectList = std::vector<base::Ref<base::Object>>;

class TLObjectFilter : public base::Object {
public:
    bool unique = false;
    // Set by the evaluator: match by class only, ignoring predicate, unique flag (and index backwards).
    bool nameOnly = false;
    std::string name = "*";
    // Set when the path gave a predicate; the pointer is null when its text did not parse (never true).
    std::optional<std::shared_ptr<const TLPredicate>> predicate;
    std::string predicateText;
    std::optional<uint64_t> index;

    // The children of the objects that this filter selects.
    [[nodiscard]] TLObjectList apply(const TLObjectList& objects) const;
    // The parents of the objects this filter applies to.
    [[nodiscard]] TLObjectList applyReverse(const TLObjectList& objects) const;
    [[nodiscard]] bool appliesTo(base::Object* object) const;
    [[nodiscard]] bool appliesToAny(const TLObjectList& objects) const;

    [[nodiscard]] bool isViewSiblingNumber(base::Object* object, int64_t number) const;
    [[nodiscard]] bool isViewOneOfNSiblings(base::Object* object, int64_t count) const;
    [[nodiscard]] bool isViewSiblingNumberOf(base::Object* object, int64_t number, int64_t of) const;

    [[nodiscard]] static TLObjectList parentsOfObject(base::Object* object);
    // cls null: any class.
    [[nodiscard]] static TLObjectList childrenOfObject(base::Object* object, const TLClass* cls);

    // "name[index]" or "name[predicate]".
    [[nodiscard]] std::string description() const override;

private:
    [[nodiscard]] const TLClass* filterClass() const;
    [[nodiscard]] bool predicateHolds(base::Object* object) const;
};

class TLObjectSelector : public base::Object {
public:
    [[nodiscard]] static base::Ref<TLObjectSelector> objectSelectorWithString(std::string string);
    explicit TLObjectSelector(std::string string);

    [[nodiscard]] TLObjectList selectFromRoot(base::Object* root) { return selectFromRoot(root, true); }
    [[nodiscard]] TLObjectList fuzzySelectFromRoot(base::Object* root) { return selectFromRoot(root, false); }
    [[nodiscard]] bool isLeafSelected(base::Object* leaf, base::Object* root) { return isLeafSelected(leaf, root, true); }
    [[nodiscard]] bool fuzzyIsLeafSelected(base::Object* leaf, base::Object* root) {
        return isLeafSelected(leaf, root, false);
    }
    // The class of the last filter; null for no filters, "*" or an unknown name.
    [[nodiscard]] const TLClass* selectedClass() const;

    [[nodiscard]] const std::string& string() const { return _string; }
    [[nodiscard]] const std::vector<base::Ref<TLObjectFilter>>& filters() const { return _filters; }
    [[nodiscard]] std::string description() const override { return _string; }

private:
    TLObjectList selectFromRoot(base::Object* root, bool evaluatingFinalPredicate);
    bool isLeafSelected(base::Object* leaf, base::Object* root, bool evaluatingFinalPredicate);

    std::string _string;
    std::vector<base::Ref<TLObjectFilter>> _filters;
};
