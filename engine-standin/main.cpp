// The engine service's stand-in: launched by the application's connection, it serves the
// engine's side of the protocol until the application closes the connection.
#include <memory>

#include "engine-standin/ReceiveLog.h"
#include "engine-standin/StandinEngine.h"
#include "platform/xpc/Service.h"

int main() {
    std::shared_ptr<engine::StandinEngine> standin;
    return xpc::runService([&standin](xpc::Connection& connection) {
        standin = std::make_shared<engine::StandinEngine>(connection.remoteObjectProxy(), engine::ReceiveLog::fromEnvironment());
        connection.setExportedObject(standin);
    });
}
