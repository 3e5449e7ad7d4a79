/*
 * Shows a data source's rows in a scroll view, with cells for just the rows in sight. measure asks
 * for the counts and heights and stores the top of each row; rectangles, hit tests and layout all
 * read those tops, so changed data shows up only after reloadData. layoutSubviews pools the cells
 * that left and fetches those that came in. Selection and highlight are kept by index path in the
 * table and copied to the cells, so they outlast a cell's reuse. A touch highlights its row, a
 * drag or cancel clears that, and tapped selects and tells the delegate.
 */
#include "host/TableView.h"

#include <algorithm>

#include "host/HookableCalls.h"

namespace host {

// --- cell

base::Ref<TableViewCell> TableViewCell::cellWithReuseIdentifier(const std::string& identifier) {
    auto cell = base::make<TableViewCell>();
    if (!cell->initWithReuseIdentifier(identifier)) return nullptr;
    return cell;
}

// The frame is a starting size; the table's layout gives the cell its row's rectangle. The content
// view is made here because layoutSubviews and textLabel use it without a null check.
bool TableViewCell::initWithReuseIdentifier(const std::string& identifier) {
    if (!initWithFrame({{0, 0}, {320, 44}})) return false;
    _reuseIdentifier = identifier;
    setBackgroundColor(Color::whiteColor());
    _contentView = View::viewWithFrame(bounds());
    addSubview(_contentView);
    return true;
}

// The label is made on first use, so a cell that never asks for it has none. Its frame starts
// empty, and the layout requested here gives it its place.
Label* TableViewCell::textLabel() {
    if (!_textLabel) {
        _textLabel = Label::labelWithFrame({});
        _contentView->addSubview(_textLabel);
        setNeedsLayout();
    }
    return _textLabel.get();
}

void TableViewCell::setBackgroundView(base::Ref<View> view) {
    if (_backgroundView) _backgroundView->removeFromSuperview();
    _backgroundView = std::move(view);
    // Index 0 keeps this view beneath the content view and beneath a selected background already
    // on show.
    if (_backgroundView) insertSubview(_backgroundView, 0);
    setNeedsLayout();
}

// The old view must come out before it is replaced, since updateSelectionLook only knows the new
// one. Passing null while the cell shows as selected brings in the default grey view.
void TableViewCell::setSelectedBackgroundView(base::Ref<View> view) {
    if (_selectedBackgroundView) _selectedBackgroundView->removeFromSuperview();
    _selectedBackgroundView = std::move(view);
    updateSelectionLook();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    _selectionStyle = style;
    updateSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected == _selected) return;
    _selected = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == _highlighted) return;
    _highlighted = highlighted;
    updateSelectionLook();
}

// Brings the selected background in line with the selected and highlighted flags and the style;
// the setters that change any of these end here. Whether the view has a superview serves as the
// record of whether it is showing, so repeated calls do not insert it twice.
void TableViewCell::updateSelectionLook() {
    const bool show = (_selected || _highlighted) && _selectionStyle != TableViewCellSelectionStyle::None;
    if (show && !_selectedBackgroundView) {
        _selectedBackgroundView = View::viewWithFrame(bounds());
        _selectedBackgroundView->setBackgroundColor(Color::colorWithWhite(0.85f, 1));
    }
    if (!_selectedBackgroundView) return;
    if (show && !_selectedBackgroundView->superview()) {
        _selectedBackgroundView->setFrame(bounds());
        // Directly below the content view also means above _backgroundView, which would otherwise
        // hide it.
        insertSubviewBelow(_selectedBackgroundView, _contentView.get());
    } else if (!show) {
        _selectedBackgroundView->removeFromSuperview();
    }
    if (_textLabel) _textLabel->setHighlighted(false);
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    _contentView->setFrame(b);
    if (_backgroundView) _backgroundView->setFrame(b);
    if (_selectedBackgroundView) _selectedBackgroundView->setFrame(b);
    // Leaves 15 points on each side: a 320 point cell gives a 290 point label. A cell narrower
    // than 30 points gets width 0 rather than a negative one.
    if (_textLabel) _textLabel->setFrame({{15, 0}, {std::max(b.size.width - 30, 0.f), b.size.height}});
    View::layoutSubviews();
}

