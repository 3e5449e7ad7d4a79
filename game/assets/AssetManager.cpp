/*
 * Chooses one layout list for the running device, reads it and the customizations list in init(),
 * and answers later questions from those two dictionaries in memory. Most readers are a two-step
 * lookup, chapter then key, where the chapter is Common or the current theme. Among the readers
 * only plates() and cakePieces() change the object, keeping their last result for when no theme is
 * set. The mutex covers the shared pointer, not the manager's own data.
 */
#include "game/assets/AssetManager.h"

#include <filesystem>
#include <optional>

#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "base/value/PropertyListSerialization.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/GXFileUtils.h"
#include "game/assets/PositionHelper.h"
#include "host/DeviceProfile.h"

namespace {

constexpr std::string_view kCommon = "Common";
constexpr int kCakePieceCount = 9;
constexpr int kCakePieceStates = 6;
// The 4-inch phone's long side in points.
constexpr float kFourInchLength = 568;

std::mutex gSharedMutex;
base::Ref<AssetManager> gShared;  // Guarded by gSharedMutex

struct PropertyList {
    base::Value value;              // a dictionary, or null
    std::vector<std::string> keys;  // its top-level keys in written order
};

// The bundle's dictionary list of that name; null (with a console line) when it is missing or unreadable.
PropertyList readList(const std::string& name) {
    const base::Ref<base::Bundle> bundle = GXFileUtils::sharedFileUtils()->bundle();
    const std::filesystem::path path = bundle ? bundle->pathForResource(name, "plist") : std::filesystem::path();
    if (path.empty()) {
        base::checkedLog("AssetManager: no %s.plist in the bundle", name.c_str());
        return {};
    }
    // A failed read goes on as empty text instead of taking a branch of its own. The view points
    // into bytes, which has to live until both parsing calls below are done.
    const std::optional<base::Data> bytes = base::FileManager::readFile(path);
    const std::string_view text = bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                                        : std::string_view();
    base::Value value = base::PropertyListSerialization::propertyListWithData(text);
    if (!value.isDictionary()) {
        base::checkedLog("AssetManager: %s.plist is not a dictionary property list; it is ignored", name.c_str());
        return {};
    }
    return {std::move(value), base::PropertyListSerialization::topLevelKeysInWrittenOrder(text)};
}

}  // namespace

AssetManager* AssetManager::sharedInstance() {
    // Held while create() reads the files, so threads that ask at the same moment wait and get the
    // same manager. The returned pointer is borrowed; gShared holds the reference.
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = create();
    return gShared.get();
}

void AssetManager::resetSharedInstanceForTesting() {
    // Declared before the lock and so destroyed after the unlock: the old manager is released
    // without the mutex held.
    base::Ref<AssetManager> old;
    std::lock_guard lock(gSharedMutex);
    old = std::move(gShared);
}

base::Ref<AssetManager> AssetManager::create() {
    auto manager = base::make<AssetManager>();
    manager->init();
    return manager;
}

std::string AssetManager::layoutSuffix() {
    const host::DeviceProfile device = host::DeviceProfile::current();
    // Tested first because a tablet may have a top inset too and must still get -iPad.
    if (device.idiom == host::UserInterfaceIdiom::Pad) return "-iPad";
    // The window is landscape: the 4-inch phone's 568 points are its width.
    CGSize window = GXDirector::sharedDirector()->winSize();
    if (window.width == 0 || window.height == 0) window = PositionHelper::winSize();
    // Either side may be the long one, so orientation does not matter. The match is exact, and at
    // scale 1 a 568-point window goes on to the inset test.
    if (gxContentScaleFactor() == 2.0f && (window.height == kFourInchLength || window.width == kFourInchLength))
        return "-iPhone5";
    if (PositionHelper::deviceHasSafeAreaInsets()) return "-iPhoneX";
    return "";
}

bool AssetManager::init() {
    // Only the suffixed name is tried: if Settings-iPad.plist is missing, the layout stays null
    // and plain Settings is not read in its place.
    PropertyList layout = readList("Settings" + layoutSuffix());
    _assetData = std::move(layout.value);
    _customData = readList("Customizations").value;
    // The keys Rainbow, Common, Dragon, Panda give the themes Rainbow, Dragon, Panda. A top-level
    // key that does not hold a dictionary is no theme.
    for (const std::string& key : layout.keys)
        if (key != kCommon && _assetData[key].isDictionary()) _themeNames.push_back(key);
    return true;
}

base::Value AssetManager::valueForKey(std::string_view key, std::string_view chapter) const {
    return _assetData[chapter][key];
}

CGPoint AssetManager::pointForKey(std::string_view key, std::string_view chapter) const {
    return CGPointFromString(valueForKey(key, chapter).asString());
}

base::Value AssetManager::valueForKey(std::string_view key) const { return _customData[key]; }

base::Value AssetManager::plates() {
    // Looked up again on each call with a theme, so a theme without plate images replaces the kept
    // value with null.
    if (!_currentThemeKey.empty()) _plates = valueForKey("Plate Images", _currentThemeKey);
    return _plates;
}

base::Value AssetManager::gifts() const { return valueForKey("Gift Images", kCommon); }

base::Value AssetManager::candlePositions() const {
    if (_currentThemeKey.empty()) return {};
    return valueForKey("Candle Positions", _currentThemeKey);
}

CGPoint AssetManager::cakePosition() const { return pointForKey("Cake Position", kCommon); }

CGPoint AssetManager::giftPosition() const { return pointForKey("Gift Position", kCommon); }

base::Value AssetManager::platePositions() const { return valueForKey("Plate Positions", kCommon); }

base::Value AssetManager::glassPositionsInitial() const { return valueForKey("Glass Positions Initial", kCommon); }

base::Value AssetManager::glassPositionsFinal() const { return valueForKey("Glass Positions Final", kCommon); }

base::Value AssetManager::jugPositionsInitial() const { return valueForKey("Jug Positions Initial", kCommon); }

base::Value AssetManager::jugPositionsFinal() const { return valueForKey("Jug Positions Final", kCommon); }

base::Value AssetManager::cakePieces() {
    if (_currentThemeKey.empty()) return _cakePieces;
    const base::Value& chapter = _assetData[_currentThemeKey];
    // Numbers in the file names start at 1 and the arrays at 0: for Dragon, states[1] of pieces[3]
    // is Dragon/Pieces/Cake_piece4_2.png. The names are built rather than looked up, so a theme
    // without any piece data still gets them.
    const std::string folder = _currentThemeKey + "/Pieces/";
    base::Value::Array pieces;
    for (int i = 1; i <= kCakePieceCount; ++i) {
        base::Value::Array states;
        for (int s = 1; s <= kCakePieceStates; ++s)
            states.emplace_back(folder + "Cake_piece" + std::to_string(i) + "_" + std::to_string(s) + ".png");
        base::Value piece = base::Value::dictionary({{"states", base::Value(std::move(states))}});
        // A list with fewer than nine entries leaves the missing ones out rather than failing.
        if (const base::Value& position = chapter["Cake Piece Positions"][i - 1]) piece.set("position", position);
        if (const base::Value& z = chapter["Cake Piece Levels"][i - 1]) piece.set("z", z);
        pieces.push_back(std::move(piece));
    }
    _cakePieces = base::Value(std::move(pieces));
    return _cakePieces;
}
