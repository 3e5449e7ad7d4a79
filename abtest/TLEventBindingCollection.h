// The designer's bindings during one link: replaced as a whole by each event-binding request,
// stopped while the link is lost, run again when it returns, dropped when it closes. Main thread.
#pragma once

#include <vector>

#include "abtest/TLABTestDesignerConnection.h"
#include "abtest/TLEventBinding.h"

class TLEventBindingCollection : public base::Object, public TLDesignerSessionCollection {
public:
    // Builds a binding of each object (skipping those that make none), stops the old ones, runs the new.
    void updateBindings(const base::Value& bindings);
    void cleanup() override;
    void suspend() override;
    void resume() override;
    [[nodiscard]] const std::vector<base::Ref<TLEventBinding>>& bindings() const { return _bindings; }

private:
    std::vector<base::Ref<TLEventBinding>> _bindings;
};
