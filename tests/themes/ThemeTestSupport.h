// The settings suites' fresh Library folder and launch state, plus an empty theme and an
// empty width cache.
#pragma once

#include <string>

#include "tests/model/settings/SettingsTestSupport.h"
#include "themes/Globals.h"

class ThemeTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        currentTheme().clear();
        interfaceWidthCache().reset();
    }
    void TearDown() override {
        currentTheme().clear();
        interfaceWidthCache().reset();
        SettingsTest::TearDown();
    }

    static fnd::Value entry(fnd::Value r, fnd::Value g, fnd::Value b, fnd::Value a) {
        return fnd::Value(fnd::Dictionary{{"R", r}, {"G", g}, {"B", b}, {"A", a}});
    }
    static fnd::Value redEntry() { return entry(1.0, 0.0, 0.0, 1.0); }
};
