// Property lists between a host's values (fnd::Value) and the objects a plug-in reads and
// writes (CFLite): booleans, numbers, texts and arrays of them. Other kinds have no object here.
#pragma once

#include <optional>

#include "platform/audioserverplugin/CFLite.h"
#include "platform/foundation/PropertyList.h"

namespace asp {

// A +1 object for the value; empty for a kind that has no object (dictionary, data, date).
vxcf::Ref<CFTypeRef> makeObject(const fnd::Value& value);
// The value of an object; nothing for an object that is no property list (a URL, a UUID).
std::optional<fnd::Value> valueOf(CFTypeRef object);

}  // namespace asp
