// Alerts as Qt message boxes. The buttons keep the alert's order, left to right whatever
// the desktop's convention; the first is the default and also answers Escape.
#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/AlertPresenter.h"

class QMessageBox;
class QPushButton;

namespace appkit {

class QtAlertPresenter final : public AlertPresenter {
public:
    ModalResponse runModal(const Alert& alert) override;

    // The message box for an alert, not yet shown; `buttons` receives its buttons in the
    // alert's order.
    static std::unique_ptr<QMessageBox> makeMessageBox(const Alert& alert, std::vector<QPushButton*>& buttons);
};

}  // namespace appkit
