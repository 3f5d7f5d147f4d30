#include "themes/ThemeServices.h"

#include "model/SettingsNeighbours.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

// saveDefaults asks for the width through the model's own number for it.
static_assert(static_cast<int>(ElementSize::fullWidth) == kInterfaceWidthElement);

void installThemeServices() {
    auto& neighbours = settingsNeighbours();
    neighbours.elementSize = [](int selector) { return elementSize(static_cast<ElementSize>(selector)); };
    neighbours.storeTheme = [] { storeCurrentTheme(); };
}
