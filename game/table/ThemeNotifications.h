// The notifications that carry a cake theme to the table, on the default centre. Main thread.
#pragma once

#include <string>

#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"

// Object: the theme (ThemeName); user info {"theme": the theme's name}. A cake is lifted.
inline constexpr const char* kPreviewThemeNotification = "PreviewTheme";
// Object: the theme (ThemeName); no user info. The lifted cake went back.
inline constexpr const char* kHideThemePreviewNotification = "HideThemePreview";
// Object: the theme (ThemeName); no user info. The cake landed on its spot.
inline constexpr const char* kApplyThemeNotification = "ApplyTheme";

// A theme's name as a notification's object.
class ThemeName : public base::Object {
public:
    explicit ThemeName(std::string name) : name(std::move(name)) {}
    const std::string name;
};

void postPreviewTheme(const std::string& theme);
void postHideThemePreview(const std::string& theme);
void postApplyTheme(const std::string& theme);
// The theme a notification carries: user info "theme", else its ThemeName object; "" when neither.
[[nodiscard]] std::string themeOf(const base::Notification* notification);
