// Conditions on objects in the predicate format remote paths use: comparisons of key paths and
// constants (== != < <= > >= CONTAINS BEGINSWITH ENDSWITH IN) joined by AND, OR, NOT and parentheses.
// Immutable once parsed; evaluate on the thread that owns the objects.
#pragma once

#include <memory>
#include <string_view>

#include "base/core/Object.h"

class TLPredicate {
public:
    // Null when text is not a predicate.
    [[nodiscard]] static std::shared_ptr<const TLPredicate> parse(std::string_view text);
    [[nodiscard]] bool evaluate(base::Object* object) const;

    struct Node;
    explicit TLPredicate(std::shared_ptr<const Node> root) : _root(std::move(root)) {}

private:
    std::shared_ptr<const Node> _root;
};
