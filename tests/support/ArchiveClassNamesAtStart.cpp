// Linked into a test binary, installs the archive class names before main(), as the
// application does before it reads, stores or sends any preset.
#include "tests/support/ArchiveClassNames.h"

namespace {
const bool kInstalled = (vxtest::installArchiveClassNames(), true);
}  // namespace
