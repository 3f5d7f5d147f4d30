// Shared set-up of the window suites: the settings suites' fresh Library folder, a fixed theme
// (the shipped sizes, so every element size is known at every interface width), the built
// bundle's images, a status item that shows nothing, and chain rows that are widgets and model
// buttons at once.
#pragma once

#include <gtest/gtest.h>

#include <QPainter>
#include <functional>
#include <memory>
#include <optional>

#include "engine/EngineNeighbours.h"
#include "model/CustomButton.h"
#include "model/CustomTableView.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Paths.h"
#include "tests/support/TestStatusItem.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeTestSupport.h"
#include "window/CustomContainer.h"

// A chain row: a flipped view, as the stage buttons are, with a preferred size of its own.
class FakeRow final : public appkit::View, public CustomButton {
public:
    explicit FakeRow(fnd::Size preferred = {172, 20}) : preferred(preferred) {}
    bool isFlipped() const override { return true; }
    fnd::Size preferredSize() const override {
        if (onPreferredSize) onPreferredSize();
        return preferred;
    }
    void prepareForRemoval() override { ++removals; }
    // A row kind lays its contents out here, after its frame.
    void setFrameSize(const appkit::Size& size) override {
        appkit::View::setFrameSize(size);
        contentsAt = size;
    }

    fnd::Size preferred;
    int removals = 0;
    std::optional<appkit::Size> contentsAt;  // the size the contents were last laid out at
    std::function<void()> onPreferredSize;  // a row may act while the table asks for its size
    QColor fill;                            // drawn over the whole row when set

protected:
    void paintEvent(QPaintEvent*) override {
        if (fill.isValid()) QPainter(this).fillRect(rect(), fill);
    }
};

class WindowTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
        currentTheme()["Element Sizes"] = fnd::Dictionary{
            {"Container Width Percentage", 90.0}, {"Button Height Percentage", 100.0}, {"Glyph Scale", 100.0},
            {"Corner Radius Percentage", 100.0},  {"Font Scale Percentage", 100.0},    {"Padding Percentage", 100.0}};
        setWidth(200);
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(previousBundle_);
        ThemeTest::TearDown();
    }

    static void setWidth(int width) {
        sharedDefaults().defaults["Interface Width"] = width;
        interfaceWidthCache().reset();
    }

    static std::shared_ptr<FakeRow> row(double width = 172, double height = 20) {
        return std::make_shared<FakeRow>(fnd::Size{width, height});
    }

    vxtest::ScopedStatusItem status;

private:
    std::filesystem::path previousBundle_;
};
