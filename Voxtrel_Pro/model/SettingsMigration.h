// Brings the settings dictionary of an older layout up to the current one, in place.
#pragma once

#include <cstdint>

// Runs the steps of every layout from `version` on (0 and below count as 1): the status
// item's look, the output history and the engine settings, then stamps the current layout.
// Every write goes through the store with sync; main queue.
void migrateDefaults(std::int64_t version);