// --- table

base::Ref<TableView> TableView::tableViewWithFrame(Rect frame) {
    auto view = base::make<TableView>();
    view->initWithFrame(frame);
    return view;
}

void TableView::setRowHeight(float height) {
    _rowHeight = height;
    reloadData();
}

void TableView::registerCellFactory(const std::string& identifier, std::function<base::Ref<TableViewCell>()> factory) {
    _factories[identifier] = std::move(factory);
}

// Takes the cell pooled last, and prepares it for its new row before handing it out. With an empty
// pool it falls back on the registered factory, and returns null when the identifier has none, so
// the caller must then make a cell itself.
base::Ref<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto& pool = _reuse[identifier];
    if (!pool.empty()) {
        base::Ref<TableViewCell> cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = _factories.find(identifier);
    return it == _factories.end() ? nullptr : it->second();
}

// Takes cells off the screen and files each under its own reuse identifier. Callers remove them
// from _visible first and pass a list of their own, so nothing walks _visible while views are
// being removed. The extra reference keeps the table alive until the loop ends.
void TableView::putAside(const std::vector<base::Ref<TableViewCell>>& cells) {
    base::Ref<TableView> keep(this);
    for (const auto& cell : cells) {
        cell->removeFromSuperview();
        _reuse[cell->reuseIdentifier()].push_back(cell);
    }
}

void TableView::reloadData() {
    _needsReload = true;
    std::vector<base::Ref<TableViewCell>> gone;
    for (auto& [path, cell] : _visible) gone.push_back(cell);
    _visible.clear();
    putAside(gone);
    measure();
    // Must follow measure, as it checks against the new counts. Selection goes by position: with
    // row 5 selected, shrinking to 5 rows drops it, while a reload that still has a row 5 keeps it
    // selected whatever that row now shows.
    std::erase_if(_selected, [&](const IndexPath& p) { return p.section >= numberOfSections() || p.row >= numberOfRowsInSection(p.section); });
    setNeedsLayout();
}

// Builds one running list of tops per section, with an extra last entry for the section's bottom.
// Two rows of 44 give 0, 44, 88, and the next section starts at 88; a section without rows holds a
// single entry. Negative counts from the data source are taken as 0.
void TableView::measure() {
    _needsReload = false;
    _sections.clear();
    if (!_dataSource) {
        setContentSize({bounds().size.width, 0});
        return;
    }
    float y = 0;
    const long sections = std::max(_dataSource->numberOfSectionsInTableView(this), 0L);
    for (long s = 0; s < sections; ++s) {
        Section section;
        const long rows = std::max(_dataSource->tableViewNumberOfRowsInSection(this, s), 0L);
        for (long r = 0; r < rows; ++r) {
            section.tops.push_back(y);
            // A negative height, or no delegate, means the table's own row height. Zero is kept as
            // a real height, and such a row never gets a cell because its rectangle is empty.
            float h = _delegate ? _delegate->tableViewHeightForRowAtIndexPath(this, {s, r}) : -1;
            y += h < 0 ? _rowHeight : h;
        }
        section.tops.push_back(y);
        _sections.push_back(std::move(section));
    }
    setContentSize({bounds().size.width, y});
}

long TableView::numberOfRowsInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return long(_sections[size_t(section)].tops.size()) - 1;
}

// The height is the distance to the next top, which exists for the last row too thanks to the
// extra entry. An unknown row gives an empty rectangle, which layoutSubviews relies on to discard
// cells of rows that are gone.
Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
    if (p.row < 0 || p.row >= numberOfRowsInSection(p.section)) return {};
    const auto& tops = _sections[size_t(p.section)].tops;
    return {{0, tops[size_t(p.row)]}, {bounds().size.width, tops[size_t(p.row) + 1] - tops[size_t(p.row)]}};
}

