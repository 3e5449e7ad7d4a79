// A/B selector paths evaluated over a small view tree, forwards (what a path selects below the root,
// exactly and fuzzily) and backwards (whether each view is selected).
#include "abtest/TLObjectSelector.h"
#include "fuzz/FuzzSupport.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/View.h"

namespace {

template <class T>
base::Ref<T> add(host::View* parent, int tag) {
    auto view = base::make<T>();
    view->initWithFrame({{0, static_cast<float>(tag)}, {10, 10}});
    view->setTag(tag);
    parent->addSubview(view);
    return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto& tree = *[] {
        auto* views = new std::vector<base::Ref<host::View>>{host::View::viewWithFrame({{0, 0}, {100, 100}})};
        auto a = add<host::View>(views->front().get(), 1);
        views->push_back(a);
        views->push_back(add<host::Button>(a.get(), 2));
        views->push_back(add<host::Label>(a.get(), 3));
        views->push_back(add<host::Label>(views->front().get(), 4));
        return views;
    }();
    auto selector = TLObjectSelector::objectSelectorWithString(std::string(fuzz::text(data, size)));
    if (!selector) return 0;
    host::View* root = tree.front().get();
    (void)selector->selectFromRoot(root);
    (void)selector->fuzzySelectFromRoot(root);
    for (const auto& view : tree) (void)selector->isLeafSelected(view.get(), root);
    (void)selector->selectedClass();
    return 0;
}
