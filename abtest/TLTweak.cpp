/*
 * Keeps named values that experiments can override, tells observers when an override changes, and
 * fills the shared store from declarations gathered in one linker section. The first use of the
 * store walks that section and turns the usable entries into tweaks. A variant tweak later finds
 * its target in the store by name and writes through setCurrentValue, where bounds are applied and
 * observers are called. A binding registers itself as an observer and is owned by its view, so the
 * end of the view also ends the registration.
 */
#include "abtest/TLTweak.h"

#include <algorithm>
#include <cstring>

#include "abtest/TLTweakDeclaration.h"
#include "base/text/Format.h"
#include "host/View.h"

namespace {

// <0, 0, >0 for two numbers; integers compare exactly, anything else as doubles.
int compareNumbers(const base::Value& a, const base::Value& b) {
    if (a.isInteger() && b.isInteger() && !a.isUnsignedBig() && !b.isUnsignedBig()) {
        return a.integerValue() < b.integerValue() ? -1 : a.integerValue() > b.integerValue() ? 1 : 0;
    }
    // A double has 53 bits of precision, so UINT64_MAX and UINT64_MAX - 1 would compare equal as
    // doubles; two integers are compared as uint64_t instead. A negative operand is settled first,
    // since as unsigned it would become a huge number.
    if (a.isUnsignedBig() || b.isUnsignedBig()) {
        if (a.isInteger() && b.isInteger()) {
            if (!a.isUnsignedBig() && a.integerValue() < 0) return -1;
            if (!b.isUnsignedBig() && b.integerValue() < 0) return 1;
            const uint64_t x = a.unsignedIntegerValue(), y = b.unsignedIntegerValue();
            return x < y ? -1 : x > y ? 1 : 0;
        }
    }
    const double x = a.doubleValue(), y = b.doubleValue();
    return x < y ? -1 : x > y ? 1 : 0;
}

const void* const kBindKey = &kBindKey;

}  // namespace

void TLTweak::setCurrentValue(base::Value value) {
    if (value.isNumber()) {
        // Clamping comes before the equality test: with bounds 0 and 10, setting 15 twice stores
        // 10 once and notifies once. Values that are not numbers, null included, skip the bounds.
        if (_minimumValue.isNumber() && compareNumbers(_minimumValue, value) > 0) value = _minimumValue;
        if (_maximumValue.isNumber() && compareNumbers(_maximumValue, value) < 0) value = _maximumValue;
    }
    if (value == _currentValue) return;
    _currentValue = std::move(value);
    // An observer may drop the last outside reference to this tweak, or add and remove observers.
    // The extra reference keeps the tweak alive through the loop, and the copied list keeps the
    // iteration valid.
    base::Ref<TLTweak> keep(this);
    auto observers = _observers;
    for (const auto& weak : observers) {
        if (auto object = weak.lock()) {
            if (auto* observer = dynamic_cast<TLTweakObserver*>(object.get())) observer->tweakDidChange(this);
        }
    }
}

void TLTweak::addObserver(TLTweakObserver* observer) {
    auto* object = dynamic_cast<base::Object*>(observer);
    if (!object) return;
    // Dead entries go first, so that the address comparison below meets live observers only.
    std::erase_if(_observers, [](const auto& w) { return w.expired(); });
    for (const auto& w : _observers) {
        if (w.unsafeGet() == object) return;
    }
    _observers.emplace_back(object);
}

void TLTweak::removeObserver(TLTweakObserver* observer) {
    auto* object = dynamic_cast<base::Object*>(observer);
    // Compares addresses without locking, because TLTweakBindObserver calls this from its
    // destructor, when no new reference to it may be taken.
    std::erase_if(_observers, [&](const auto& w) { return w.unsafeGet() == object || w.expired(); });
}

// MARK: - Binding

TLTweakBindObserver::TLTweakBindObserver(base::Ref<TLTweak> tweak, std::function<void(host::View*)> block)
    : _tweak(std::move(tweak)), _block(std::move(block)) {
    _tweak->addObserver(this);
}

TLTweakBindObserver::~TLTweakBindObserver() { _tweak->removeObserver(this); }

void TLTweakBindObserver::attachToView(host::View* view) {
    // The view owns this observer and the observer holds the view weakly, so the two form no
    // cycle.
    _view = base::Weak<host::View>(view);
    // Keyed by this observer, so several bindings can live on one view.
    if (view) view->setAssociatedObject(this, base::Ref<base::Object>(this));
}

void TLTweakBindObserver::tweakDidChange(TLTweak*) {
    if (auto view = _view.lock()) _block(view.get());
}

// MARK: - Store

TLTweakStore* TLTweakStore::sharedInstance() {
    static TLTweakStore* store = [] {
        auto* made = new TLTweakStore;
        // The new store is passed in directly, because calling sharedInstance() here would
        // re-enter the initialisation of its own static.
        TLLoadDeclaredTweaks(made);
        return made;
    }();
    return store;
}

TLTweak* TLTweakStore::tweakWithName(std::string_view name) const {
    auto it = _namedTweaks.find(name);
    return it == _namedTweaks.end() ? nullptr : it->second.get();
}

void TLTweakStore::addTweak(base::Ref<TLTweak> tweak) {
    if (!tweak) return;
    // A replaced tweak loses its name but stays in the ordered list, so reset() still reaches it.
    _namedTweaks[tweak->name()] = tweak;
    _orderedTweaks.push_back(std::move(tweak));
}

