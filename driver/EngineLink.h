// The link to the engine: the receiver of the engine's port, the current sender, and the
// running state the engine should be in. A decision about that state and the message it needs
// are made under one lock and queued; one sender thread delivers the messages in that order, so
// no caller (the IO thread least of all) ever waits for the engine.
#pragma once

#include <memory>

#include "driver/VXMessagePortRecieve.h"
#include "driver/VXMessagePortSend.h"
#include "platform/mach/Port.h"

// The bootstrap name engines send their port to.
inline constexpr const char* kEnginePortName = "com.apple.coreaudiod.vx.driver.get";

extern "C" {
// Makes the receiver when there is none and sets its callback; idempotent.
void setupPortRecieve();
// Records the wanted state and, when it changed and an engine is linked, queues the message.
// Never blocks on the engine; withTimeout is kept for the call's shape (every wait is bounded).
void updateEngineShouldRun(bool run, bool withTimeout);
}

// The receiver's callback: the engine's port replaces the sender.
void didReceiveEnginePort(mach::Port port);

namespace vxdriver {

// Test seam: stops the receiver and the sender thread, drops the sender and forgets the state,
// so the next setupPortRecieve() starts afresh (under the current runtime folder).
void resetEngineLinkForTesting();
// Test seam: waits until every queued state message has been handed to the sender; false after
// the timeout.
bool waitForEngineLinkIdleForTesting(double timeoutSeconds);

}  // namespace vxdriver
