// Handing the settings store to the engine: the "DefaultSettings.Update" message and the sync
// handler that sends it.
#pragma once

#include <optional>

#include "platform/foundation/PropertyList.h"

// The archived "DefaultSettings.Update" message carrying the whole settings dictionary as a
// binary property list in param1 (not a keyed archive); nothing when the dictionary cannot be
// serialised.
std::optional<fnd::Data> makeDefaultSettingsUpdateMessage();

// Makes every synchronisation of the settings store send that message through the current
// engine connection (asynchronously; dropped when there is no engine).
void installDefaultsSync();
