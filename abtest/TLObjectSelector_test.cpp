/*
 * Checks path evaluation in both directions on a small view tree, then on windows, controllers and
 * table cells. SetUp builds the view tree anew for each test. select runs a path forwards and
 * returns bare pointers, which the fixture's or the test's own references keep valid; backward
 * cases ask isLeafSelected about one object. Expected lists are ordered, so the tests also pin the
 * order in which children are returned.
 */
#include "abtest/TLObjectSelector.h"

#include <gtest/gtest.h>

#include "host/Button.h"
#include "host/Label.h"
#include "host/TableView.h"
#include "host/View.h"
#include "host/ViewController.h"
#include "host/Window.h"

namespace {

using TestLabel = host::Label;
using TestCell = host::TableViewCell;

template <class T>
base::Ref<T> add(host::View* parent, float y = 0, int tag = 0) {
    base::Ref<T> view;
    // Cells come from the reuse factory instead of make, so their frame is set afterwards.
    if constexpr (std::is_same_v<T, TestCell>) {
        view = TestCell::cellWithReuseIdentifier("cell");
        view->setFrame({{0, y}, {10, 10}});
    } else {
        view = base::make<T>();
        view->initWithFrame({{0, y}, {10, 10}});
    }
    view->setTag(tag);
    parent->addSubview(view);
    return view;
}

class TLObjectSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // root holds a, c and d; a holds b1, l1 and l2; c holds b2 and l3. Of the views added
        // here, l2 alone has a tag other than 0.
        root = host::View::viewWithFrame({{0, 0}, {100, 100}});
        a = add<host::View>(root.get());
        b1 = add<host::Button>(a.get());
        l1 = add<TestLabel>(a.get());
        l2 = add<TestLabel>(a.get(), 0, 3);
        c = add<host::View>(root.get());
        b2 = add<host::Button>(c.get());
        l3 = add<TestLabel>(c.get());
        d = add<host::Button>(root.get());
    }

    std::vector<base::Object*> select(const std::string& path, base::Object* from = nullptr, bool fuzzy = false) {
        auto selector = TLObjectSelector::objectSelectorWithString(path);
        auto found = fuzzy ? selector->fuzzySelectFromRoot(from ? from : root.get())
                           : selector->selectFromRoot(from ? from : root.get());
        std::vector<base::Object*> out;
        for (auto& o : found) out.push_back(o.get());
        return out;
    }

    base::Ref<host::View> root, a, c;
    base::Ref<host::Button> b1, b2, d;
    base::Ref<TestLabel> l1, l2, l3;
};

using Objects = std::vector<base::Object*>;

}  // namespace

