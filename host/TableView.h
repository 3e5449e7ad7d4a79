// A scrolling list of rows in sections, made of cells the data source gives (dequeued by reuse
// identifier, made by registered factories), laid out only where visible; a tap selects a row and
// tells the delegate, touch down highlights it. Main thread only.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/Label.h"
#include "host/ScrollView.h"

namespace host {

struct IndexPath {
    long section = 0;
    long row = 0;
    friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// The platform's values.
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

class TableViewCell : public View {
public:
    [[nodiscard]] static base::Ref<TableViewCell> cellWithReuseIdentifier(const std::string& identifier);
    virtual bool initWithReuseIdentifier(const std::string& identifier);

    [[nodiscard]] const std::string& reuseIdentifier() const { return _reuseIdentifier; }
    // What the cell shows: subviews go into the content view, which fills the cell.
    [[nodiscard]] View* contentView() const { return _contentView.get(); }
    // A label over the content view, made on first request.
    [[nodiscard]] Label* textLabel();
    // The text label if one was made, without making it.
    [[nodiscard]] Label* textLabelIfMade() const { return _textLabel.get(); }

    [[nodiscard]] bool isSelected() const { return _selected; }
    virtual void setSelected(bool selected, bool animated);
    void setSelected(bool selected) { setSelected(selected, false); }
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated);
    [[nodiscard]] TableViewCellSelectionStyle selectionStyle() const { return _selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    // Shown behind the content; the selected one while selected or highlighted (a light grey view
    // unless set).
    [[nodiscard]] View* backgroundView() const { return _backgroundView.get(); }
    void setBackgroundView(base::Ref<View> view);
    [[nodiscard]] View* selectedBackgroundView() const { return _selectedBackgroundView.get(); }
    void setSelectedBackgroundView(base::Ref<View> view);

    // Before a dequeued cell is handed out again.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    void updateSelectionLook();

    std::string _reuseIdentifier;
    base::Ref<View> _contentView;
    base::Ref<Label> _textLabel;
    base::Ref<View> _backgroundView;
    base::Ref<View> _selectedBackgroundView;
    bool _selected = false;
    bool _highlighted = false;
    TableViewCellSelectionStyle _selectionStyle = TableViewCellSelectionStyle::Default;
};

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView*) { return 1; }
    virtual long tableViewNumberOfRowsInSection(TableView*, long section) = 0;
    virtual base::Ref<TableViewCell> tableViewCellForRowAtIndexPath(TableView*, IndexPath indexPath) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // Below 0: the table's row height.
    virtual float tableViewHeightForRowAtIndexPath(TableView*, IndexPath) { return -1; }
    virtual void tableViewDidSelectRowAtIndexPath(TableView*, IndexPath) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView*, IndexPath) {}
};

class TableView : public ScrollView {
public:
    [[nodiscard]] static base::Ref<TableView> tableViewWithFrame(Rect frame);

    // Borrowed; each must outlive its registration.
    void setDataSource(TableViewDataSource* dataSource) { _dataSource = dataSource; }
    void setDelegate(TableViewDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] TableViewDataSource* dataSource() const { return _dataSource; }
    [[nodiscard]] TableViewDelegate* delegate() const { return _delegate; }

    [[nodiscard]] float rowHeight() const { return _rowHeight; }
    void setRowHeight(float height);
    [[nodiscard]] bool allowsSelection() const { return _allowsSelection; }
    void setAllowsSelection(bool allows) { _allowsSelection = allows; }
    [[nodiscard]] bool allowsMultipleSelection() const { return _allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { _allowsMultipleSelection = allows; }

    // Cells of an identifier come from factory when none waits for reuse.
    void registerCellFactory(const std::string& identifier, std::function<base::Ref<TableViewCell>()> factory);
    // A cell put aside for reuse, else a new one from the registered factory, else null.
    [[nodiscard]] base::Ref<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // Asks the data source again for everything; selections are kept where the rows still exist.
    void reloadData();
    [[nodiscard]] long numberOfSections() const { return long(_sections.size()); }
    [[nodiscard]] long numberOfRowsInSection(long section) const;
    [[nodiscard]] Rect rectForRowAtIndexPath(IndexPath indexPath) const;
    // The row under point (table coordinates, content included), or false.
    [[nodiscard]] bool indexPathForRowAtPoint(Point point, IndexPath* indexPath) const;
    // The cell of a visible row, or null.
    [[nodiscard]] TableViewCell* cellForRowAtIndexPath(IndexPath indexPath) const;
    // The visible cells, top to bottom.
    [[nodiscard]] std::vector<TableViewCell*> visibleCells() const;
    [[nodiscard]] std::vector<IndexPath> indexPathsForVisibleRows() const;

    // Selection by code tells the delegate nothing.
    void selectRowAtIndexPath(IndexPath indexPath, bool animated);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
    [[nodiscard]] const std::vector<IndexPath>& indexPathsForSelectedRows() const { return _selected; }
    [[nodiscard]] bool indexPathForSelectedRow(IndexPath* indexPath) const;

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, TouchEvent* event) override;
    void touchesMoved(const TouchSet& touches, TouchEvent* event) override;
    void touchesCancelled(const TouchSet& touches, TouchEvent* event) override;

protected:
    void tapped(Touch* touch) override;

private:
    struct Section {
        std::vector<float> tops;  // y of each row, then the section's end
    };
    void measure();
    // Takes cells out of the table into the reuse pools. They have left the visible set first: a cell
    // leaving may end the editing in it, and whoever hears that may reload or lay out the table.
    // A cell under the finger the table follows may go too (and be used again for another row): the window
    // hands the table the rest of that touch once it no longer reaches the table through the cell.
    void putAside(const std::vector<base::Ref<TableViewCell>>& cells);
    void highlight(bool on);

    TableViewDataSource* _dataSource = nullptr;
    TableViewDelegate* _delegate = nullptr;
    float _rowHeight = 44;
    bool _allowsSelection = true;
    bool _allowsMultipleSelection = false;
    bool _needsReload = true;
    std::vector<Section> _sections;
    std::map<IndexPath, base::Ref<TableViewCell>> _visible;
    std::map<std::string, std::vector<base::Ref<TableViewCell>>> _reuse;
    std::map<std::string, std::function<base::Ref<TableViewCell>()>> _factories;
    std::vector<IndexPath> _selected;
    bool _hasHighlight = false;
    IndexPath _highlighted;
};

}  // namespace host
