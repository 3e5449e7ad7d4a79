/*
 * Arming finds each object's boolean property by key and observes it. Every announced change goes
 * to changed(), which keeps the set of objects that have reached the wanted state since arming.
 * When that set is as large as the list of distinct objects, the trigger disarms and posts the
 * next phase, so one arming fires at most once.
 */
#include "game/objects/PropertyTrigger.h"

#include <algorithm>

#include "base/core/Observable.h"
#include "base/text/Log.h"
#include "game/objects/GameNotifications.h"

namespace {

// Null when the object is no ObservableObject, so callers must check the result before using it.
base::Observable<bool>* booleanProperty(base::Object* object, const std::string& key) {
    const auto* observable = dynamic_cast<base::ObservableObject*>(object);
    return observable ? observable->observable<bool>(key) : nullptr;
}

}  // namespace

// The observers capture this, so they must be gone before the trigger is.
PropertyTrigger::~PropertyTrigger() { unwatchObjects(_watchedObjects); }

void PropertyTrigger::watchObjects(std::vector<base::Ref<base::Object>> objects, const std::string& keyPath,
                                   bool value, VDGamePhase* nextPhase) {
    // Must come before _keyPath is replaced, since the old observers are found through the old
    // key.
    unwatchObjects(_watchedObjects);
    // Each object once: the same object twice would be counted once and never fill the set.
    std::vector<base::Ref<base::Object>> distinct;
    for (auto& object : objects) {
        if (object && std::find(distinct.begin(), distinct.end(), object) == distinct.end()) {
            distinct.push_back(std::move(object));
        }
    }
    _nextPhase = base::Ref<VDGamePhase>(nextPhase);
    // Objects without the property are included, so a single one of them keeps the set from
    // filling and the trigger from firing.
    _capacity = distinct.size();
    _keyPath = keyPath;
    _watchedObjects = std::move(distinct);
    for (const auto& object : _watchedObjects) {
        base::Observable<bool>* property = booleanProperty(object.get(), keyPath);
        if (!property) {
            base::log("PropertyTrigger: %@ has no boolean property %s", object.get(), keyPath.c_str());
            continue;
        }
        // A plain pointer is enough here, as _watchedObjects retains the object while it is
        // observed.
        base::Object* watched = object.get();
        property->addObserver(this, [this, watched](bool was, bool now) { changed(watched, was, now); });
    }
    _fullObjects.clear();
    if (value) {
        // Only real transitions match: false to true adds, true to false removes, and true to true
        // does neither.
        _incrementCondition = [](bool was, bool now) { return now && !was; };
        _decrementCondition = [](bool was, bool now) { return !now && was; };
    } else {
        _incrementCondition = [](bool was, bool now) { return !now && was; };
        _decrementCondition = [](bool was, bool now) { return now && !was; };
    }
}

void PropertyTrigger::unwatchObjects(const std::vector<base::Ref<base::Object>>& objects) {
    // A copy: objects may be this trigger's own list, emptied below.
    const std::vector<base::Ref<base::Object>> unwatched = objects;
    for (const auto& object : unwatched) {
        if (auto* property = booleanProperty(object.get(), _keyPath)) property->removeObserver(this);
    }
    // Cleared only after the loop above, which looks the properties up by this key.
    _keyPath.clear();
    _nextPhase = nullptr;
    _fullObjects.clear();
    _incrementCondition = nullptr;
    _decrementCondition = nullptr;
    _watchedObjects.clear();
    _capacity = 0;
}

void PropertyTrigger::changed(base::Object* object, bool oldValue, bool newValue) {
    // Without conditions the trigger is disarmed, and a change that still arrives is ignored.
    if (!_incrementCondition) return;
    if (_incrementCondition(oldValue, newValue)) {
        _fullObjects.insert(object);
        if (_fullObjects.size() == _capacity) transitionToPhase(_nextPhase.get());
    } else if (_decrementCondition(oldValue, newValue)) {
        // Does nothing for an object that was in the wanted state when armed and never counted.
        _fullObjects.erase(object);
    }
}

void PropertyTrigger::transitionToPhase(VDGamePhase* phase) {
    // Disarming releases the phase and may release this trigger's last observers' owners.
    const base::Ref<PropertyTrigger> keep(this);
    const base::Ref<VDGamePhase> next(phase);
    // Disarming comes before the post, so an observer that arms this trigger again during the post
    // keeps its new arming.
    unwatchObjects(_watchedObjects);
    postSwitchToNewPhase(next.get());
}
