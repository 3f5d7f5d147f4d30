#include "buttons/CustomButtonNeighbours.h"

#include "platform/appkit/Menu.h"

CustomButtonNeighbours::CustomButtonNeighbours()
    : makePluginPopupMenu([](const std::string&) { return std::make_shared<appkit::Menu>(); }),
      makePresetPopup([](const std::string& name, const std::shared_ptr<CustomButton>&) {
          return std::make_shared<appkit::Menu>(name);
      }) {}

CustomButtonNeighbours& customButtonNeighbours() {
    static auto* neighbours = new CustomButtonNeighbours;
    return *neighbours;
}

appkit::Point& mouseDownLocation() {
    static appkit::Point location{0, 0};
    return location;
}

bool& dropHandled() {
    static bool handled = false;
    return handled;
}
