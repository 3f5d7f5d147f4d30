// The engine service's stand-in: launched by the application's connection, it serves the
// engine's side of the protocol until the application closes the connection or asks it to quit.
#include <unistd.h>

#include <memory>

#include "engine-standin/DeviceRateWatcher.h"
#include "engine-standin/PluginWindows.h"
#include "engine-standin/ReceiveLog.h"
#include "engine-standin/StandinControl.h"
#include "engine-standin/StandinEngine.h"
#include "model/Archiver.h"
#include "platform/coreaudio/AudioObjectTypes.h"
#include "platform/xpc/Service.h"

int main() {
    const Archiver archiver;  // both ends of the link write and read the same class names
    const std::unique_ptr<engine::PluginWindows> windows = engine::PluginWindows::open();
    std::shared_ptr<engine::StandinEngine> standin;
    std::unique_ptr<engine::ControlServer> control;
    std::unique_ptr<fnd::FileWatcher> rates;
    const int status = xpc::runService([&](xpc::Connection& connection) {
        // Quitting ends the process at once: the answer has been acknowledged, nothing is owed.
        standin = std::make_shared<engine::StandinEngine>(connection.remoteObjectProxy(), engine::ReceiveLog::fromEnvironment(),
                                                          [] { _exit(0); });
        if (windows) {
            standin->setWindowShower({[w = windows.get()](const std::string& id, const std::string& title) { w->show(id, title); },
                                      [w = windows.get()](const std::string& id) { w->close(id); }});
        }
        connection.setExportedObject(standin);
        control = engine::ControlServer::fromEnvironment(
            [target = standin](std::string_view line) { return engine::applyControlCommand(*target, line); });
        standin->announce();  // queued until the connection resumes, so it goes out first
        rates = engine::watchDeviceRate(ca::kVoxtrelEngineDeviceUID,
                                        [target = standin](double rate) { target->sampleRateChanged(rate); });
    });
    rates.reset();
    control.reset();
    return status;
}
