/*
 * Builds device profiles from one fixed table and holds the process-wide current one. Lookups by
 * kind or name scan the table and expand the matching row; fields a row lacks keep the defaults of
 * DeviceProfile. The current profile is copied in and out under a lock, so a copy already handed
 * out does not follow a later change.
 */
#include "host/DeviceProfile.h"

#include <mutex>

namespace host {

namespace {

struct KindRow {
    DeviceKind kind;
    const char* name;
    UserInterfaceIdiom idiom;
    float scale;
    Size points;
    Size mode;
    EdgeInsets insets;
};

// Points are landscape and modes portrait, so the sides swap: 480 by 320 points at scale 2 is a
// mode of 640 by 960. The first row is also the initial current profile and what forKind falls
// back to, so its place matters.
constexpr KindRow kKinds[] = {
    {DeviceKind::Phone, "phone", UserInterfaceIdiom::Phone, 1, {480, 320}, {320, 480}, {}},
    {DeviceKind::PhoneRetina, "phone-retina", UserInterfaceIdiom::Phone, 2, {480, 320}, {640, 960}, {}},
    {DeviceKind::TallPhone, "tall-phone", UserInterfaceIdiom::Phone, 2, {568, 320}, {640, 1136}, {}},
    {DeviceKind::Tablet, "tablet", UserInterfaceIdiom::Pad, 1, {1024, 768}, {768, 1024}, {}},
    {DeviceKind::TabletRetina, "tablet-retina", UserInterfaceIdiom::Pad, 2, {1024, 768}, {1536, 2048}, {}},
    // Its insets as the screen reports them upright, which is what the game's notch test reads.
    {DeviceKind::NotchedPhone, "notched-phone", UserInterfaceIdiom::Phone, 2, {812, 375}, {750, 1624}, {44, 0, 34, 0}},
};

DeviceProfile fromRow(const KindRow& row) {
    DeviceProfile p;
    p.kind = row.kind;
    p.name = row.name;
    p.idiom = row.idiom;
    p.scale = row.scale;
    p.screenSize = row.points;
    p.preferredModeSize = row.mode;
    p.safeAreaInsets = row.insets;
    p.model = row.idiom == UserInterfaceIdiom::Pad ? "Tablet" : "Phone";
    return p;
}

std::mutex gMutex;
DeviceProfile& gCurrent() {  // Guarded by gMutex
    // Made on first use and never freed, so it stays usable while other statics are destroyed at
    // exit.
    static auto& value = *new DeviceProfile(fromRow(kKinds[0]));
    return value;
}

}  // namespace

DeviceProfile DeviceProfile::forKind(DeviceKind kind) {
    for (const auto& row : kKinds)
        if (row.kind == kind) return fromRow(row);
    return fromRow(kKinds[0]);
}

std::optional<DeviceProfile> DeviceProfile::named(std::string_view name) {
    for (const auto& row : kKinds)
        if (name == row.name) return fromRow(row);
    return std::nullopt;
}

std::vector<std::string> DeviceProfile::names() {
    std::vector<std::string> out;
    for (const auto& row : kKinds) out.emplace_back(row.name);
    return out;
}

DeviceProfile DeviceProfile::current() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gCurrent();
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    std::lock_guard<std::mutex> lock(gMutex);
    gCurrent() = profile;
}

Rect DeviceProfile::statusBarFrame() const {
    // The height keeps its value while the bar is hidden, so the flag has to be tested.
    if (statusBarHidden) return {};
    return {{0, 0}, {screenSize.width, statusBarHeight}};
}

}  // namespace host