TEST_F(TLObjectSelectorTest, ForwardSelection) {
    struct Case {
        std::string path;
        Objects expected;
    };
    // Buttons and labels are kinds of UIView too, so /UIView matches a, c and d below root. That
    // makes three for /UIView(unique|other), which therefore selects nothing, while /UIView[0]
    // narrows them to a and leaves b1 as the one button.
    const Case cases[] = {
        {"/UIView/UIButton", {b1.get(), b2.get()}},
        {"//UIView///UIButton", {b1.get(), b2.get()}},
        {"/UIView/UILabel[1]", {l2.get(), l3.get()}},  // an index beyond the count does not filter
        {"/UIView/UILabel[-1]", {l1.get(), l2.get(), l3.get()}},
        {"/UIView/UILabel[99999999999999999999999]", {l1.get(), l2.get(), l3.get()}},  // beyond any integer
        {"/UIView/UILabel[-99999999999999999999999]", {l1.get(), l2.get(), l3.get()}},
        {"/UIView/UIButton(unique)", {}},
        {"/UIView[0]/UIButton(unique)", {b1.get()}},
        {"/UIView/*[tag == 3]", {l2.get()}},
        {"/UIView/*[tag >= 3 AND NOT hidden == YES]", {l2.get()}},
        {"/UIView/*[tag ==]", {}},  // unparsable: never true
        {"/UIView/UILabel[tag == 3]junk", {l2.get()}},
        {"/UIButton", {d.get()}},
        {"/NoSuchClass", {}},
        {"UIView/UIButton", {root.get()}},  // no leading "/": no filters
        {"", {root.get()}},
        {"/UIView(unique|other)/UIButton", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(select(c.path), c.expected) << c.path;
    EXPECT_EQ(select("/UIView/UIButton", nullptr), (Objects{b1.get(), b2.get()}));
    // Below a, the button and both labels count as UIView, so unique already fails on the first
    // filter.
    EXPECT_EQ(select("/UIView(unique)/UIButton", a.get()), Objects{});
    // c has a single label, so unique holds.
    EXPECT_EQ(select("/UILabel(unique)", c.get()), Objects{l3.get()});
}

TEST_F(TLObjectSelectorTest, FuzzySelectionIgnoresTheLastUniqueAndPredicateButNotItsIndex) {
    EXPECT_EQ(select("/UIView/UIButton(unique)", nullptr, true), (Objects{b1.get(), b2.get()}));
    // No label has tag 9, so a strict run would select nothing; by name alone all three labels
    // match.
    EXPECT_EQ(select("/UIView/UILabel[tag == 9]", nullptr, true), (Objects{l1.get(), l2.get(), l3.get()}));
    // The index still applies under each parent: l1 is label 0 of a, and l3 is label 0 of c.
    EXPECT_EQ(select("/UIView/UILabel[0]", nullptr, true), (Objects{l1.get(), l3.get()}));
}

TEST_F(TLObjectSelectorTest, BackwardEvaluationAgreesWithForward) {
    struct Case {
        std::string path;
        base::Object* leaf;
        bool selected;
        bool fuzzy;
    };
    // Fuzzy relaxes the last filter alone. l2 is label 1 of a, so [0] refuses it strictly and
    // accepts it fuzzily, while /UIView[1]/UILabel refuses l1 both ways, because a is child 0 of
    // root.
    const Case cases[] = {
        {"/UIView/UIButton", b1.get(), true, true},
        {"/UIView/UIButton", d.get(), false, false},
        {"/UIView/UILabel[1]", l2.get(), true, true},
        {"/UIView/UILabel[0]", l2.get(), false, true},  // fuzzy ignores the last index backwards
        {"/UIView/UIButton(unique)", b1.get(), true, true},
        {"/UIView/*[tag == 3]", l2.get(), true, true},
        {"/UIView/*[tag == 3]", l1.get(), false, true},
        {"/UIView[1]/UILabel", l1.get(), false, false},
        {"/UIView[1]/UILabel", l3.get(), true, true},
        {"UIView/UIButton", root.get(), true, true},
        {"UIView/UIButton", b1.get(), false, false},
    };
    for (const auto& c : cases) {
        auto selector = TLObjectSelector::objectSelectorWithString(c.path);
        // Both calls share one selector, so the pair also covers the resetting of the last
        // filter's nameOnly between runs.
        EXPECT_EQ(selector->isLeafSelected(c.leaf, root.get()), c.selected) << c.path;
        EXPECT_EQ(selector->fuzzyIsLeafSelected(c.leaf, root.get()), c.fuzzy) << c.path << " (fuzzy)";
    }
}

TEST_F(TLObjectSelectorTest, WindowsAndControllers) {
    auto window = host::Window::windowWithFrame({{0, 0}, {100, 100}});
    auto controller = base::make<host::ViewController>();
    window->setRootViewController(controller);
    // The backward checks below need this: parentsOfObject gives a root controller its window as
    // parent only when that window is key.
    window->makeKeyAndVisible();
    host::View* view = controller->view();
    auto inner = add<host::Button>(view);

    EXPECT_EQ(select("/UIViewController", window.get()), Objects{controller.get()});
    EXPECT_EQ(select("/UIViewController/UIView", window.get()), Objects{view});
    // "*" names no class, so the window yields its subviews and not its root controller.
    EXPECT_EQ(select("/*", window.get()), Objects{view});
    EXPECT_EQ(select("/UIViewController/UIView/UIButton", window.get()), Objects{inner.get()});
    auto selector = TLObjectSelector::objectSelectorWithString("/UIViewController/UIView/UIButton");
    EXPECT_TRUE(selector->isLeafSelected(inner.get(), window.get()));
    // b1 climbs through a to root, a plain view where the path wants a controller.
    EXPECT_FALSE(selector->isLeafSelected(b1.get(), window.get()));

    // A contained controller and a presented one are the root controller's children, and it is their parent.
    auto child = base::make<host::ViewController>();
    controller->addChildViewController(child);
    // Gives childButton a second way up, through plain views; the nested path below has to find
    // the one through the child controller.
    view->addSubview(child->view());
    child->didMoveToParentViewController(controller.get());
    auto childButton = add<host::Button>(child->view());
    auto presented = base::make<host::ViewController>();
    controller->presentViewController(presented, false);
    auto presentedButton = add<host::Button>(presented->view());
    // Contained controllers are listed before the presented one.
    EXPECT_EQ(select("/UIViewController/UIViewController", window.get()), (Objects{child.get(), presented.get()}));
    EXPECT_EQ(select("/UIViewController/UIViewController/UIView/UIButton", window.get()),
              (Objects{childButton.get(), presentedButton.get()}));
    auto nested = TLObjectSelector::objectSelectorWithString("/UIViewController/UIViewController/UIView/UIButton");
    EXPECT_TRUE(nested->isLeafSelected(childButton.get(), window.get()));
    EXPECT_TRUE(nested->isLeafSelected(presentedButton.get(), window.get()));
    // inner has one controller between it and the window, and the path asks for two.
    EXPECT_FALSE(nested->isLeafSelected(inner.get(), window.get()));
    controller->dismissViewControllerAnimated(false);
}

TEST_F(TLObjectSelectorTest, TableCellsCountTopToBottom) {
    auto table = host::View::viewWithFrame({{0, 0}, {100, 300}});
    // Subview order is low, top, middle, while the order by y (0, 50, 100) is top, middle, low, so
    // the two numberings can be told apart.
    auto low = add<TestCell>(table.get(), 100);
    auto top = add<TestCell>(table.get(), 0);
    auto middle = add<TestCell>(table.get(), 50);
    EXPECT_EQ(select("/UITableViewCell[0]", table.get()), Objects{top.get()});
    EXPECT_EQ(select("/UITableViewCell[2]", table.get()), Objects{low.get()});
    EXPECT_EQ(select("/*[0]", table.get()), Objects{low.get()});  // other types keep subview order
    // Backward evaluation numbers siblings through the same childrenOfObject, so the cell at y 50
    // is number 1 here too.
    EXPECT_TRUE(TLObjectSelector("/UITableViewCell[1]").isLeafSelected(middle.get(), table.get()));
}

TEST_F(TLObjectSelectorTest, SelectedClassAndDescriptions) {
    EXPECT_EQ(TLObjectSelector("/UIView/UIButton").selectedClass(), TLClass::named("UIButton"));
    EXPECT_EQ(TLObjectSelector("/UIView/*").selectedClass(), nullptr);
    EXPECT_EQ(TLObjectSelector("/UIView/Nope").selectedClass(), nullptr);
    EXPECT_EQ(TLObjectSelector("").selectedClass(), nullptr);
    // The last segment has a flag but no name, and still has to count as a filter of its own.
    TLObjectSelector selector("/UIView[2]/*[tag == 3]/(unique)");
    ASSERT_EQ(selector.filters().size(), 3u);
    EXPECT_EQ(selector.filters()[0]->description(), "UIView[2]");
    EXPECT_EQ(selector.filters()[1]->description(), "*[tag == 3]");
    // Read from the field, because a filter's description does not show unique.
    EXPECT_TRUE(selector.filters()[2]->unique);
    // The selector returns its text as it was given, not one rebuilt from the filters.
    EXPECT_EQ(selector.description(), "/UIView[2]/*[tag == 3]/(unique)");
}
