// The process-wide slot of a presenter (alerts, menus, panels): the installed one, or a fallback
// until one is installed.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace appkit {

template <class Presenter>
class PresenterSlot {
public:
    explicit PresenterSlot(std::shared_ptr<Presenter> fallback) : fallback_(std::move(fallback)) {}

    std::shared_ptr<Presenter> get() {
        std::lock_guard lock(m_);
        return installed_ ? installed_ : fallback_;
    }
    // Installs a presenter (none: the fallback again) and returns the one installed before.
    std::shared_ptr<Presenter> exchange(std::shared_ptr<Presenter> presenter) {
        std::lock_guard lock(m_);
        return std::exchange(installed_, std::move(presenter));
    }

private:
    std::mutex m_;
    std::shared_ptr<Presenter> installed_;
    std::shared_ptr<Presenter> fallback_;
};

}  // namespace appkit
