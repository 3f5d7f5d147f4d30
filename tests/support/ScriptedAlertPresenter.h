// Test seam: a presenter that records every alert and answers as the test told it to.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/appkit/AlertPresenter.h"

namespace appkit {

class ScriptedAlertPresenter final : public AlertPresenter {
public:
    // The answer to the next alert not yet answered; with no answer left, the first button.
    void answer(ModalResponse response);
    ModalResponse runModal(const Alert& alert) override;
    // Every alert shown so far, in order.
    std::vector<Alert> shown() const;

private:
    mutable std::mutex m_;
    std::deque<ModalResponse> answers_;
    std::vector<Alert> shown_;
};

}  // namespace appkit
