// Trailing-edge debounce per key: of a burst of calls with one key, only the last one's
// action runs, `delay` seconds after that call, on the main queue.
#pragma once

#include <functional>
#include <map>
#include <string>

// Callable from any thread; a call off the main queue moves itself there first.
void debounce(const std::string& key, std::function<void()> action, double delay);

// How many scheduled runs of each key are still pending (main queue only). A key is present
// only while runs for it are pending.
std::map<std::string, int>& debounceCounts();
