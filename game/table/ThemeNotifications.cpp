/*
 * Posts a theme's name to the default notification centre and reads it back out of a notification.
 */
#include "game/table/ThemeNotifications.h"

#include "base/core/Ref.h"

namespace {

void post(const char* name, const std::string& theme, base::Value userInfo = {}) {
    // The local reference keeps the name object alive until the post returns.
    auto object = base::make<ThemeName>(theme);
    base::NotificationCenter::defaultCenter()->postNotificationName(name, object.get(), std::move(userInfo));
}

}  // namespace

void postPreviewTheme(const std::string& theme) {
    post(kPreviewThemeNotification, theme, base::Value::dictionary({{"theme", theme}}));
}

void postHideThemePreview(const std::string& theme) { post(kHideThemePreviewNotification, theme); }

void postApplyTheme(const std::string& theme) { post(kApplyThemeNotification, theme); }

std::string themeOf(const base::Notification* notification) {
    // Only the preview post fills the user info; for the other two the name comes from the object.
    const base::Value& fromInfo = notification->userInfo()["theme"];
    if (fromInfo.isString()) return fromInfo.asString();
    const auto* object = dynamic_cast<const ThemeName*>(notification->object());
    return object ? object->name : std::string();
}
