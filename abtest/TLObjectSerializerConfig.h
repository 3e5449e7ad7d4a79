// What the designer asks a snapshot to describe: classes (each after its superclass) with the
// properties to read and how, enumerations, and delegate methods to report. Built from the
// snapshot request's "config"; immutable afterwards; any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abtest/TLPredicate.h"
#include "abtest/TLValueTransformer.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

struct TLPropertySelectorParameterDescription {
    std::string name;
    std::string type;
};

struct TLPropertySelectorDescription {
    std::string selectorName;
    std::vector<TLPropertySelectorParameterDescription> parameters;
    std::string returnType;
};

class TLPropertyDescription : public base::Object {
public:
    explicit TLPropertyDescription(const base::Value& dictionary);

    [[nodiscard]] const std::string& name() const { return _name; }
    // The get selector's return type.
    [[nodiscard]] const std::string& type() const { return _get.returnType; }
    [[nodiscard]] bool readonly() const { return !_set.has_value(); }
    [[nodiscard]] bool nofollow() const { return _nofollow; }
    [[nodiscard]] bool useKeyValueCoding() const { return _useKeyValueCoding; }
    [[nodiscard]] bool useInstanceVariableAccess() const { return _useInstanceVariableAccess; }
    [[nodiscard]] const TLPropertySelectorDescription& getSelectorDescription() const { return _get; }
    [[nodiscard]] const std::optional<TLPropertySelectorDescription>& setSelectorDescription() const { return _set; }
    [[nodiscard]] TLValueTransformer* valueTransformer() const;
    // No for nofollow; else the predicate on the object (false when its text did not parse).
    [[nodiscard]] bool shouldReadPropertyValueForObject(base::Object* object) const;
    [[nodiscard]] std::string description() const override;

private:
    bool _nofollow = false;
    bool _useKeyValueCoding = false;
    bool _useInstanceVariableAccess = false;
    std::string _name;
    TLPropertySelectorDescription _get;
    std::optional<TLPropertySelectorDescription> _set;
    // Set when a predicate was given; null when its text did not parse.
    std::optional<std::shared_ptr<const TLPredicate>> _predicate;
};

class TLClassDescription : public base::Object {
public:
    TLClassDescription(base::Ref<TLClassDescription> superclassDescription, const base::Value& dictionary);

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] TLClassDescription* superclassDescription() const { return _superclassDescription.get(); }
    // The descriptions in its chain, itself included.
    [[nodiscard]] size_t depth() const { return _depth; }
    // This class's properties, then each described superclass's whose names are not taken yet.
    [[nodiscard]] std::vector<base::Ref<TLPropertyDescription>> propertyDescriptions() const;
    [[nodiscard]] const std::vector<std::string>& delegateInfos() const { return _delegateSelectors; }
    [[nodiscard]] std::string description() const override;

private:
    std::string _name;
    base::Ref<TLClassDescription> _superclassDescription;
    size_t _depth;
    std::vector<base::Ref<TLPropertyDescription>> _propertyDescriptions;
    std::vector<std::string> _delegateSelectors;
};

class TLEnumDescription : public base::Object {
public:
    explicit TLEnumDescription(const base::Value& dictionary);
    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] bool isFlagsSet() const { return _flagSet; }
    [[nodiscard]] const std::string& baseType() const { return _baseType; }
    [[nodiscard]] std::vector<base::Value> allValues() const;

private:
    std::string _name;
    bool _flagSet = false;
    std::string _baseType;
    std::map<int64_t, std::string> _values;
};

class TLObjectSerializerConfig : public base::Object {
public:
    // A class tree is a few levels deep: a class whose superclass chain would be longer than this gets no
    // superclass description (each description holds its superclass's, and letting go of a chain costs
    // stack by its length).
    static constexpr size_t MaximumClassDepth = 256;

    explicit TLObjectSerializerConfig(const base::Value& dictionary);

    [[nodiscard]] std::vector<base::Ref<TLClassDescription>> classDescriptions() const;
    [[nodiscard]] TLClassDescription* classWithName(std::string_view name) const;
    [[nodiscard]] TLEnumDescription* enumWithName(std::string_view name) const;
    // The values of the enum of that name; none when there is no such enum.
    [[nodiscard]] std::vector<base::Value> allValuesForType(std::string_view name) const;

private:
    std::map<std::string, base::Ref<TLClassDescription>, std::less<>> _classes;
    std::map<std::string, base::Ref<TLEnumDescription>, std::less<>> _enums;
};
