/*
 * Installs the names by constructing one static Archiver, on first call.
 */
#include "tests/support/ArchiveClassNames.h"

#include "model/Archiver.h"

namespace vxtest {

void installArchiveClassNames() { static const Archiver archiver; }

}  // namespace vxtest
