// The application installs the archive class names once at start-up; so do these tests.
#include "model/Archiver.h"

namespace {
const Archiver kClassNames;
}  // namespace
