/*
 * Turns live objects into JSON-ready data by a worklist walk from a root. The context holds the
 * state of one walk: a stack of objects to visit, the marks that stop cycles and repeats, and the
 * finished records. Each visit reads the properties configured for the object's nearest described
 * class. Objects found there that are to be described are pushed for a later visit and written as
 * ids, so records refer to each other instead of nesting. The identity provider can be shared
 * between serializers, which keeps ids comparable from one walk to the next.
 */
#include "abtest/TLObjectSerializer.h"

#include <cmath>

#include "abtest/TLInvocation.h"
#include "abtest/TLRuntime.h"
#include "host/ViewRenderer.h"

using base::Value;

// Rebuilds containers member by member, so they keep their length and keys and only the unwritable
// members turn null: [1, NaN, {"a": infinity}] becomes [1, null, {"a": null}].
Value TLJSONSafeValue(Value value) {
    if (value.isReal() && !std::isfinite(value.doubleValue())) return Value();
    if (value.isObject()) return Value();
    if (value.isArray()) {
        Value::Array safe;
        for (const auto& member : value.asArray()) safe.push_back(TLJSONSafeValue(member));
        return Value(std::move(safe));
    }
    if (value.isDictionary()) {
        Value::Dictionary safe;
        for (const auto& [key, member] : value.asDictionary()) safe[key] = TLJSONSafeValue(member);
        return Value(std::move(safe));
    }
    return value;
}

// Numbers an object at the first request and repeats that id for as long as the object lives. A
// value that is neither a string nor an object gets the empty string and uses up no number.
std::string TLObjectIdentityProvider::identifierForObject(const Value& value) {
    if (value.isString()) return value.asString();
    base::Object* object = value.asObject();
    if (!object) return {};
    auto it = _objectToIdentifierMap.find(object);
    // An entry whose object is gone belongs to an earlier object at the same address.
    if (it != _objectToIdentifierMap.end() && it->second.object.lock().get() == object) return it->second.identifier;
    std::string identifier = "$" + std::to_string(_sequenceGenerator.nextValue());
    // Assigning replaces a stale entry as well as adding a new one, so a newcomer at a reused
    // address gets a fresh number and not the dead object's id.
    _objectToIdentifierMap[object] = Entry{base::Weak<base::Object>(object), identifier};
    return identifier;
}

TLObjectSerializerContext::TLObjectSerializerContext(base::Ref<base::Object> root) { enqueueUnvisitedObject(std::move(root)); }

// Nothing leaves the queued set, so an object enters the stack at most once per walk, even when
// met again after its visit. The keep-alive list holds it until the context ends because the sets
// compare bare addresses: a getter's temporary freed during the walk could otherwise pass its
// address to a new object, which would then be taken for visited.
void TLObjectSerializerContext::enqueueUnvisitedObject(base::Ref<base::Object> object) {
    if (!object || _queued.contains(object.get())) return;
    _queued.insert(object.get());
    _keepAlive.push_back(object);
    _unvisitedObjects.push_back(std::move(object));
}

// Takes the newest entry, so the walk goes depth first. The stack must not be empty, since back()
// on an empty vector is undefined; callers check hasUnvisitedObjects first.
base::Ref<base::Object> TLObjectSerializerContext::dequeueUnvisitedObject() {
    auto object = std::move(_unvisitedObjects.back());
    _unvisitedObjects.pop_back();
    return object;
}

void TLObjectSerializerContext::addSerializedObject(Value serialized) {
    // Copied out before the move on the next line, which may leave nothing to read the id from.
    const std::string identifier = serialized["id"].asString();
    _serializedObjects[identifier] = std::move(serialized);
}

// Records come out in the string order of their ids, not in visiting order: "$10" stands before
// "$2".
Value TLObjectSerializerContext::allSerializedObjects() const {
    Value::Array objects;
    for (const auto& [identifier, object] : _serializedObjects) objects.push_back(object);
    return Value(std::move(objects));
}

