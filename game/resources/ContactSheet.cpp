/*
 * Looks up the file behind each texture and picture name of a device and draws the files as a grid
 * of labelled thumbnails, under a title and a row of laid-table previews. Lookup goes through
 * resolvedSheetTexture and resolvedFile, so a thumbnail shows the file those rules pick, which may
 * differ from the name asked for. The pictures must be on disk before the call, and one that
 * cannot be found or read ends it with an exception.
 */
#include "game/resources/ContactSheet.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/resources/Canvas.h"
#include "game/resources/Generator.h"
#include "game/resources/Manifest.h"
#include "game/resources/TablePreview.h"

namespace resgen {

namespace fs = std::filesystem;

namespace {

// The sheet is rendered at scale 1, so these are pixels too. A cell's height is the 138 of the
// thumbnail box plus 30 for two lines of text.
constexpr double kCellWidth = 200, kCellHeight = 168, kThumbHeight = 138, kMargin = 16, kTitleHeight = 40;
constexpr int kColumns = 9;

// Makes transparent parts of a picture visible. The clip trims the last squares: an area 20 wide
// gets three columns, 24 in all, and loses the outer 4.
void checkerboard(cairo_t* cr, double x, double y, double w, double h) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    for (int row = 0; row * 8 < h; ++row) {
        for (int col = 0; col * 8 < w; ++col) {
            setColor(cr, (row + col) % 2 ? hex(0xE4E4E4) : hex(0xF8F8F8));
            cairo_rectangle(cr, x + col * 8, y + row * 8, 8, 8);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

}  // namespace

void writeContactSheet(const fs::path& resources, const host::DeviceProfile& device, const fs::path& file) {
    std::vector<fs::path> files;
    // Several names can resolve to one file. The set admits each path once, while the vector keeps
    // the order of first appearance.
    std::set<fs::path> seen;
    auto add = [&](const std::string& name, bool sheet) {
        const fs::path path = sheet ? resolvedSheetTexture(resources, name, device) : resolvedFile(resources, name, device);
        if (path.empty()) throw std::runtime_error(device.name + " has no file for " + name);
        if (seen.insert(path).second) files.push_back(path);
    };
    for (const std::string& sheet : sheetNames(device)) add(sheet, true);
    for (const std::string& name : pictureNames(device)) add(name, false);
    if (const std::string background = tableBackgroundFileName(device); !background.empty()) add(background, false);
    if (hasSafeAreaInsets(device)) {
        for (const std::string& theme : themes()) add(tableClothName(theme, device), false);
    }

    // The laid table of each theme first, at one pixel per point and its layout boxes outlined.
    std::vector<Pixmap> previews;
    SheetFrames frames(resources, device);
    for (const std::string& theme : themes()) {
        previews.push_back(drawTablePreview(frames, theme));
        writePng(previews.back(), file.parent_path() / (device.name + "-table-" + theme + ".png"));
    }
    const double width = 2 * kMargin + kColumns * kCellWidth;
    // Three previews and two gaps of 12 share 1800 points, which leaves 592 each: a preview 1024
    // wide shrinks to 0.578, one 480 wide stays at 1. The first preview sets scale and row height
    // for the rest, so there must be at least one theme.
    const double previewScale = std::min(1.0, (width - 2 * kMargin - 2 * 12) / 3 / previews[0].width());
    const double previewHeight = previews[0].height() * previewScale + 12;
    // Rounds up: 10 files give (10 + 8) / 9 = 2 rows.
    const int rows = int((files.size() + kColumns - 1) / kColumns);
    const double height = 2 * kMargin + kTitleHeight + previewHeight + rows * kCellHeight;
    const Pixmap sheet = render(width, height, 1, [&](cairo_t* cr) {
        setColor(cr, {1, 1, 1});
        cairo_paint(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 22);
        setColor(cr, hex(0x333333));
        cairo_move_to(cr, kMargin, kMargin + 24);
        const std::string title = device.name + ": " + std::to_string(files.size()) + " pictures";
        cairo_show_text(cr, title.c_str());
        for (size_t i = 0; i < previews.size(); ++i) {
            const double w = previews[i].width() * previewScale, h = previews[i].height() * previewScale;
            paintPixmap(cr, previews[i], kMargin + double(i) * (w + 12), kMargin + kTitleHeight, w, h);
        }
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 10);
        for (size_t i = 0; i < files.size(); ++i) {
            const double x = kMargin + double(i % kColumns) * kCellWidth;
            const double y = kMargin + kTitleHeight + previewHeight + double(i / kColumns) * kCellHeight;
            const Pixmap picture = Pixmap::load(files[i]);
            if (picture.empty()) throw std::runtime_error("cannot read " + files[i].string());
            const double boxW = kCellWidth - 10, boxH = kThumbHeight;
            // Shrinks to the tighter side of the 190 x 138 box but never enlarges: 1024 x 768 gets
            // 138 / 768 = 0.18 and is drawn 184 x 138.
            const double fit = std::min({boxW / picture.width(), boxH / picture.height(), 1.0});
            const double w = picture.width() * fit, h = picture.height() * fit;
            checkerboard(cr, x + (boxW - w) / 2, y + (boxH - h) / 2, w, h);
            paintPixmap(cr, picture, x + (boxW - w) / 2, y + (boxH - h) / 2, w, h);
            // Half a point outside the picture, so the one-point stroke lies around it and covers
            // none of its edge.
            cairo_rectangle(cr, x + (boxW - w) / 2 - 0.5, y + (boxH - h) / 2 - 0.5, w + 1, h + 1);
            setColor(cr, hex(0xBBBBBB));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            std::string label = fs::relative(files[i], resources).string();
            const std::string size = std::to_string(picture.width()) + " x " + std::to_string(picture.height());
            // Keeps the end of a long path, where the file name is: three dots and the last 31
            // characters make 34 again.
            if (label.size() > 34) label = "..." + label.substr(label.size() - 31);
            setColor(cr, hex(0x222222));
            cairo_move_to(cr, x, y + kThumbHeight + 12);
            cairo_show_text(cr, label.c_str());
            setColor(cr, hex(0x888888));
            cairo_move_to(cr, x, y + kThumbHeight + 24);
            cairo_show_text(cr, size.c_str());
        }
    });
    writePng(sheet, file);
}

}  // namespace resgen
