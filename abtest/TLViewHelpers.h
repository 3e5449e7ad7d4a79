// What the designer reads of any view beyond its properties: a picture of it, its control
// target-actions, an identifier the app may give it, the controller variable holding it, a small
// fingerprint of its image, its text, and salted fingerprints of these (tl_varA … tl_varE) that let
// a path name a view without sending its texts in the clear. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "host/Control.h"
#include "host/Image.h"
#include "host/View.h"

namespace TLViewHelpers {

inline constexpr unsigned tl_fingerprintVersion = 1;

// The view and its subviews at one pixel per point.
[[nodiscard]] base::Ref<host::Image> snapshotImage(host::View* view);
// The snapshot through JPEG at full quality and back.
[[nodiscard]] base::Ref<host::Image> snapshotForBlur(host::View* view);
// "<event>/<action>" per target and single touch (bits 0-11) or editing (bits 16-19) event, for
// controls; the actions event bindings add are left out. Empty for other views.
[[nodiscard]] std::vector<std::string> targetActions(host::View* view);
// Names an action for targetActions ("" leaves it out); unnamed actions show as "(unnamed)".
void registerActionName(host::ControlAction action, std::string name);

void setTallyViewId(host::View* view, std::optional<std::string> identifier);
[[nodiscard]] std::optional<std::string> viewId(host::View* view);
// For a control: the name of the first controller's own first object variable holding it.
[[nodiscard]] std::optional<std::string> controllerVariable(host::View* view);
// Base64 of 32 bytes: the top bits of an 8 x 8 drawing of a button's normal image.
[[nodiscard]] std::optional<std::string> imageFingerprint(host::View* view);
// A label's text, a button's normal title, else the text of a "title" method the view's class has.
[[nodiscard]] std::optional<std::string> text(host::View* view);

// 40 lower-case hex digits: the first 20 bytes of SHA-256 of the text and the salt (non-ASCII text
// hashes as empty); nothing for no text.
[[nodiscard]] std::optional<std::string> fingerprint(const std::optional<std::string>& text);
[[nodiscard]] base::Value varA(host::View* view);
[[nodiscard]] base::Value varB(host::View* view);
[[nodiscard]] base::Value varC(host::View* view);
[[nodiscard]] base::Value varSetD(host::View* view);
[[nodiscard]] base::Value varE(host::View* view);

}  // namespace TLViewHelpers