TLObjectSerializer::TLObjectSerializer(base::Ref<TLObjectSerializerConfig> configuration,
                                       base::Ref<TLObjectIdentityProvider> provider)
    : _configuration(std::move(configuration)), _objectIdentityProvider(std::move(provider)) {}

Value TLObjectSerializer::serializedObjectsWithRootObject(base::Object* root) {
    TLObjectSerializerContext context{base::Ref<base::Object>(root)};
    while (context.hasUnvisitedObjects()) {
        auto object = context.dequeueUnvisitedObject();
        visitObject(object.get(), context);
    }
    // The root's id is asked for again after the walk and matches its record, because the provider
    // numbered the root during its visit.
    return Value::dictionary({{"objects", context.allSerializedObjects()},
                              {"rootObject", _objectIdentityProvider->identifierForObject(Value(base::Ref<base::Object>(root)))}});
}

// Climbs from the object's own class and stops at the first configured one, so a button is read as
// a UIView when only UIView is described. Null means no class in the chain is configured, and the
// object is then recorded without properties.
TLClassDescription* TLObjectSerializer::classDescriptionForObject(const base::Object* object) const {
    for (const TLClass* cls = TLClass::of(object); cls; cls = cls->superclass()) {
        if (auto* description = _configuration->classWithName(cls->name())) return description;
    }
    return nullptr;
}

void TLObjectSerializer::visitObject(base::Object* object, TLObjectSerializerContext& context) {
    // Marked before any property is read, so a property leading back to this object is written as
    // its id whatever type the property declares.
    context.addVisitedObject(object);
    Value::Dictionary properties;
    // Kept for an object without a description, so every record has the same four keys.
    Value delegate = Value::dictionary({{"class", ""}, {"selectors", Value::array()}});
    if (auto* description = classDescriptionForObject(object)) {
        for (const auto& property : description->propertyDescriptions()) {
            if (!property->shouldReadPropertyValueForObject(object)) continue;
            properties[property->name()] = propertyValueForObject(object, *property, context);
        }
        delegate = delegateOf(object, description);
    }
    Value::Array classes;
    for (auto& name : TLClass::hierarchyOf(object)) classes.push_back(Value(std::move(name)));
    context.addSerializedObject(
        Value::dictionary({{"id", _objectIdentityProvider->identifierForObject(Value(base::Ref<base::Object>(object)))},
                           {"class", Value(std::move(classes))},
                           {"properties", Value(std::move(properties))},
                           {"delegate", delegate}}));
}

// Calls the object's delegate getter only when the description lists selectors to look for.
// Without a delegate the class stays empty and the list has no entries.
Value TLObjectSerializer::delegateOf(base::Object* object, const TLClassDescription* description) {
    Value::Array selectors;
    std::string className;
    if (!description->delegateInfos().empty()) {
        auto getter = TLInvocation::invocationForObject(object, "delegate");
        if (getter && getter->invoke() && getter->returnValue().asObject()) {
            base::Object* delegate = getter->returnValue().asObject();
            const TLClass* cls = TLClass::of(delegate);
            // A delegate with no known class still gets a name here, so an empty class name keeps
            // meaning that none was reported.
            className = cls ? cls->name() : "NSObject";
            for (const auto& selector : description->delegateInfos()) {
                if (TLRuntime::respondsTo(delegate, selector)) selectors.push_back(Value(selector));
            }
        }
    }
    return Value::dictionary({{"class", className}, {"selectors", Value(std::move(selectors))}});
}

