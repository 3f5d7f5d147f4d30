// The interface that the application and the engine service both export to each other.
// Payloads are opaque bytes here; the layer above puts keyed archives of its records in them.
#pragma once

#include <functional>

#include "platform/foundation/PropertyList.h"

namespace xpc {

// Receives the preset bytes that answer a getProcessPresetWithPreset call.
using PresetReply = std::function<void(fnd::Data preset)>;

class ProtocolApplicationEngine {
public:
    virtual ~ProtocolApplicationEngine() = default;
    // One archived message; no answer.
    virtual void sendDataWithData(fnd::Data data) = 0;
    // Hands a whole preset over; no answer.
    virtual void setProcessPresetWithPreset(fnd::Data preset) = 0;
    // Asks for the peer's current preset. The peer answers by calling reply once (or never).
    virtual void getProcessPresetWithPreset(PresetReply reply) = 0;
};

}  // namespace xpc
