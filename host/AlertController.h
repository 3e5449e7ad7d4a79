// A controller that shows an alert: a title, a message and its actions as buttons (the cancel
// action first), presented over the window with a fade. A tapped action dismisses the controller,
// then runs its handler. Main thread only. Owned by the controller that presents it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/AlertView.h"
#include "host/ViewController.h"

namespace host {

// The platform's values.
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void(const AlertAction&)> handler;
};

class AlertController : public ViewController {
public:
    [[nodiscard]] static base::Ref<AlertController> alertControllerWithTitle(
        const std::string& title, const std::string& message, AlertControllerStyle style = AlertControllerStyle::Alert);

    // Actions added after the view loaded are not shown.
    void addAction(AlertAction action);
    [[nodiscard]] const std::vector<AlertAction>& actions() const { return _actions; }
    [[nodiscard]] const std::string& message() const { return _message; }
    [[nodiscard]] AlertControllerStyle preferredStyle() const { return _style; }
    // The alert view, made with the view.
    [[nodiscard]] AlertView* alertView() { return dynamic_cast<AlertView*>(view()); }

    void loadView() override;

private:
    std::string _message;
    AlertControllerStyle _style = AlertControllerStyle::Alert;
    std::vector<AlertAction> _actions;
    std::vector<size_t> _order;  // button index → action index
};

}  // namespace host