// Reads by key, by instance variable or by calling the getter. The first two give one entry
// without "where"; calls give one entry per argument list, each with its arguments under "where".
Value TLObjectSerializer::propertyValueForObject(base::Object* object, const TLPropertyDescription& property,
                                                 TLObjectSerializerContext& context) {
    Value::Array values;
    const auto& get = property.getSelectorDescription();
    if (property.useKeyValueCoding()) {
        values.push_back(Value::dictionary({{"value", propertyValue(TLRuntime::valueForKey(object, get.selectorName), property, context)}}));
    } else if (property.useInstanceVariableAccess()) {
        auto ivar = TLRuntime::ivarNamed(object, property.name());
        values.push_back(Value::dictionary({{"value", propertyValue(ivar ? ivar->read(object) : Value(), property, context)}}));
    } else if (const TLMethod* getter = TLRuntime::methodForObject(object, get.selectorName);
               getter && getter->signature().returnType != "void") {
        // A snapshot only reads: a method that returns nothing (a setter, say) is no getter and is not called.
        // Only the first parameter varies, over the values of its enumeration.
        std::vector<std::vector<Value>> variations;
        // No parameters means one call with an empty argument list, not zero calls. An enumeration
        // of 0, 1 and 4 gives three calls, and a type that names no enumeration gives none,
        // leaving "values" empty.
        if (get.parameters.empty()) {
            variations.emplace_back();
        } else {
            for (auto& value : _configuration->allValuesForType(get.parameters[0].type)) variations.push_back({value});
        }
        for (const auto& arguments : variations) {
            auto invocation = TLInvocation::invocationForObject(object, get.selectorName);
            // A variation that fails is dropped while the others go on, so entries are to be
            // matched by "where" and not by position.
            if (!invocation || !invocation->setArgumentsFromArray(arguments) || !invocation->invoke()) continue;
            Value::Array parameters(arguments.begin(), arguments.end());
            values.push_back(Value::dictionary({{"where", Value::dictionary({{"parameters", Value(std::move(parameters))}})},
                                                {"value", propertyValue(invocation->returnValue(), property, context)}}));
        }
    }
    return Value::dictionary({{"values", Value(std::move(values))}});
}

// A lone object becomes an id if it was visited already or the property's type is a configured
// class. Otherwise it falls through to the transformer at the end, like a plain value.
Value TLObjectSerializer::propertyValue(const Value& raw, const TLPropertyDescription& property,
                                        TLObjectSerializerContext& context) {
    if (raw.isNull()) return TLJSONSafeValue(property.valueTransformer()->transformedValue(raw));
    if (base::Object* object = raw.asObject()) {
        if (context.isVisitedObject(object)) return Value(_objectIdentityProvider->identifierForObject(raw));
        if (_configuration->classWithName(property.type())) {
            context.enqueueUnvisitedObject(base::Ref<base::Object>(object));
            return Value(_objectIdentityProvider->identifierForObject(raw));
        }
    }
    if (raw.isArray()) {
        Value::Array identifiers;
        for (const auto& member : raw.asArray()) {
            if (base::Object* object = member.asObject()) {
                // Members are followed whatever their class, since the property's type describes
                // the array and not its contents.
                if (!context.isVisitedObject(object)) context.enqueueUnvisitedObject(base::Ref<base::Object>(object));
                identifiers.push_back(Value(_objectIdentityProvider->identifierForObject(member)));
            } else {
                identifiers.push_back(TLJSONSafeValue(member));
            }
        }
        return TLJSONSafeValue(property.valueTransformer()->transformedValue(Value(std::move(identifiers))));
    }
    return TLJSONSafeValue(property.valueTransformer()->transformedValue(raw));
}

host::Window* TLApplicationStateSerializer::windowAtIndex(size_t index) {
    const auto& windows = host::Window::windows();
    return index < windows.size() ? windows[index] : nullptr;
}

base::Ref<host::Image> TLApplicationStateSerializer::screenshotImageForWindowAtIndex(size_t index, float scale) {
    host::Window* window = windowAtIndex(index);
    if (!window || window->frame() == host::Rect{}) return nullptr;
    return host::ViewRenderer::imageOfView(*window, scale, true);
}

Value TLApplicationStateSerializer::objectHierarchyForWindowAtIndex(size_t index) {
    host::Window* window = windowAtIndex(index);
    if (!window) return Value::dictionary();
    return _serializer.serializedObjectsWithRootObject(window);
}
