/*
 * Reads traits of a view and turns them into values that can name it without showing its text. The
 * reading functions yield plain text or nothing; fingerprint salts and hashes that text, and the
 * var functions wrap the result as a base::Value, null when the trait is missing, or an empty
 * array for target-actions. Action names come from one process-wide table behind a mutex, so
 * registerActionName has to run before targetActions for a name to show. Identifiers live on the
 * view itself as associated objects.
 */
#include "abtest/TLViewHelpers.h"

#include <cairo.h>

#include <map>
#include <mutex>

#include "abtest/TLRuntime.h"
#include "base/text/Base64.h"
#include "base/text/Digest.h"
#include "base/text/Format.h"
#include "base/text/Hex.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/Picture.h"
#include "host/ViewController.h"
#include "host/ViewRenderer.h"

namespace TLViewHelpers {
namespace {

// Changing this changes the fingerprint of every ASCII text, so values computed earlier no longer
// match.
constexpr std::string_view kSalt = "q8r2t6y0u4i7o1p5a9s3d6f0g2h8j4k1l7z3x9c5v0b2n";
// Only the address matters, as the association key; setter and getter must use the same one.
const char kViewIdKey = 0;

class Identifier : public base::Object {
public:
    explicit Identifier(std::string text) : text(std::move(text)) {}
    const std::string text;
};

struct ActionNames {
    std::mutex mutex;
    std::vector<std::pair<host::ControlAction, std::string>> names;
};

// Allocated on first use and not deleted, so a call during process exit still finds a live table
// and mutex.
ActionNames& actionNames() {
    static ActionNames* names = new ActionNames;
    return *names;
}

// The first entry that matches wins, so registering an action a second time does not rename it.
// Nullopt means "leave this action out", while an action not in the table still gets a placeholder
// name.
std::optional<std::string> actionName(const host::Control::TargetAction& pair) {
    if (pair.block) return "(block)";
    auto& table = actionNames();
    std::lock_guard lock(table.mutex);
    for (const auto& [action, name] : table.names) {
        if (action == pair.action) return name.empty() ? std::nullopt : std::optional<std::string>(name);
    }
    return "(unnamed)";
}

base::Value optionalText(const std::optional<std::string>& text) { return text ? base::Value(*text) : base::Value(); }

}  // namespace

base::Ref<host::Image> snapshotImage(host::View* view) {
    return view ? host::ViewRenderer::imageOfView(*view, 1) : nullptr;
}

base::Ref<host::Image> snapshotForBlur(host::View* view) {
    auto image = snapshotImage(view);
    if (!image) return nullptr;
    // JPEG carries no alpha and is lossy even at full quality, so colours may differ slightly from
    // the plain snapshot.
    return host::Image::imageWithData(image->JPEGRepresentation(1.0f));
}

void registerActionName(host::ControlAction action, std::string name) {
    auto& table = actionNames();
    std::lock_guard lock(table.mutex);
    table.names.emplace_back(action, std::move(name));
}

std::vector<std::string> targetActions(host::View* view) {
    std::vector<std::string> out;
    auto* control = dynamic_cast<host::Control*>(view);
    if (!control) return out;
    for (const auto& pair : control->targetActions()) {
        auto name = actionName(pair);
        if (!name) continue;
        // One pair can give several entries, in ascending bit order: events 64 and 131072 (bits 6
        // and 17) with the name "tapped:" give "64/tapped:" and then "131072/tapped:". Bits 12 to
        // 15 are skipped.
        for (unsigned bit = 0; bit < 20; ++bit) {
            const unsigned event = 1u << bit;
            if ((bit > 11 && bit < 16) || !(pair.events & event)) continue;
            out.push_back(base::checkedFormat("%u/%s", event, name->c_str()));
        }
    }
    return out;
}

void setTallyViewId(host::View* view, std::optional<std::string> identifier) {
    if (!view) return;
    view->setAssociatedObject(&kViewIdKey, identifier ? base::make<Identifier>(std::move(*identifier)) : nullptr);
}

std::optional<std::string> viewId(host::View* view) {
    auto* identifier = view ? dynamic_cast<Identifier*>(view->associatedObject(&kViewIdKey)) : nullptr;
    return identifier ? std::optional<std::string>(identifier->text) : std::nullopt;
}

std::optional<std::string> controllerVariable(host::View* view) {
    if (!dynamic_cast<host::Control*>(view)) return std::nullopt;
    host::ViewController* controller = nullptr;
    // The walk starts above the view and stops at the nearest controller; if that one has no
    // matching variable, controllers further up are not tried.
    for (host::Responder* r = view->nextResponder(); r && !controller; r = r->nextResponder()) {
        controller = dynamic_cast<host::ViewController*>(r);
    }
    if (!controller) return std::nullopt;
    for (const auto& ivar : TLRuntime::ownIvars(TLClass::of(controller))) {
        // The encoding is tested first, so a variable that holds no object, such as an "i", is not
        // read at all. The match is by identity, not equality.
        if (ivar.encoding.starts_with("@") && ivar.read(controller).asObject() == view) return ivar.name;
    }
    return std::nullopt;
}

std::optional<std::string> imageFingerprint(host::View* view) {
    auto* button = dynamic_cast<host::Button*>(view);
    host::Picture* picture = button ? button->imageForState(host::ControlStateNormal) : nullptr;
    if (!picture || !picture->bitmap()) return std::nullopt;
    const host::Image& image = *picture->bitmap();
    std::vector<uint8_t> premultiplied = image.premultipliedPixels();
    // The scale below divides by both sizes, so an empty image has to leave here.
    if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // Cairo wants native-endian premultiplied ARGB words.
    std::vector<uint32_t> argb(size_t(image.width()) * image.height());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* p = &premultiplied[i * 4];
        // Bytes in R, G, B, A order become one 0xAARRGGBB word: {255, 0, 0, 255} gives 0xFFFF0000.
        argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Cairo does not copy these pixels: argb must stay alive and unresized until source is
    // destroyed.
    cairo_surface_t* source = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb.data()),
                                                                  CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                                  image.width() * 4);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(target);
    // No antialiasing here and nearest filtering below let each target pixel take one source pixel
    // unblended, so the top bits read later are those of real image colours.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_scale(cr, 8.0 / image.width(), 8.0 / image.height());
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Drawing has to be flushed before the surface's memory is read directly.
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    // From each pixel the top bits of red, green, blue and alpha; two pixels per byte.
    std::vector<uint8_t> packed(32, 0);
    for (int i = 0; i < 64; ++i) {
        // Rows are stepped by cairo's stride, not by an assumed width: i = 10 is row 1, column 2,
        // at offset stride + 8.
        const uint32_t word = *reinterpret_cast<const uint32_t*>(data + (i / 8) * stride + (i % 8) * 4);
        const unsigned bits = ((word >> 23) & 1) << 3 | ((word >> 15) & 1) << 2 | ((word >> 7) & 1) << 1 | ((word >> 31) & 1);
        // Even pixels fill the high half of a byte and odd ones the low half. Opaque red gives
        // 1001 (red and alpha), so two such pixels pack to 0x99.
        packed[size_t(i / 2)] |= uint8_t(i % 2 == 0 ? bits << 4 : bits);
    }
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return base::base64Encode(packed);
}

