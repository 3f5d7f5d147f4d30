// One installed audio unit as the catalogue lists it: its description, and the maker and unit
// names taken apart from the registry's "Maker: Name".
#pragma once

#include <string>

#include "platform/audiotoolbox/AudioComponent.h"

struct CustomAVComponent {
    atb::AudioComponentDescription audioComponentDescription;
    std::string name;
    std::string manufacturerName;
};
