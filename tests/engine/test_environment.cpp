// The application installs the archive class names once at start-up; so do the engine tests.
#include "model/Archiver.h"

namespace {
const Archiver kClassNames;
}  // namespace
