#include "platform/appkit/AlertPresenter.h"

#include <cstdio>
#include <mutex>
#include <utility>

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

struct PresenterSlot {
    std::mutex m;
    std::shared_ptr<AlertPresenter> installed;
    std::shared_ptr<AlertPresenter> fallback = std::make_shared<LoggingAlertPresenter>();
};

PresenterSlot& slot() {
    static auto* s = new PresenterSlot;  // never destroyed: an alert may be shown during exit
    return *s;
}

}  // namespace

std::shared_ptr<AlertPresenter> alertPresenter() {
    auto& s = slot();
    std::lock_guard lock(s.m);
    return s.installed ? s.installed : s.fallback;
}

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    auto& s = slot();
    std::lock_guard lock(s.m);
    s.installed = std::move(presenter);
}

ScopedAlertPresenter::ScopedAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    auto& s = slot();
    std::lock_guard lock(s.m);
    previous_ = std::exchange(s.installed, std::move(presenter));
}

ScopedAlertPresenter::~ScopedAlertPresenter() { setAlertPresenter(std::move(previous_)); }

}  // namespace appkit
