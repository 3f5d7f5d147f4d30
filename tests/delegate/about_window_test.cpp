// The About window offscreen: its lines against the built bundle and a home folder of the
// test's own (with and without the installed plug-in), the stacking of its labels, Escape
// through the window system's key path, and the title bar's close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <string>

#include "buttons/BlankButton.h"
#include "devices/VXDriverManager.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "delegate/AboutWindow.h"
#include "themes/BlankTextField.h"
#include "themes/Globals.h"
#include "tests/support/ScopedHome.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the plist can't be read, the key is absent or its value isn't a
// string. Callers assert that the result isn't empty before they build an expected line from it,
// as two empty versions would match and prove nothing.
std::string versionOf(const fs::path& bundle) {
    const auto info = fnd::readPropertyListFile(bundle / "Contents/Info.plist");
    const fnd::Value* version = info ? info->find("CFBundleVersion") : nullptr;
    return version && version->string() ? *version->string() : std::string();
}

// The layout expectations round each term by itself, which can differ by a point from rounding the
// result: for a width of 75, 240 - r(37.5) is 202, while r(202.5) is 203.
double r(double x) { return std::round(x); }

class AboutWindowTest : public ::testing::Test {
protected:
    // The main bundle is process-wide state, so the previous path is kept for TearDown to put
    // back; otherwise later tests in the same process would run against this bundle.
    void SetUp() override {
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    void TearDown() override { fnd::Bundle::setMainBundlePath(previousBundle_); }

    static std::string line(const AboutWindow& window, std::size_t i) { return window.labels().at(i)->stringValue(); }
    // The label must exist and its attributed string must carry a font, since the result is
    // dereferenced unchecked.
    static appkit::Font fontOf(const AboutWindow& window, std::size_t i) {
        return *window.labels().at(i)->attributedStringValue().font;
    }
    static void show(AboutWindow& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own ScopedHome.
    vxtest::ScopedHome home_;
    fs::path previousBundle_;
};

}  // namespace

TEST_F(AboutWindowTest, NamesTheApplicationItsVersionAndTheInstalledPlugInsVersion) {
    const std::string appVersion = versionOf(VX_BUNDLE_DIR);
    ASSERT_FALSE(appVersion.empty());
    {
        // The scope destroys this window before the plug-in is copied in, so the later check is
        // made on a separate window.
        AboutWindow window;
        EXPECT_EQ(window.windowTitle(), "About");
        EXPECT_EQ(window.size(), QSize(480, 530));
        EXPECT_EQ(line(window, 0), "Voxtrel");
        EXPECT_EQ(fontOf(window, 0), appkit::Font::systemFont(30));
        EXPECT_EQ(line(window, 1), "Version" + appVersion);
        // Nothing has been copied to the installed path yet, so the fallback text stands where the
        // version would.
        EXPECT_EQ(line(window, 2), "Driver vCouldn't get version");
        EXPECT_EQ(fontOf(window, 1), appkit::Font::systemFont(10));
        EXPECT_EQ(fontOf(window, 2), appkit::Font::systemFont(10));
    }

    // Each opening is a new window that reads the version again.
    fs::create_directories(installedDriverPath().parent_path());
    // A recursive copy creates the bundle's own directory but not missing parents, which is why
    // those are made first.
    fs::copy(bundledDriverPath(), installedDriverPath(), fs::copy_options::recursive);
    const std::string driverVersion = versionOf(installedDriverPath());
    ASSERT_FALSE(driverVersion.empty());
    AboutWindow window;
    EXPECT_EQ(line(window, 2), "Driver v" + driverVersion);
}

TEST_F(AboutWindowTest, TheCreditsUseTheirThreeFontsAndFitUnderTheVersions) {
    AboutWindow window;
    const auto& labels = window.labels();
    ASSERT_GT(labels.size(), 6u);
    bool heading = false, text = false, name = false;
    // Labels 0 to 2 are the name and the two version lines; the credits start at 3.
    for (std::size_t i = 3; i < labels.size(); ++i) {
        const appkit::Font font = fontOf(window, i);
        // The flags gather over the whole loop so that each font must occur at least once, while
        // the check below rejects any fourth font.
        heading |= font == appkit::Font::systemFont(12);
        text |= font == appkit::Font::systemFont(9);
        name |= font == appkit::Font::boldSystemFont(9);
        EXPECT_TRUE(font == appkit::Font::systemFont(12) || font == appkit::Font::systemFont(9) ||
                    font == appkit::Font::boldSystemFont(9))
            << line(window, i);
        EXPECT_EQ(labels[i]->attributedStringValue().paragraphStyle, centredParagraphStyle());
    }
    EXPECT_TRUE(heading && text && name);
    // Frames measure y upwards from the window's bottom edge, so the last and lowest label must
    // not go below 0.
    EXPECT_GE(appkit::frameOf(*labels.back()).y, 0) << "the last line is inside the window";
    EXPECT_LE(labels.front()->geometry().top(), 530);
}

TEST_F(AboutWindowTest, LabelsAreCentredAndStackedDownFromTheTop) {
    AboutWindow window;
    window.show();
    const appkit::Rect content = window.contentView()->frame();
    ASSERT_EQ(content.width, 480);
    ASSERT_EQ(content.height, 530);
    double previousMinY = 0;
    for (std::size_t i = 0; i < window.labels().size(); ++i) {
        const BlankTextField& label = *window.labels()[i];
        const appkit::Rect frame = appkit::frameOf(label);
        const QSize fitted = label.sizeHint();
        ASSERT_EQ(frame.width, fitted.width()) << i;
        ASSERT_EQ(frame.height, fitted.height()) << i;
        EXPECT_EQ(frame.x, r(480.0 / 2) - r(frame.width / 2)) << i;
        // The first label's bottom edge sits half its height above 430, and each later label's top
        // touches the bottom of the one before. With heights 36 and 12, y is 430 + 18 = 448, then
        // 448 - 12 = 436; on screen the first label's top is 530 - 448 - 36 = 46.
        const double y = i == 0 ? r(530.0 - 100) + r(frame.height / 2) : r(previousMinY) - r(frame.height);
        EXPECT_EQ(frame.y, y) << i;
        // On screen, y runs down from the window's top.
        EXPECT_EQ(label.geometry(), QRect(static_cast<int>(frame.x), static_cast<int>(530 - y - frame.height),
                                          static_cast<int>(frame.width), static_cast<int>(frame.height)))
            << i;
        previousMinY = frame.y;
    }

    // The name is drawn where its label is, in the window's text colour.
    const QImage drawn = window.grab().toImage();
    const QRect name = window.labels().front()->geometry();
    const QColor ink = window.palette().color(QPalette::WindowText);
    int inked = 0;
    // QRect's right() and bottom() are the last pixels inside, hence the inclusive bounds. Just
    // exact matches of the text colour count, so blended edge pixels add nothing.
    for (int x = name.left(); x <= name.right(); ++x)
        for (int y = name.top(); y <= name.bottom(); ++y) inked += drawn.pixelColor(x, y) == ink;
    EXPECT_GT(inked, 50);
}

TEST_F(AboutWindowTest, EscapeAndTheCloseButtonHideTheWindowWithoutClosingIt) {
    appkit::installQtEventBridge();
    AboutWindow window;
    const QSize escapeSize = window.escapeButton()->size();
    EXPECT_TRUE(escapeSize.isEmpty());

    show(window);
    // An ordinary key comes first to show that it is Escape, not any key press, that hides the
    // window.
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());

    show(window);
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(window.isVisible()) << "the key equivalent is Escape alone";
    int lastWindowClosed = 0;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &window, [&] { ++lastWindowClosed; });
    // A false result means the close was refused, yet the window is hidden; the count below
    // confirms that Qt didn't report its last window closed, which by default would end the
    // application.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(lastWindowClosed, 0);

    // Shown again, it still holds its content.
    show(window);
    EXPECT_EQ(line(window, 0), "Voxtrel");
    window.closeAbout();
    EXPECT_FALSE(window.isVisible());
}