void TLTweakStore::removeTweak(TLTweak* tweak) {
    if (!tweak) return;
    // The name may by now belong to a later tweak, whose entry must stay.
    if (auto it = _namedTweaks.find(tweak->name()); it != _namedTweaks.end() && it->second.get() == tweak) {
        _namedTweaks.erase(it);
    }
    std::erase_if(_orderedTweaks, [&](const auto& t) { return t.get() == tweak; });
}

void TLTweakStore::reset() {
    for (const auto& tweak : _orderedTweaks) tweak->setCurrentValue(base::Value());
}

// MARK: - Variant tweak

base::Ref<TLVariantTweak> TLVariantTweak::tweakWithJSONObject(const base::Value& object) {
    if (!object.isDictionary()) return nullptr;
    const auto& entries = object.asDictionary();
    // Presence of "value" is tested with contains, because an explicit null is valid and means the
    // default.
    if (!object["name"].isString() || !object["encoding"].isString() || !entries.contains("value")) {
        return nullptr;
    }
    return base::make<TLVariantTweak>(object["name"].asString(), object["encoding"].asString(), object["value"]);
}

base::Ref<TLVariantTweak> TLVariantTweak::tweakWithArchive(const base::Value& archive) {
    return tweakWithJSONObject(archive);
}

base::Value TLVariantTweak::archiveValue() const {
    return base::Value::dictionary({{"name", _name}, {"encoding", _encoding}, {"value", _value}});
}

void TLVariantTweak::execute() const {
    TLTweak* tweak = TLTweakStore::sharedInstance()->tweakWithName(_name);
    if (!tweak) return;
    // The default is stored as an override, so currentValue() then holds it instead of null,
    // unlike after reset().
    tweak->setCurrentValue(_value.isNull() ? tweak->defaultValue() : _value);
}

void TLVariantTweak::stop() const {
    TLTweak* tweak = TLTweakStore::sharedInstance()->tweakWithName(_name);
    if (tweak) tweak->setCurrentValue(tweak->defaultValue());
}

std::string TLVariantTweak::description() const {
    std::string value = _value.isNull() ? "<null>" : _value.isString() ? _value.asString() : _value.stringValue();
    return "Tweak: " + _name + " = " + value;
}

// MARK: - Declarations

extern "C" {
// Bounds of the section; both null when the program declares no tweak.
extern const TLTweakDeclaration __start_TLTweak[] __attribute__((weak));
extern const TLTweakDeclaration __stop_TLTweak[] __attribute__((weak));
}

namespace {

template <class T>
base::Value number(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, unsigned long>) {
        return base::Value::unsignedInteger(v);
    } else {
        return base::Value(v);
    }
}

// The reader of one numeric encoding, or null.
base::Value (*numberReader(const std::string& e))(const void*) {
    // The letter fixes how many bytes are read through the untyped pointer, so the declared
    // variable must have exactly that type.
    if (e == "f") return number<float>;
    if (e == "d") return number<double>;
    if (e == "s") return number<int16_t>;
    if (e == "S") return number<uint16_t>;
    if (e == "i") return number<int32_t>;
    if (e == "I") return number<uint32_t>;
    if (e == "l") return number<long>;
    if (e == "L") return number<unsigned long>;
    if (e == "q") return number<int64_t>;
    if (e == "Q") return number<uint64_t>;
    return nullptr;
}

base::Ref<TLTweak> tweakFromDeclaration(const TLTweakDeclaration& d, std::string name) {
    if (!d.encoding || !*d.encoding || !d.defaultValue) return nullptr;
    const std::string encoding = *d.encoding;
    auto tweak = base::make<TLTweak>(std::move(name), encoding);
    // "c" is read as a boolean: any nonzero char gives true.
    if (encoding == "c") {
        tweak->setDefaultValue(base::Value(*static_cast<const char*>(d.defaultValue) != 0));
    } else if (auto read = numberReader(encoding)) {
        tweak->setDefaultValue(read(d.defaultValue));
        if (d.minimumValue && d.maximumValue) {
            tweak->setMinimumValue(read(d.minimumValue));
            tweak->setMaximumValue(read(d.maximumValue));
        }
    } else if (encoding.starts_with("[")) {
        // The array is read up to its terminating NUL; the length in the encoding, as in "[6c]",
        // is not used.
        tweak->setDefaultValue(base::Value(std::string(static_cast<const char*>(d.defaultValue))));
    } else if (encoding == "@") {
        tweak->setDefaultValue(base::Value(*static_cast<base::Object* const*>(d.defaultValue)));
    } else {
        return nullptr;
    }
    return tweak;
}

}  // namespace

int TLLoadDeclaredTweaks(TLTweakStore* store) {
    // The linker defines these symbols from the section's name, so they must match the string in
    // TL_TWEAK_SECTION.
    if (!__start_TLTweak || !__stop_TLTweak) return 0;
    int added = 0;
    for (const TLTweakDeclaration* d = __start_TLTweak; d < __stop_TLTweak; ++d) {
        if (!d->name || !*d->name) continue;
        std::string name = *d->name;
        // The first declaration of a name wins, which also makes a second call on the same store
        // add nothing.
        if (store->tweakWithName(name)) continue;
        if (auto tweak = tweakFromDeclaration(*d, std::move(name))) {
            store->addTweak(std::move(tweak));
            ++added;
        }
    }
    return added;
}
