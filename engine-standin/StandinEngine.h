// The engine service's stand-in: it greets the application when it starts, keeps the last
// preset it is given and hands it back when asked, and keeps every message it receives. It
// processes no audio.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine-standin/ReceiveLog.h"
#include "engine/MessageHelperFunctions.h"
#include "platform/xpc/ProtocolApplicationEngine.h"

namespace engine {

class StandinEngine final : public xpc::ProtocolApplicationEngine {
public:
    // application: the proxy through which the engine calls the application back.
    // log: where received calls are also written for tests; may be null.
    StandinEngine(std::shared_ptr<xpc::ProtocolApplicationEngine> application, std::unique_ptr<ReceiveLog> log);

    // Tells the application the engine is there: "Engine.ConnectionEstablished", which is
    // what marks it connected. Sent once per start, before anything else.
    void announce();

    void sendDataWithData(fnd::Data data) override;
    void setProcessPresetWithPreset(fnd::Data preset) override;
    // Answers with the last preset given; empty bytes before the first.
    void getProcessPresetWithPreset(xpc::PresetReply reply) override;

    std::vector<fnd::Data> receivedMessages() const;
    // The received messages that decode as message records, in arrival order.
    std::vector<std::shared_ptr<MessageDataClass>> decodedMessages() const;
    fnd::Data currentPreset() const;

private:
    std::shared_ptr<xpc::ProtocolApplicationEngine> application_;
    std::unique_ptr<ReceiveLog> log_;
    mutable std::mutex m_;  // the connection's queue writes, tests may read from elsewhere
    fnd::Data preset_;
    std::vector<fnd::Data> received_;
    std::vector<std::shared_ptr<MessageDataClass>> decoded_;
};

}  // namespace engine
