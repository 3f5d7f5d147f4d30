// The modifier flags under the short names the tests write key chords with ({1, kCommand} is
// Command-S); the values are the platform's.
#pragma once

#include "platform/appkit/Events.h"

namespace vxtest {

inline constexpr appkit::EventModifierFlags kShift = appkit::kEventModifierFlagShift;
inline constexpr appkit::EventModifierFlags kControl = appkit::kEventModifierFlagControl;
inline constexpr appkit::EventModifierFlags kOption = appkit::kEventModifierFlagOption;
inline constexpr appkit::EventModifierFlags kCommand = appkit::kEventModifierFlagCommand;

}  // namespace vxtest
