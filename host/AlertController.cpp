/*
 * Turns a list of actions into an alert view and routes a tapped button back to the action behind
 * it. Buttons and actions can differ in order, so loading the view also records which action each
 * button stands for. A tap looks the action up there, dismisses the controller and hands the
 * action's handler on as the completion.
 */
#include "host/AlertController.h"

#include <optional>

namespace host {

base::Ref<AlertController> AlertController::alertControllerWithTitle(const std::string& title,
                                                                     const std::string& message,
                                                                     AlertControllerStyle style) {
    auto controller = base::make<AlertController>();
    controller->setTitle(title);
    controller->_message = message;
    controller->_style = style;
    controller->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    return controller;
}

void AlertController::addAction(AlertAction action) { _actions.push_back(std::move(action)); }

void AlertController::loadView() {
    // The first cancel action is the cancel button, also with an empty title: its place in the order is the
    // cancel button's.
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    _order.clear();
    for (size_t i = 0; i < _actions.size(); ++i) {
        if (_actions[i].style == AlertActionStyle::Cancel && !cancel) {
            cancel = _actions[i].title;
            // With the actions Sure, Cancel the order becomes {1, 0}: button 0 runs action 1. A
            // second cancel action takes the other branch and stays an ordinary button.
            _order.insert(_order.begin(), i);
        } else {
            others.push_back(_actions[i].title);
            _order.push_back(i);
        }
    }
    base::Ref<AlertView> alert = AlertView::alertWithTitle(title(), _message, nullptr, cancel, others);
    alert->setFrame({{0, 0}, DeviceProfile::current().screenSize});
    // The view may outlive the controller: it holds the controller weakly.
    alert->setTapHandler([weak = base::Weak<AlertController>(this)](long index) {
        base::Ref<AlertController> self = weak.lock();
        if (!self || index < 0 || size_t(index) >= self->_order.size()) return;
        // Copied, because the completion may run when the controller and its actions are gone.
        const AlertAction action = self->_actions[self->_order[size_t(index)]];
        self->dismissViewControllerAnimated(true, [action] {
            if (action.handler) action.handler(action);
        });
    });
    setView(alert);
}

}  // namespace host
