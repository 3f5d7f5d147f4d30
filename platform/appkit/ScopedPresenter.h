// The test seam of every presenter slot (alerts, menus, panels, name prompts): installs a
// presenter for a scope and puts back the one installed before when the scope ends.
#pragma once

#include <memory>
#include <utility>

namespace appkit {

// `install` is the slot's setter: it installs a presenter (none: the slot's fallback again)
// and returns the one installed before.
template <class Presenter, std::shared_ptr<Presenter> (*install)(std::shared_ptr<Presenter>)>
class ScopedPresenter {
public:
    explicit ScopedPresenter(std::shared_ptr<Presenter> presenter) : previous_(install(std::move(presenter))) {}
    ~ScopedPresenter() { install(std::move(previous_)); }
    ScopedPresenter(const ScopedPresenter&) = delete;
    ScopedPresenter& operator=(const ScopedPresenter&) = delete;

private:
    std::shared_ptr<Presenter> previous_;
};

}  // namespace appkit
