#include "host/TableView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ManualClock.h"
#include "host/TextField.h"
#include "host/TouchTracker.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"
#include "host/testing/GoldenPicture.h"

namespace host {
namespace {

struct Rows : TableViewDataSource, TableViewDelegate {
    long count = 20;
    int made = 0;
    std::vector<std::string> log;
    long tableViewNumberOfRowsInSection(TableView*, long) override { return count; }
    base::Ref<TableViewCell> tableViewCellForRowAtIndexPath(TableView* table, IndexPath p) override {
        base::Ref<TableViewCell> cell = table->dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            ++made;
            cell = TableViewCell::cellWithReuseIdentifier("Row");
        }
        cell->textLabel()->setText("Guest " + std::to_string(p.row + 1));
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView*, IndexPath p) override {
        log.push_back("select " + std::to_string(p.row));
    }
    void tableViewDidDeselectRowAtIndexPath(TableView*, IndexPath p) override {
        log.push_back("deselect " + std::to_string(p.row));
    }
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::windowWithFrame({{0, 0}, {200, 200}});
        window->makeKeyAndVisible();
        table = TableView::tableViewWithFrame({{0, 0}, {200, 200}});
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window->addSubview(table);
        window->layoutIfNeeded();
    }
    void tap(Point p) {
        touches.began(1, p, time);
        touches.ended(1, p, time + 0.05);
        time += 1;
    }
    // The visible rows whose cells show the highlight.
    std::vector<long> highlightedRows() const {
        std::vector<long> highlighted;
        for (const IndexPath& path : table->indexPathsForVisibleRows()) {
            if (table->cellForRowAtIndexPath(path)->isHighlighted()) highlighted.push_back(path.row);
        }
        return highlighted;
    }
    base::Ref<Window> window;
    base::Ref<TableView> table;
    Rows rows;
    TouchTracker touches{nullptr};
    double time = 0;
};

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndScrollingReusesThem) {
    EXPECT_EQ(table->contentSize().height, 20 * 44);
    EXPECT_EQ(table->visibleCells().size(), 5u);  // rows 0-4 reach into 200 points
    EXPECT_EQ(rows.made, 5);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 4})->textLabel()->text(), "Guest 5");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 5}), nullptr);

    // A drag up by 90 points shows rows 2 to 6; the cells of rows 0 and 1 are used again.
    touches.began(1, {100, 150}, 0);
    touches.moved(1, {100, 100}, 0.1);
    touches.moved(1, {100, 60}, 0.2);
    touches.ended(1, {100, 60}, 0.3);
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset().y, 90);
    const auto paths = table->indexPathsForVisibleRows();
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths.front().row, 2);
    EXPECT_EQ(paths.back().row, 6);
    EXPECT_EQ(rows.made, 5);
    EXPECT_TRUE(rows.log.empty());  // a drag selects nothing

    // Dragging past the end pulls the last row up a little; let go, it springs back.
    ManualClock::install();
    touches.began(1, {100, 190}, 1);
    touches.moved(1, {100, -2000}, 1.1);
    touches.ended(1, {100, -2000}, 1.2);
    EXPECT_GT(table->contentOffset().y, 20 * 44 - 200);
    EXPECT_LT(table->contentOffset().y, 20 * 44);
    ManualClock::advance(120);
    EXPECT_EQ(table->contentOffset().y, 20 * 44 - 200);
    EXPECT_FALSE(table->isDecelerating());
    ManualClock::uninstall();
}

