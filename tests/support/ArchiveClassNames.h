// The model's archive class names for test binaries, installed the way the application installs
// them at start-up: once per process, for good.
#pragma once

namespace vxtest {

// Installs the class-name map; later calls do nothing.
void installArchiveClassNames();

}  // namespace vxtest
