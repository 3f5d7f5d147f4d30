// The settings suites' fresh Library folder and launch state, which starts the themes with an
// empty theme and an empty width cache.
#pragma once

#include <string>

#include "tests/model/settings/SettingsTestSupport.h"
#include "themes/Globals.h"

class ThemeTest : public SettingsTest {
protected:
    static fnd::Value entry(fnd::Value r, fnd::Value g, fnd::Value b, fnd::Value a) {
        return fnd::Value(fnd::Dictionary{{"R", r}, {"G", g}, {"B", b}, {"A", a}});
    }
    static fnd::Value redEntry() { return entry(1.0, 0.0, 0.0, 1.0); }
};