TEST_F(TableViewTest, TapsSelectOneRowAtATimeAndTellTheDelegate) {
    tap({100, 100});  // row 2
    EXPECT_EQ(rows.log, std::vector<std::string>{"select 2"});
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    tap({100, 10});  // row 0
    EXPECT_EQ(rows.log, (std::vector<std::string>{"select 2", "deselect 2", "select 0"}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    IndexPath selected;
    ASSERT_TRUE(table->indexPathForSelectedRow(&selected));
    EXPECT_EQ(selected.row, 0);
    // Selecting by code tells nobody; a reload keeps the selection of rows that still exist.
    table->selectRowAtIndexPath({0, 1}, false);
    rows.count = 1;
    table->reloadData();
    window->layoutIfNeeded();
    EXPECT_EQ(table->indexPathsForSelectedRows().size(), 0u);
    EXPECT_EQ(rows.log.size(), 3u);
    EXPECT_EQ(table->visibleCells().size(), 1u);
}

// Two fingers on two rows: the table follows the first; the second lifting neither ends its drag nor
// taps its own row.
TEST_F(TableViewTest, ASecondFingerLiftingLeavesTheFirstsTouchAlone) {
    touches.began(1, {100, 10}, 0);  // row 0
    touches.began(2, {100, 100}, 0.05);  // row 2
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->isHighlighted());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isHighlighted());
    touches.ended(2, {100, 100}, 0.1);
    EXPECT_TRUE(rows.log.empty());
    touches.ended(1, {100, 10}, 0.2);
    EXPECT_EQ(rows.log, std::vector<std::string>{"select 0"});

    touches.began(1, {100, 150}, 1);
    touches.began(2, {100, 20}, 1.05);
    touches.moved(1, {100, 100}, 1.1);
    touches.ended(2, {100, 20}, 1.15);
    touches.moved(1, {100, 60}, 1.2);  // still dragging
    touches.ended(1, {100, 60}, 1.3);
    EXPECT_EQ(table->contentOffset().y, 90);
    EXPECT_EQ(rows.log, std::vector<std::string>{"select 0"});
}

// A reload while a finger holds a row hands the cells out again, maybe to other rows: only the held row's
// cell shows the highlight, and none once the finger lifts.
TEST_F(TableViewTest, AHighlightStaysWithItsRowWhenCellsAreUsedAgain) {
    touches.began(1, {100, 10}, 0);  // row 0
    EXPECT_EQ(highlightedRows(), std::vector<long>{0});
    table->reloadData();
    window->layoutIfNeeded();
    EXPECT_EQ(highlightedRows(), std::vector<long>{0});
    touches.ended(1, {100, 10}, 0.1);
    EXPECT_EQ(highlightedRows(), std::vector<long>{});
    EXPECT_EQ(rows.log, std::vector<std::string>{"select 0"});
}

// A finger that stops gliding rows catches them: it neither highlights the row under it nor leaves one
// highlighted when it lifts without moving.
TEST_F(TableViewTest, CatchingGlidingRowsHighlightsNoRow) {
    ManualClock::install();
    touches.began(1, {100, 190}, 0);
    touches.moved(1, {100, 120}, 0.05);
    touches.ended(1, {100, 50}, 0.1);
    ManualClock::advance(3);
    ASSERT_TRUE(table->isDecelerating());
    touches.began(1, {100, 100}, 1);
    EXPECT_FALSE(table->isDecelerating());
    window->layoutIfNeeded();
    EXPECT_EQ(highlightedRows(), std::vector<long>{});
    touches.ended(1, {100, 100}, 1.1);
    window->layoutIfNeeded();
    EXPECT_EQ(highlightedRows(), std::vector<long>{});
    EXPECT_TRUE(rows.log.empty());
    ManualClock::uninstall();
}

// A drag goes on when the row it began on leaves the table's sight and its cell is taken away (pulled
// past the last row, no row comes in to take the cell up again): the table follows the finger to its end
// and springs back, and the cell is used again only then.
TEST_F(TableViewTest, ADragGoesOnWhenItsRowLeavesTheTablesSight) {
    ManualClock::install();
    rows.count = 3;
    table->reloadData();
    table->setFrame({{0, 100}, {200, 100}});
    window->layoutIfNeeded();
    touches.began(1, {100, 120}, 0);  // row 0
    touches.moved(1, {100, 20}, 0.1);
    window->layoutIfNeeded();
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    const float pulled = table->contentOffset().y;
    EXPECT_GT(pulled, 44);
    touches.moved(1, {100, 0}, 0.2);
    EXPECT_GT(table->contentOffset().y, pulled);
    touches.ended(1, {100, 0}, 1);
    EXPECT_FALSE(table->isDragging());
    ManualClock::advance(120);
    EXPECT_EQ(table->contentOffset().y, 3 * 44 - 100);
    window->layoutIfNeeded();
    size_t cells = 0;
    for (const auto& view : table->subviews()) {
        if (!dynamic_cast<TableViewCell*>(view.get())) continue;
        ++cells;
        EXPECT_FALSE(view->isHidden());
    }
    EXPECT_EQ(cells, table->visibleCells().size());
    EXPECT_TRUE(rows.log.empty());
    ManualClock::uninstall();
}

