// Tweaks: named, typed values with a default (and bounds for numbers) that remote experiments
// override; the store that holds them; and the variant tweak that sets one from a variant.
// Main thread only (the store is made once, from any thread). The store owns its tweaks.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

namespace host {
class View;
}

class TLTweak;

// Implemented by a base::Object; tweaks hold their observers weakly.
class TLTweakObserver {
public:
    virtual ~TLTweakObserver() = default;
    virtual void tweakDidChange(TLTweak* tweak) = 0;
};

class TLTweak : public base::Object {
public:
    TLTweak(std::string name, std::string encoding) : _name(std::move(name)), _encoding(std::move(encoding)) {}

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] const std::string& encoding() const { return _encoding; }
    [[nodiscard]] const base::Value& defaultValue() const { return _defaultValue; }
    void setDefaultValue(base::Value value) { _defaultValue = std::move(value); }
    // The override; null when none.
    [[nodiscard]] const base::Value& currentValue() const { return _currentValue; }
    // Clamps a number into the bounds, stores it and tells the observers, unless it equals what is held.
    void setCurrentValue(base::Value value);
    // Null: unbounded.
    [[nodiscard]] const base::Value& minimumValue() const { return _minimumValue; }
    [[nodiscard]] const base::Value& maximumValue() const { return _maximumValue; }
    void setMinimumValue(base::Value value) { _minimumValue = std::move(value); }
    void setMaximumValue(base::Value value) { _maximumValue = std::move(value); }

    void addObserver(TLTweakObserver* observer);
    void removeObserver(TLTweakObserver* observer);

private:
    std::string _name;
    std::string _encoding;
    base::Value _defaultValue, _currentValue, _minimumValue, _maximumValue;
    std::vector<base::Weak<base::Object>> _observers;
};

// Calls block with a view whenever the tweak changes, for as long as the view lives.
class TLTweakBindObserver : public base::Object, public TLTweakObserver {
public:
    TLTweakBindObserver(base::Ref<TLTweak> tweak, std::function<void(host::View*)> block);
    ~TLTweakBindObserver() override;
    // Ties this observer's life to the view's.
    void attachToView(host::View* view);
    void tweakDidChange(TLTweak* tweak) override;

private:
    base::Ref<TLTweak> _tweak;
    std::function<void(host::View*)> _block;
    base::Weak<host::View> _view;
};

class TLTweakStore : public base::Object {
public:
    // Made once, with the tweaks the program declares (see TLTweakDeclaration).
    static TLTweakStore* sharedInstance();

    // In the order added.
    [[nodiscard]] std::vector<base::Ref<TLTweak>> tweaks() const { return _orderedTweaks; }
    [[nodiscard]] TLTweak* tweakWithName(std::string_view name) const;
    // Puts the tweak under its name (replacing the named entry) and appends it to the order.
    void addTweak(base::Ref<TLTweak> tweak);
    void removeTweak(TLTweak* tweak);
    // Every tweak back to no override.
    void reset();

private:
    std::vector<base::Ref<TLTweak>> _orderedTweaks;
    std::map<std::string, base::Ref<TLTweak>, std::less<>> _namedTweaks;
};

// A tweak value that a variant sets. Equal when the names are equal.
class TLVariantTweak : public base::Object {
public:
    // Null unless "name" and "encoding" are strings and "value" is present (null allowed).
    static base::Ref<TLVariantTweak> tweakWithJSONObject(const base::Value& object);
    // From archiveValue(); null when it is not one.
    static base::Ref<TLVariantTweak> tweakWithArchive(const base::Value& archive);
    TLVariantTweak(std::string name, std::string encoding, base::Value value)
        : _name(std::move(name)), _encoding(std::move(encoding)), _value(std::move(value)) {}

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] const std::string& encoding() const { return _encoding; }
    // Null stands for the tweak's default.
    [[nodiscard]] const base::Value& value() const { return _value; }

    // Sets the store's tweak of this name to the value (or its default); nothing when there is none.
    void execute() const;
    // Sets the tweak back to its default.
    void stop() const;

    // {"name", "encoding", "value"}.
    [[nodiscard]] base::Value archiveValue() const;
    [[nodiscard]] bool isEqual(const TLVariantTweak& other) const { return _name == other._name; }
    [[nodiscard]] size_t hash() const { return std::hash<std::string>()(_name); }
    // "Tweak: <name> = <value>".
    [[nodiscard]] std::string description() const override;

private:
    std::string _name;
    std::string _encoding;
    base::Value _value;
};
