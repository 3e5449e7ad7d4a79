// A/B selector paths evaluated over a small view tree, forwards (what a path selects below the root,
// exactly and fuzzily) and backwards (whether each view is selected).
#include "abtest/TLObjectSelector.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzViewTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& tree = fuzz::viewTree();
    auto selector = TLObjectSelector::objectSelectorWithString(std::string(fuzz::text(data, size)));
    if (!selector) return 0;
    host::View* root = tree.front().get();
    (void)selector->selectFromRoot(root);
    (void)selector->fuzzySelectFromRoot(root);
    for (const auto& view : tree) (void)selector->isLeafSelected(view.get(), root);
    (void)selector->selectedClass();
    return 0;
}
