// The slider suites' state: a fresh theme whose highlight colour is known, the built bundle's
// images, an interface width, modifier flags the test sets, and a notification recorder.
#pragma once

#include <QColor>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeTestSupport.h"

class SliderTest : public ThemeTest {
protected:
    // A highlight colour no other key shares.
    static QColor highlight() { return QColor::fromRgbF(0.2f, 0.4f, 0.8f, 1.0f); }

    void SetUp() override {
        ThemeTest::SetUp();
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
        currentTheme()["Standard Button Colour: Highlighted"] = themeEntryForColour(highlight());
        setWidth(200);
        appkit::setModifierFlagsSource([this] { return flags; });
        for (const char* name : {"LeftMouseDownNotification", "LeftMouseUpNotification"}) {
            tokens_.push_back(fnd::NotificationCenter::defaultCenter().addObserver(
                name, [this](const fnd::Notification& n) { posted.push_back(n.name); }));
        }
    }
    void TearDown() override {
        for (auto token : tokens_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
        fnd::Bundle::setMainBundlePath(previousBundle_);
        ThemeTest::TearDown();
    }

    static void setWidth(int width) {
        sharedDefaults().set("Interface Width", fnd::Value(width), false);
        interfaceWidthCache().reset();
    }

    appkit::EventModifierFlags flags = 0;
    std::vector<std::string> posted;  // notification names, in order

private:
    std::filesystem::path previousBundle_;
    std::vector<fnd::NotificationObserverToken> tokens_;
};
