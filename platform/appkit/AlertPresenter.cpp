#include "platform/appkit/AlertPresenter.h"

#include <cstdio>
#include <utility>

#include "platform/appkit/PresenterSlot.h"
#include "platform/foundation/Log.h"

namespace appkit {

namespace {

// Used where no window system is set up: the alert still reaches a person reading the logs.
class LoggingAlertPresenter final : public AlertPresenter {
public:
    ModalResponse runModal(const Alert& alert) override {
        std::string line = "Alert: " + alert.messageText;
        if (alert.informativeText) line += " — " + *alert.informativeText;
        fnd::systemLog(line);
        std::fprintf(stderr, "%s\n", line.c_str());
        return kAlertFirstButtonReturn;
    }
};

PresenterSlot<AlertPresenter>& alertSlot() {
    // Never destroyed: an alert may be shown during exit.
    static auto* s = new PresenterSlot<AlertPresenter>(std::make_shared<LoggingAlertPresenter>());
    return *s;
}

}  // namespace

std::shared_ptr<AlertPresenter> alertPresenter() { return alertSlot().get(); }

std::shared_ptr<AlertPresenter> setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    return alertSlot().exchange(std::move(presenter));
}

}  // namespace appkit
