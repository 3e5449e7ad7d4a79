/*
 * Reads a configuration value into descriptions that are then looked up by name. Absent fields and
 * fields of the wrong kind fall back to defaults, so a malformed configuration gives a poorer
 * snapshot and no error. How a property is read is settled once, in its constructor, and the
 * serializer just follows the resulting flags. Classes are linked to their superclass descriptions
 * while the list is read, which makes the order of the list matter. The maps hold references to
 * the descriptions; the lookups hand out plain pointers that do not keep them alive.
 */
#include "abtest/TLObjectSerializerConfig.h"

#include <cctype>
#include <set>

#include "base/text/Format.h"
#include "base/text/Log.h"

namespace {

std::string stringAt(const base::Value& dictionary, const char* key) {
    const base::Value& value = dictionary[key];
    return value.isString() ? value.asString() : std::string();
}

// JSON true and false pass the number test; text such as "yes" does not and gives the fallback.
bool boolAt(const base::Value& dictionary, const char* key, bool fallback) {
    const base::Value& value = dictionary[key];
    return value.isNumber() ? value.boolValue() : fallback;
}

TLPropertySelectorDescription selectorDescription(const base::Value& object) {
    TLPropertySelectorDescription description;
    description.selectorName = stringAt(object, "selector");
    for (const auto& parameter : object["parameters"].asArray()) {
        description.parameters.push_back({stringAt(parameter, "name"), stringAt(parameter, "type")});
    }
    description.returnType = stringAt(object["result"], "type");
    return description;
}

}  // namespace

// The declared "type" only fills in selectors that are not spelled out. With an explicit "get",
// type() comes from its "result" and is empty if that is missing.
TLPropertyDescription::TLPropertyDescription(const base::Value& dictionary) {
    _name = stringAt(dictionary, "name");
    const std::string type = stringAt(dictionary, "type");
    _nofollow = boolAt(dictionary, "nofollow", false);
    _useInstanceVariableAccess = boolAt(dictionary, "use_ivar", false);
    const bool readonly = boolAt(dictionary, "readonly", false);
    _get = dictionary["get"].isDictionary() ? selectorDescription(dictionary["get"])
                                            : TLPropertySelectorDescription{_name, {}, type};
    if (dictionary["set"].isDictionary()) {
        _set = selectorDescription(dictionary["set"]);
    } else if (!readonly && !_name.empty()) {
        // The name "title" gives "setTitle:". The cast is needed because toupper is undefined for
        // negative values, which a non-ASCII byte can be in a plain char.
        const std::string setter = "set" + std::string(1, char(std::toupper(static_cast<unsigned char>(_name[0])))) + _name.substr(1) + ":";
        _set = TLPropertySelectorDescription{setter, {{"value", type}}, "void"};
    }
    // Reading by key is the default, but it has no room for arguments: a getter with parameters
    // rules it out, as does a setter that takes other than one. The serializer then calls the
    // getter, unless instance variable access was asked for.
    const bool allowed = boolAt(dictionary, "use_kvc", true) && !_useInstanceVariableAccess;
    if (!allowed || !_get.parameters.empty()) {
        _useKeyValueCoding = false;
    } else {
        _useKeyValueCoding = !_set || _set->parameters.size() == 1;
    }
    if (dictionary["predicate"].isString()) _predicate = TLPredicate::parse(dictionary["predicate"].asString());
}

TLValueTransformer* TLPropertyDescription::valueTransformer() const { return TLValueTransformer::valueTransformerForType(type()); }

bool TLPropertyDescription::shouldReadPropertyValueForObject(base::Object* object) const {
    if (_nofollow) return false;
    // The optional tells whether a predicate was given, the pointer inside whether it parsed. A
    // condition that cannot be understood keeps the property out instead of letting it be read
    // unconditionally.
    if (_predicate) return *_predicate && (*_predicate)->evaluate(object);
    return true;
}

std::string TLPropertyDescription::description() const {
    return base::checkedFormat("<TLPropertyDescription:%p name='%s' type='%s' %s>", static_cast<const void*>(this),
                               _name.c_str(), type().c_str(), readonly() ? "readonly" : "");
}

