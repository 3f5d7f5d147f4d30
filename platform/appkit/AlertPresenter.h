// Modal alerts: what an alert shows, and the presenter that shows it. The application
// installs the Qt presenter; tests install a scripted one. Alerts run on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ScopedPresenter.h"

namespace appkit {

enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

// The answer of a modal alert: 1000 for the first button, 1001 for the second, and so on.
using ModalResponse = long;
constexpr ModalResponse kAlertFirstButtonReturn = 1000;
constexpr ModalResponse kAlertSecondButtonReturn = 1001;
constexpr ModalResponse kAlertThirdButtonReturn = 1002;
// The alert ended without an answer: the application is being terminated (a logout, a signal).
constexpr ModalResponse kModalResponseAbort = -1000;
// The answers of a panel: the user confirmed, or cancelled.
constexpr ModalResponse kModalResponseCancel = 0;
constexpr ModalResponse kModalResponseOK = 1;

struct Alert {
    std::string messageText;
    std::optional<std::string> informativeText;  // none: no informative text at all
    AlertStyle style = AlertStyle::Warning;
    std::vector<std::string> buttons;  // shown in this order; the first is highlighted, the default
    std::string iconName;              // an image of the application bundle; empty: the style's icon
    bool operator==(const Alert&) const = default;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert and waits for a button; returns kAlertFirstButtonReturn + its index, or
    // kModalResponseAbort when the alert was closed without an answer by the end of the run.
    virtual ModalResponse runModal(const Alert& alert) = 0;
};

// The process's presenter. Until one is installed, alerts go to standard error and the
// system log and are answered with the first button.
std::shared_ptr<AlertPresenter> alertPresenter();
// Installs a presenter (none: the fallback again) and returns the one installed before.
std::shared_ptr<AlertPresenter> setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// Test seam: installs a presenter for a scope.
using ScopedAlertPresenter = ScopedPresenter<AlertPresenter, &setAlertPresenter>;

}  // namespace appkit
