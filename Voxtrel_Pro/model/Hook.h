// A hook: how a lower library reaches a higher one when neither a row's virtual nor the main
// window's port fits. Each library keeps its hooks in one `…Neighbours` struct; start-up fills
// them. A hook nobody filled is empty, and calling it answers its neutral value: the value of
// the plain function given where the hook is declared, or else a default-constructed result.
// Every registry lists its hooks (`listHooks`) so a test can check that start-up filled them.
#pragma once

#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

template <class Signature>
class Hook;

template <class Result, class... Args>
class Hook<Result(Args...)> {
public:
    using Function = std::function<Result(Args...)>;
    using Neutral = Result (*)(Args...);

    explicit Hook(const char* name, Neutral neutral = nullptr) : name_(name), neutral_(neutral) {}

    Hook& operator=(Function function) {
        function_ = std::move(function);
        return *this;
    }

    Result operator()(Args... args) const {
        if (function_) return function_(std::forward<Args>(args)...);
        if (neutral_) return neutral_(std::forward<Args>(args)...);
        if constexpr (!std::is_void_v<Result>) return Result{};
    }

    bool filled() const { return static_cast<bool>(function_); }
    std::string_view name() const { return name_; }

private:
    const char* name_;
    Neutral neutral_;
    Function function_;
};

struct HookState {
    std::string_view name;
    bool filled = false;
};

// The states of a registry's hooks, for its listHooks. The size check catches a hook left out of
// the list: a registry holds nothing but hooks.
template <class Registry, class... Hooks>
std::vector<HookState> hookStates(const Registry&, const Hooks&... hooks) {
    static_assert(sizeof(Registry) == sizeof...(Hooks) * sizeof(Hook<void()>), "a registry lists every hook it holds");
    return {HookState{hooks.name(), hooks.filled()}...};
}
