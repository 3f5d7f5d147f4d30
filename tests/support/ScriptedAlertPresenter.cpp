/*
 * Records each alert shown and answers from a first-in, first-out queue. One mutex guards both
 * lists, so shown() returns a copy; an alert without a queued answer is recorded too.
 */
#include "tests/support/ScriptedAlertPresenter.h"

namespace appkit {

void ScriptedAlertPresenter::answer(ModalResponse response) {
    std::lock_guard lock(m_);
    answers_.push_back(response);
}

ModalResponse ScriptedAlertPresenter::runModal(const Alert& alert) {
    std::lock_guard lock(m_);
    shown_.push_back(alert);
    if (answers_.empty()) return kAlertFirstButtonReturn;
    const ModalResponse response = answers_.front();
    answers_.pop_front();
    return response;
}

std::vector<Alert> ScriptedAlertPresenter::shown() const {
    std::lock_guard lock(m_);
    return shown_;
}

}  // namespace appkit
