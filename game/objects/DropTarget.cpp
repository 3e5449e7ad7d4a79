/*
 * Keeps the drags heading for the target in order, one entry per carrier, so that when a drag ends
 * the highlight falls back to the latest one remaining.
 */
#include "game/objects/DropTarget.h"

#include <algorithm>

void DropTarget::beginHighlight(base::Object* carrier, DropHighlight highlight) {
    // Dropping an earlier entry first moves a repeated carrier to the end, which endHighlight
    // takes as the latest.
    forgetCarrier(carrier);
    _carriers.emplace_back(base::Weak<base::Object>(carrier), highlight);
    setDropHighlight(std::move(highlight));
}

void DropTarget::endHighlight(const base::Object* carrier) {
    forgetCarrier(carrier);
    // Carriers that went without ending their drag carry nothing.
    std::erase_if(_carriers, [](const auto& entry) { return entry.first.expired(); });
    setDropHighlight(_carriers.empty() || disabled() ? DropHighlight() : _carriers.back().second);
}

void DropTarget::forgetCarrier(const base::Object* carrier) {
    std::erase_if(_carriers, [carrier](const auto& entry) { return entry.first.lock().get() == carrier; });
}