bool TableView::indexPathForRowAtPoint(Point point, IndexPath* out) const {
    for (long s = 0; s < numberOfSections(); ++s) {
        const auto& tops = _sections[size_t(s)].tops;
        if (tops.size() < 2 || point.y < tops.front() || point.y >= tops.back()) continue;
        // Finds the first top below the point; the row is the one before it. With tops 0, 44, 88,
        // both y 44 and y 50 find 88 at index 2, so row 1. A point on a shared border thus belongs
        // to the lower row.
        const auto it = std::upper_bound(tops.begin(), tops.end(), point.y);
        if (out) *out = {s, long(it - tops.begin()) - 1};
        // The row is written to out even when the point lies beside the table, so out counts only
        // if the result is true.
        return point.x >= 0 && point.x < bounds().size.width;
    }
    return false;
}

TableViewCell* TableView::cellForRowAtIndexPath(IndexPath p) const {
    auto it = _visible.find(p);
    return it == _visible.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> cells;
    for (const auto& [path, cell] : _visible) cells.push_back(cell.get());
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : _visible) paths.push_back(path);
    return paths;
}

void TableView::layoutSubviews() {
    if (_needsReload) reloadData();
    // The rows span the table's width at every size: content left wider than a table made narrower would
    // let the rows be dragged sideways.
    if (contentSize().width != bounds().size.width) setContentSize({bounds().size.width, contentSize().height});
    ScrollView::layoutSubviews();
    if (!_dataSource) return;
    const Rect visible = bounds();
    // Rows that left the visible area go to the reuse pools; new ones come from the data source.
    std::vector<base::Ref<TableViewCell>> gone;
    for (auto it = _visible.begin(); it != _visible.end();) {
        if (rectForRowAtIndexPath(it->first).intersection(visible).isEmpty()) {
            gone.push_back(it->second);
            it = _visible.erase(it);
        } else {
            ++it;
        }
    }
    // Pooling comes before the loop below, so that the data source can dequeue these very cells
    // for the rows coming in.
    putAside(gone);
    for (long s = 0; s < numberOfSections(); ++s) {
        for (long r = 0; r < numberOfRowsInSection(s); ++r) {
            const IndexPath path{s, r};
            const Rect rect = rectForRowAtIndexPath(path);
            // Tops only grow, so the remaining rows of this section lie below the visible area as
            // well. Only the inner loop ends; each later section stops the same way.
            if (rect.minY() >= visible.maxY()) break;
            if (rect.intersection(visible).isEmpty()) continue;
            base::Ref<TableViewCell> cell;
            if (auto found = _visible.find(path); found != _visible.end()) cell = found->second;
            else cell = _dataSource->tableViewCellForRowAtIndexPath(this, path);
            if (!cell) continue;
            cell->setFrame(rect);
            // Selection may have changed while the row had no cell, and a pooled cell may carry
            // another row's state, so it is set from the table's list on every pass.
            cell->setSelected(std::find(_selected.begin(), _selected.end(), path) != _selected.end(), false);
            // A cell used again may come highlighted from the row it showed before.
            cell->setHighlighted(_hasHighlight && _highlighted == path, false);
            if (!cell->superview()) insertSubview(cell, 0);
            _visible[path] = cell;
        }
    }
}

// Selects without telling the delegate; tapped does the telling. Unknown rows are ignored, and a
// row already selected is not listed twice. The loop walks a copy because deselectRowAtIndexPath
// erases from _selected.
void TableView::selectRowAtIndexPath(IndexPath p, bool animated) {
    if (p.row < 0 || p.row >= numberOfRowsInSection(p.section)) return;
    if (!_allowsMultipleSelection) {
        for (const IndexPath& old : std::vector<IndexPath>(_selected)) {
            if (old != p) deselectRowAtIndexPath(old, animated);
        }
    }
    if (std::find(_selected.begin(), _selected.end(), p) == _selected.end()) _selected.push_back(p);
    if (TableViewCell* cell = cellForRowAtIndexPath(p)) cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath p, bool animated) {
    std::erase(_selected, p);
    if (TableViewCell* cell = cellForRowAtIndexPath(p)) cell->setSelected(false, animated);
}