std::optional<std::string> text(host::View* view) {
    if (auto* label = dynamic_cast<host::Label*>(view)) return label->text();
    if (auto* button = dynamic_cast<host::Button*>(view)) return button->titleForState(host::ControlStateNormal);
    // Any other view: its "title", when it has one that gives text (a text field has none).
    if (!view || !TLRuntime::respondsTo(view, "title")) return std::nullopt;
    const base::Value title = TLRuntime::valueForKey(view, "title");
    return title.isString() ? std::optional<std::string>(title.asString()) : std::nullopt;
}

std::optional<std::string> fingerprint(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string input = *text + std::string(kSalt);
    // Reading as unsigned char keeps bytes above 0x7F from turning negative where char is signed.
    // The salt is ASCII, so only the text can trip this test, and clearing drops the salt too. The
    // break is needed because clearing invalidates the loop's iterators.
    for (unsigned char c : input) {
        if (c > 0x7F) {
            input.clear();
            break;
        }
    }
    const auto digest = base::sha256(input);
    return base::hexEncode(std::span<const uint8_t>(digest.data(), 20));
}

base::Value varA(host::View* view) { return optionalText(fingerprint(viewId(view))); }
base::Value varB(host::View* view) { return optionalText(fingerprint(controllerVariable(view))); }
base::Value varC(host::View* view) { return optionalText(fingerprint(imageFingerprint(view))); }
base::Value varSetD(host::View* view) {
    base::Value::Array out;
    // Each entry is a present string, so fingerprint returns a value and the dereference holds.
    for (const auto& entry : targetActions(view)) out.push_back(base::Value(*fingerprint(entry)));
    return base::Value(std::move(out));
}
base::Value varE(host::View* view) { return optionalText(fingerprint(text(view))); }

}  // namespace TLViewHelpers
