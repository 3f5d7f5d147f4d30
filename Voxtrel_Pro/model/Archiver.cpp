#include "model/Archiver.h"

#include "platform/foundation/KeyedCoding.h"

Archiver::Archiver() {
    for (const auto& entry : kClassNames) {
        // midiMapping is registered for reading first; the order is kept though nothing here
        // depends on it.
        if (entry.identity == "midiMapping") {
            fnd::setUnarchiveClass(entry.name, entry.identity);
            fnd::setArchiveClassName(entry.identity, entry.name);
        } else {
            fnd::setArchiveClassName(entry.identity, entry.name);
            fnd::setUnarchiveClass(entry.name, entry.identity);
        }
    }
}