bool TableView::indexPathForSelectedRow(IndexPath* out) const {
    if (_selected.empty()) return false;
    if (out) *out = _selected.front();
    return true;
}

// Switching off also forgets the row, even when it has no cell at the moment; otherwise
// layoutSubviews would highlight it again once it came back into sight.
void TableView::highlight(bool on) {
    if (!_hasHighlight) return;
    if (TableViewCell* cell = cellForRowAtIndexPath(_highlighted)) cell->setHighlighted(on, false);
    if (!on) _hasHighlight = false;
}

void TableView::touchesBegan(const TouchSet& touches, TouchEvent* event) {
    ScrollView::touchesBegan(touches, event);
    // Only the finger the table follows highlights its row.
    Touch* touch = trackedTouchIn(touches);
    // A finger that catches gliding rows is a drag from the start: it may lift without moving, and only a
    // tap or a drag's first move takes a highlight away.
    if (!touch || !_allowsSelection || isDragging()) return;
    IndexPath path;
    if (indexPathForRowAtPoint(touch->locationInView(this), &path)) {
        _hasHighlight = true;
        _highlighted = path;
        highlight(true);
    }
}

void TableView::touchesMoved(const TouchSet& touches, TouchEvent* event) {
    ScrollView::touchesMoved(touches, event);
    // Checked after the scroll view has handled the move, so the very move that starts a drag
    // clears the highlight.
    if (isDragging()) highlight(false);
}

void TableView::touchesCancelled(const TouchSet& touches, TouchEvent* event) {
    if (trackedTouchIn(touches)) highlight(false);
    ScrollView::touchesCancelled(touches, event);
}

void TableView::tapped(Touch* touch) {
    highlight(false);
    if (!_allowsSelection) return;
    IndexPath path;
    if (!indexPathForRowAtPoint(touch->locationInView(this), &path)) return;
    // The delegate calls below may release the last outside reference to the table; this one keeps
    // it alive to the end of the method.
    base::Ref<TableView> keep(this);
    const bool wasSelected = std::find(_selected.begin(), _selected.end(), path) != _selected.end();
    if (_allowsMultipleSelection && wasSelected) {
        deselectRowAtIndexPath(path, true);
        if (_delegate) _delegate->tableViewDidDeselectRowAtIndexPath(this, path);
        return;
    }
    // In single selection the old row goes, and the delegate hears of it, before the new one is
    // selected. Tapping the row already selected leaves it selected and reports the selection
    // again.
    if (!_allowsMultipleSelection) {
        for (const IndexPath& old : std::vector<IndexPath>(_selected)) {
            if (old == path) continue;
            deselectRowAtIndexPath(old, true);
            if (_delegate) _delegate->tableViewDidDeselectRowAtIndexPath(this, old);
        }
    }
    selectRowAtIndexPath(path, true);
    if (!_delegate) return;
    _delegate->tableViewDidSelectRowAtIndexPath(this, path);
    // Reads _delegate afresh, since the call above may have cleared it; the cast then gives null
    // and nothing is reported. Delegates that are not base::Object are passed over too.
    if (auto* receiver = dynamic_cast<base::Object*>(_delegate)) {
        const base::Value arguments[] = {base::Value(base::Ref<TableView>(this)),
                                         base::Value::dictionary({{"section", path.section}, {"row", path.row}})};
        HookableCalls::didCall(receiver, "tableView:didSelectRowAtIndexPath:", arguments);
    }
}

}  // namespace host
