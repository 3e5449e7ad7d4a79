/*
 * Holds one set of event bindings and starts, stops or replaces them together.
 */
#include "abtest/TLEventBindingCollection.h"

void TLEventBindingCollection::updateBindings(const base::Value& bindings) {
    std::vector<base::Ref<TLEventBinding>> made;
    for (const auto& object : bindings.asArray()) {
        if (auto binding = TLEventBinding::bindingWithJSONObject(object)) made.push_back(binding);
    }
    // Old bindings stop before the new ones execute, so no control carries the actions of both
    // sets.
    for (const auto& binding : _bindings) binding->stop();
    _bindings = std::move(made);
    for (const auto& binding : _bindings) binding->execute();
}

void TLEventBindingCollection::cleanup() {
    for (const auto& binding : _bindings) binding->stop();
    _bindings.clear();
}

// The list is kept so that resume() can execute the same bindings.
void TLEventBindingCollection::suspend() {
    for (const auto& binding : _bindings) binding->stop();
}

void TLEventBindingCollection::resume() {
    for (const auto& binding : _bindings) binding->execute();
}