// The cell a drag began on may be handed out again for a row coming in while the finger is still down: it
// shows that row, and the drag goes on through it to its end.
TEST_F(TableViewTest, ADragGoesOnThroughItsCellUsedAgainForAnotherRow) {
    ManualClock::install();
    touches.began(1, {100, 10}, 0);  // row 0
    TableViewCell* touched = table->cellForRowAtIndexPath({0, 0});
    touches.moved(1, {100, -40}, 0.1);  // 50 points: row 0 leaves, row 5 comes in
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset().y, 50);
    ASSERT_EQ(table->cellForRowAtIndexPath({0, 5}), touched);
    EXPECT_EQ(touched->textLabel()->text(), "Guest 6");
    EXPECT_FALSE(touched->isHidden());
    EXPECT_FALSE(touched->isHighlighted());
    EXPECT_EQ(rows.made, 5);

    touches.moved(1, {100, -100}, 0.2);
    EXPECT_EQ(table->contentOffset().y, 110);
    // Dragged back down, the cell leaves the table again (row 5 out of sight) while the finger is down.
    touches.moved(1, {100, 0}, 0.3);
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset().y, 10);
    touches.moved(1, {100, 10}, 0.4);
    EXPECT_EQ(table->contentOffset().y, 0);
    touches.ended(1, {100, 10}, 1);
    EXPECT_FALSE(table->isDragging());
    ManualClock::advance(60);
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset().y, 0);
    for (const IndexPath& path : table->indexPathsForVisibleRows()) {
        TableViewCell* cell = table->cellForRowAtIndexPath(path);
        EXPECT_EQ(cell->textLabel()->text(), "Guest " + std::to_string(path.row + 1));
        EXPECT_FALSE(cell->isHidden());
        EXPECT_FALSE(cell->isHighlighted());
    }
    EXPECT_TRUE(rows.log.empty());
    ManualClock::uninstall();
}

// The rows are as wide as the table at every size: made narrower, a sideways drag moves nothing.
TEST_F(TableViewTest, ATableMadeNarrowerDoesNotScrollSideways) {
    table->setFrame({{0, 0}, {150, 200}});
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentSize().width, 150);
    touches.began(1, {100, 100}, 0);
    touches.moved(1, {40, 100}, 0.1);
    touches.ended(1, {40, 100}, 0.2);
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset().x, 0);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->frame().size.width, 150);
}

TEST_F(TableViewTest, ASelectedRowIsDrawnHighlighted) {
    table->selectRowAtIndexPath({0, 1}, false);
    window->layoutIfNeeded();
    base::Ref<Image> image = ViewRenderer::imageOfView(*table, 1, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(hosttest::goldenPixelsDiffering(image->pixels(), image->width(), image->height(),
                                              std::string(HOST_TESTDATA) + "/table_selection.png"),
              0);
}

// A text field edited in a cell ends its editing when the table takes the cell away (a reload, or its row
// scrolled out of sight); a delegate that answers by reloading and laying out the table finds it whole:
// each visible row with one cell in the table, and no cell twice.
TEST_F(TableViewTest, AnEditedCellTakenAwayMayReloadTheTable) {
    struct Reloading : TextFieldDelegate {
        TableView* table = nullptr;
        int ended = 0;
        void textFieldDidEndEditing(TextField*) override {
            ++ended;
            table->reloadData();
            table->layoutIfNeeded();
        }
    } reloading;
    reloading.table = table.get();
    for (const bool scrolled : {false, true}) {
        auto field = TextField::textFieldWithFrame({{0, 0}, {100, 30}});
        field->setDelegate(&reloading);
        table->cellForRowAtIndexPath({0, 0})->contentView()->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        if (scrolled) table->setContentOffset({0, 308});
        else table->reloadData();
        window->layoutIfNeeded();
        EXPECT_EQ(reloading.ended, scrolled ? 2 : 1);
        size_t cellsInTable = 0;
        for (const auto& subview : table->subviews()) cellsInTable += dynamic_cast<TableViewCell*>(subview.get()) != nullptr;
        EXPECT_EQ(cellsInTable, 5u) << scrolled;
        const auto paths = table->indexPathsForVisibleRows();
        ASSERT_EQ(paths.size(), 5u) << scrolled;
        EXPECT_EQ(paths.front().row, scrolled ? 7 : 0);
        for (const IndexPath& path : paths) EXPECT_EQ(table->cellForRowAtIndexPath(path)->superview(), table.get());
        field->removeFromSuperview();
    }
}

}  // namespace
}  // namespace host
