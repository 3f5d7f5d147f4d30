// The stand-in's plug-in windows: one small plain window per open plug-in window, titled with
// the unit's name, so a person sees where the engine's window would be and the desktop's focus
// can move to it. On an X server (DISPLAY set) only; elsewhere nothing shows. Any thread.
#pragma once

#include <memory>
#include <string>

namespace engine {

class PluginWindows {
public:
    // Nothing shows when no X server answers.
    static std::unique_ptr<PluginWindows> open();
    ~PluginWindows();
    PluginWindows(const PluginWindows&) = delete;
    PluginWindows& operator=(const PluginWindows&) = delete;

    // Opening a stage's window that shows already changes nothing.
    void show(const std::string& id, const std::string& title);
    void close(const std::string& id);

private:
    struct State;
    explicit PluginWindows(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace engine
