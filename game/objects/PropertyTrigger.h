// Ends a phase when every one of a set of objects has reached a boolean state (plate places all
// taken, the gift placed, every candle out): armed with the objects, the key of the property, the
// wanted value and the next phase, it counts changes after arming and, when the last object gets
// there, disarms itself and requests the phase. Main thread only. Retains what it watches.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "game/objects/ShopGameObject.h"
#include "game/play/VDGamePhase.h"

class PropertyTrigger : public ShopGameObject {
public:
    [[nodiscard]] static base::Ref<PropertyTrigger> object() { return create<PropertyTrigger>(); }
    ~PropertyTrigger() override;

    // Arms the trigger (disarming a previous arming first). Each object must list a boolean
    // property under keyPath (base::ObservableObject); one that does not is reported and never
    // counts. Objects already in the wanted state do not count; only changes after arming do.
    void watchObjects(std::vector<base::Ref<base::Object>> objects, const std::string& keyPath, bool value,
                      VDGamePhase* nextPhase);
    // Stops observing those objects and disarms.
    void unwatchObjects(const std::vector<base::Ref<base::Object>>& objects);
    // Disarms and requests the phase.
    void transitionToPhase(VDGamePhase* phase);

    [[nodiscard]] bool isArmed() const { return !_watchedObjects.empty(); }
    [[nodiscard]] const std::string& keyPath() const { return _keyPath; }
    // How many watched objects are in the wanted state now.
    [[nodiscard]] size_t fullCount() const { return _fullObjects.size(); }

private:
    using Condition = std::function<bool(bool oldValue, bool newValue)>;
    void changed(base::Object* object, bool oldValue, bool newValue);

    std::vector<base::Ref<base::Object>> _watchedObjects;
    std::string _keyPath;
    size_t _capacity = 0;
    std::set<const base::Object*> _fullObjects;  // identity only
    base::Ref<VDGamePhase> _nextPhase;
    Condition _incrementCondition;
    Condition _decrementCondition;
};
