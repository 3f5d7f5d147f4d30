// TEMPORARY stub until the routing matrix lands.
#include "menus/RoutingViews.h"
#include "platform/appkit/View.h"
std::shared_ptr<QWidget> makeRoutingView(AudioMenuType, const CustomButton&) { return std::make_shared<appkit::View>(); }
std::shared_ptr<QWidget> makeMainOutputRoutingView() { return std::make_shared<appkit::View>(); }
