// The snapshot's description of the live objects under a window: a walk that visits each object
// once and writes its id, class chain, the configured properties and its delegate's methods; ids
// that stay the same for the same object across the snapshots of one designer link; and the
// screenshot of a window. Main thread (reads live views); the id counter is atomic.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "abtest/TLObjectSerializerConfig.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "host/Image.h"
#include "host/Window.h"

// The value with what the JSON writer has no form for (NaN, infinities, live objects), members too, as null:
// such a value is reported as null rather than leaving a whole reply unwritten.
[[nodiscard]] base::Value TLJSONSafeValue(base::Value value);

class TLSequenceGenerator {
public:
    explicit TLSequenceGenerator(int32_t initialValue = 0) : _value(initialValue) {}
    int32_t nextValue() { return ++_value; }

private:
    std::atomic<int32_t> _value;
};

// Ids "$1", "$2", … per object, held without keeping the objects alive; a string is its own id.
class TLObjectIdentityProvider : public base::Object {
public:
    [[nodiscard]] std::string identifierForObject(const base::Value& object);

private:
    struct Entry {
        base::Weak<base::Object> object;
        std::string identifier;
    };
    std::map<const base::Object*, Entry> _objectToIdentifierMap;
    TLSequenceGenerator _sequenceGenerator;
};

class TLObjectSerializerContext {
public:
    explicit TLObjectSerializerContext(base::Ref<base::Object> root);
    [[nodiscard]] bool hasUnvisitedObjects() const { return !_unvisitedObjects.empty(); }
    void enqueueUnvisitedObject(base::Ref<base::Object> object);
    base::Ref<base::Object> dequeueUnvisitedObject();
    void addVisitedObject(base::Object* object) { _visitedObjects.insert(object); }
    [[nodiscard]] bool isVisitedObject(const base::Object* object) const {
        return object && _visitedObjects.contains(object);
    }
    void addSerializedObject(base::Value serialized);
    [[nodiscard]] base::Value allSerializedObjects() const;

private:
    std::set<const base::Object*> _visitedObjects;
    std::vector<base::Ref<base::Object>> _unvisitedObjects;
    std::set<const base::Object*> _queued;
    std::vector<base::Ref<base::Object>> _keepAlive;
    std::map<std::string, base::Value> _serializedObjects;
};

class TLObjectSerializer {
public:
    TLObjectSerializer(base::Ref<TLObjectSerializerConfig> configuration, base::Ref<TLObjectIdentityProvider> provider);
    // {"objects": [...], "rootObject": id of root}.
    [[nodiscard]] base::Value serializedObjectsWithRootObject(base::Object* root);

private:
    void visitObject(base::Object* object, TLObjectSerializerContext& context);
    [[nodiscard]] base::Value propertyValueForObject(base::Object* object, const TLPropertyDescription& property,
                                                     TLObjectSerializerContext& context);
    [[nodiscard]] base::Value propertyValue(const base::Value& raw, const TLPropertyDescription& property,
                                            TLObjectSerializerContext& context);
    [[nodiscard]] base::Value delegateOf(base::Object* object, const TLClassDescription* description);
    [[nodiscard]] TLClassDescription* classDescriptionForObject(const base::Object* object) const;

    base::Ref<TLObjectSerializerConfig> _configuration;
    base::Ref<TLObjectIdentityProvider> _objectIdentityProvider;
};

class TLApplicationStateSerializer {
public:
    TLApplicationStateSerializer(base::Ref<TLObjectSerializerConfig> configuration, base::Ref<TLObjectIdentityProvider> provider)
        : _serializer(std::move(configuration), std::move(provider)) {}

    // The window at index among the windows alive, in order of creation; null beyond the last.
    [[nodiscard]] static host::Window* windowAtIndex(size_t index);
    // The window's views, opaque, at its screen's scale; null without the window or with a zero frame.
    [[nodiscard]] static base::Ref<host::Image> screenshotImageForWindowAtIndex(size_t index, float scale);
    // The serialized objects under the window; an empty dictionary without it.
    [[nodiscard]] base::Value objectHierarchyForWindowAtIndex(size_t index);

private:
    TLObjectSerializer _serializer;
};