// The depth is computed from the member because the parameter has been moved from by then, so
// _superclassDescription must stay declared before _depth.
TLClassDescription::TLClassDescription(base::Ref<TLClassDescription> superclassDescription, const base::Value& dictionary)
    : _name(stringAt(dictionary, "name")),
      _superclassDescription(std::move(superclassDescription)),
      _depth(_superclassDescription ? _superclassDescription->_depth + 1 : 1) {
    for (const auto& property : dictionary["properties"].asArray()) {
        _propertyDescriptions.push_back(base::make<TLPropertyDescription>(property));
    }
    for (const auto& info : dictionary["delegateImplements"].asArray()) {
        if (info["selector"].isString()) _delegateSelectors.push_back(info["selector"].asString());
    }
}

// Walks from this class upwards, so the nearest property of a name wins, and within one class the
// first. A nofollow property in a subclass therefore hides a readable one above it, since skipping
// happens only after this list is made.
std::vector<base::Ref<TLPropertyDescription>> TLClassDescription::propertyDescriptions() const {
    std::vector<base::Ref<TLPropertyDescription>> all;
    std::set<std::string> taken;
    for (const TLClassDescription* c = this; c; c = c->_superclassDescription.get()) {
        for (const auto& property : c->_propertyDescriptions) {
            if (taken.insert(property->name()).second) all.push_back(property);
        }
    }
    return all;
}

std::string TLClassDescription::description() const {
    return base::checkedFormat("<TLClassDescription:%p name='%s' superclass='%s'>", static_cast<const void*>(this),
                               _name.c_str(), _superclassDescription ? _superclassDescription->name().c_str() : "");
}

TLEnumDescription::TLEnumDescription(const base::Value& dictionary)
    : _name(stringAt(dictionary, "name")),
      _flagSet(boolAt(dictionary, "flag_set", false)),
      _baseType(stringAt(dictionary, "base_type")) {
    // Keyed by number, so values later come out in ascending order, a repeated number keeps its
    // last name, and an entry without a number is dropped.
    for (const auto& entry : dictionary["values"].asArray()) {
        if (entry["value"].isNumber()) _values[entry["value"].integerValue()] = stringAt(entry, "display_name");
    }
}

// Gives just the listed numbers, even for a flag set: 1 and 4 do not bring in 5.
std::vector<base::Value> TLEnumDescription::allValues() const {
    std::vector<base::Value> values;
    for (const auto& [value, name] : _values) values.push_back(base::Value(value));
    return values;
}

TLObjectSerializerConfig::TLObjectSerializerConfig(const base::Value& dictionary) {
    bool cut = false;
    for (const auto& object : dictionary["classes"].asArray()) {
        base::Ref<TLClassDescription> superclass;
        if (object["superclass"].isString()) {
            // Only classes read so far can be found. A superclass listed later, or not at all,
            // leaves this class without inherited properties.
            if (auto it = _classes.find(object["superclass"].asString()); it != _classes.end()) superclass = it->second;
        }
        // A superclass at depth 256 would put this class at 257, so this class starts a new chain
        // at depth 1. The flag limits a long list to one log line.
        if (superclass && superclass->depth() >= MaximumClassDepth) {
            if (!cut) {
                base::checkedLog("Snapshot configuration: class %s read without its superclass, past %zu levels",
                                 stringAt(object, "name").c_str(), MaximumClassDepth);
            }
            cut = true;
            superclass = nullptr;
        }
        auto description = base::make<TLClassDescription>(superclass, object);
        // A repeated name replaces the earlier entry, but classes already linked to the earlier
        // description go on holding it as their superclass.
        _classes[description->name()] = description;
    }
    for (const auto& object : dictionary["enums"].asArray()) {
        auto description = base::make<TLEnumDescription>(object);
        _enums[description->name()] = description;
    }
}

std::vector<base::Ref<TLClassDescription>> TLObjectSerializerConfig::classDescriptions() const {
    std::vector<base::Ref<TLClassDescription>> all;
    for (const auto& [name, description] : _classes) all.push_back(description);
    return all;
}

// The map's std::less<> lets find compare the string_view directly, without building a string.
TLClassDescription* TLObjectSerializerConfig::classWithName(std::string_view name) const {
    auto it = _classes.find(name);
    return it == _classes.end() ? nullptr : it->second.get();
}

TLEnumDescription* TLObjectSerializerConfig::enumWithName(std::string_view name) const {
    auto it = _enums.find(name);
    return it == _enums.end() ? nullptr : it->second.get();
}

// An unknown name and an enumeration without values look the same to the caller, which then makes
// no calls.
std::vector<base::Value> TLObjectSerializerConfig::allValuesForType(std::string_view name) const {
    auto* description = enumWithName(name);
    return description ? description->allValues() : std::vector<base::Value>{};
}
