// The engine service's stand-in: launched by the application's connection, it serves the
// engine's side of the protocol until the application closes the connection.
#include <memory>

#include "engine-standin/ReceiveLog.h"
#include "engine-standin/StandinEngine.h"
#include "model/Archiver.h"
#include "platform/xpc/Service.h"

int main() {
    const Archiver archiver;  // both ends of the link write and read the same class names
    std::shared_ptr<engine::StandinEngine> standin;
    return xpc::runService([&standin](xpc::Connection& connection) {
        standin = std::make_shared<engine::StandinEngine>(connection.remoteObjectProxy(), engine::ReceiveLog::fromEnvironment());
        connection.setExportedObject(standin);
        standin->announce();  // queued until the connection resumes, so it goes out first
    });
}
