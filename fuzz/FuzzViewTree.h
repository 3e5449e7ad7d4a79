// A small view tree for the targets that read live views: a root of 100 by 100 points holding a view
// (tag 1) with a button (tag 2) and a label showing "label" (tag 3), then an empty label (tag 4).
#pragma once

#include <vector>

#include "base/core/Ref.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/View.h"

namespace fuzz {

namespace detail {

template <class T>
base::Ref<T> addView(host::View* parent, int tag) {
    auto view = base::make<T>();
    view->initWithFrame({{0, static_cast<float>(tag)}, {10, 10}});
    view->setTag(tag);
    parent->addSubview(view);
    return view;
}

}  // namespace detail

// Every view of the tree, the root first. Made once and never freed, so that no view is taken down at exit
// after the host state it uses.
inline const std::vector<base::Ref<host::View>>& viewTree() {
    static const auto& views = *[] {
        auto* made = new std::vector<base::Ref<host::View>>{host::View::viewWithFrame({{0, 0}, {100, 100}})};
        auto inner = detail::addView<host::View>(made->front().get(), 1);
        made->push_back(inner);
        made->push_back(detail::addView<host::Button>(inner.get(), 2));
        auto label = detail::addView<host::Label>(inner.get(), 3);
        label->setText("label");
        made->push_back(label);
        made->push_back(detail::addView<host::Label>(made->front().get(), 4));
        return made;
    }();
    return views;
}

}  // namespace fuzz
