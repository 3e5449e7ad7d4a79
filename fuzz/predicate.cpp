// A/B selector paths and the predicates inside them, as the designer or a remote configuration sends them.
#include "abtest/TLObjectSelector.h"
#include "abtest/TLPredicate.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::text(data, size));
    if (auto predicate = TLPredicate::parse(text)) (void)predicate->evaluate(nullptr);
    (void)TLObjectSelector::objectSelectorWithString(text);
    return 0;
}
