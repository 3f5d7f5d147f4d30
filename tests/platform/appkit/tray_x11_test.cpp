// The status item in a real XEmbed tray: a private Xvfb with trayer as the system tray (and a
// session bus without a StatusNotifier host, as such desktops have). The item must be embedded
// in trayer's panel, show its image in the slot, tell where it is, and hand left, right and
// Ctrl-left clicks to its view with their kind and the keys held.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtStatusBarItem.h"
#include "tests/support/QtDesktopTest.h"

using namespace appkit;

namespace {

// Records each mouse-down with the current event and the keys of the click.
class RecordingView final : public StatusBarItemView {
public:
    void mouseDown(const Event& event) override { record("mouseDown", event); }
    void rightMouseDown(const Event& event) override { record("rightMouseDown", event); }

    std::vector<std::string> downs;

private:
    void record(const char* name, const Event& event) {
        char text[96];
        const auto type = currentEventType();
        std::snprintf(text, sizeof text, "%s type %d flags %llx", name, type ? static_cast<int>(*type) : -1,
                      static_cast<unsigned long long>(event.modifierFlags));
        downs.emplace_back(text);
    }
};

QIcon solidIcon(const QColor& colour) {
    QIcon icon;
    for (int edge : {22, 44}) {
        QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The window Qt embeds in an XEmbed tray for the icon.
WId trayIconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (std::strcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return widget->winId();
    }
    return 0;
}

// Whether the window lies inside trayer's panel in the window tree (xwininfo -root -tree).
bool insidePanel(const std::string& tree, WId window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx ", static_cast<unsigned long long>(window));
    std::istringstream lines(tree);
    std::string line;
    std::size_t panelIndent = std::string::npos;
    while (std::getline(lines, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        if (line.find("\"panel\": (\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
        } else if (panelIndent != std::string::npos && indent <= panelIndent) {
            panelIndent = std::string::npos;  // past the panel's subtree
        } else if (panelIndent != std::string::npos && line.compare(indent, std::strlen(id), id) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(XEmbedTray, ATrayThatComesAfterTheIconWasShownTakesItAndTheItemTellsItMoved) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    auto& desktop = *vxtest::qtDesktop;
    // Shown while the desktop has no tray at all (the application started before its panel).
    QtStatusBarItem item;
    std::vector<std::optional<fnd::Rect>> toldAt;  // the item's frame at each move it told
    item.observeWindowMoves([&] { toldAt.push_back(item.geometry()); });
    item.setImage(solidIcon(QColor(200, 40, 120)));
    // A tray an earlier test of this process ended is gone once Qt has read that it went.
    EXPECT_TRUE(vxtest::pumpQtUntil([&] { return !item.isAvailable(); }));
    EXPECT_EQ(item.trayKind(), TrayKind::none);
    EXPECT_TRUE(toldAt.empty());

    // Qt follows the tray's manager selection: the panel that comes later embeds the icon.
    vxtest::ScopedTray tray(desktop);
    ASSERT_TRUE(tray.start()) << desktop.why();
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return insidePanel(desktop.windowTree(), trayIconWindow()); }))
        << desktop.windowTree();
    EXPECT_TRUE(item.isAvailable());
    EXPECT_EQ(item.trayKind(), TrayKind::xembed);

    // The move into the panel (trayer's bar, 22 points high and 200 wide, at the top right) is
    // told, with the frame the item has there; nothing is told twice for one place.
    const auto inPanel = [](const std::optional<fnd::Rect>& frame) {
        return frame && frame->x >= 1440 - 200 && frame->y >= 900 - 22 && frame->y + frame->height <= 900;
    };
    const auto told = [&] {
        std::ostringstream text;
        for (const auto& frame : toldAt) {
            if (frame) text << "(" << frame->x << ", " << frame->y << ", " << frame->width << ", " << frame->height << ") ";
        }
        const auto now = item.geometry();
        if (now) text << "now (" << now->x << ", " << now->y << ", " << now->width << ", " << now->height << ")";
        return text.str();
    };
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return !toldAt.empty() && inPanel(toldAt.back()); })) << told();
    EXPECT_EQ(toldAt.back(), item.geometry());
    for (std::size_t i = 1; i < toldAt.size(); ++i) EXPECT_NE(toldAt[i], toldAt[i - 1]);
}

TEST(XEmbedTray, ATrayThatGoesAndComesBackTakesTheItemAgainAndItsMoveIsTold) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    auto& desktop = *vxtest::qtDesktop;
    QtStatusBarItem item;
    std::vector<std::optional<fnd::Rect>> toldAt;
    item.observeWindowMoves([&] { toldAt.push_back(item.geometry()); });
    item.setImage(solidIcon(QColor(40, 200, 120)));
    const auto toldInPanel = [&] {
        if (toldAt.empty() || !toldAt.back()) return false;
        const fnd::Rect& frame = *toldAt.back();
        return insidePanel(desktop.windowTree(), trayIconWindow()) && frame.x >= 1440 - 200 && frame.y >= 900 - 22;
    };
    {
        vxtest::ScopedTray tray(desktop);
        ASSERT_TRUE(tray.start()) << desktop.why();
        ASSERT_TRUE(vxtest::pumpQtUntil(toldInPanel)) << desktop.windowTree();
    }
    // The panel goes (its window may go with it) and a new one comes: the item is taken again
    // and tells its place there.
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return !item.isAvailable(); }));
    toldAt.clear();
    vxtest::ScopedTray tray(desktop);
    ASSERT_TRUE(tray.start()) << desktop.why();
    ASSERT_TRUE(vxtest::pumpQtUntil(toldInPanel)) << desktop.windowTree();
    EXPECT_EQ(toldAt.back(), item.geometry());
}

TEST(XEmbedTray, EmbedsTheItemAndReportsEachClickWithTheKeysHeld) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    auto& desktop = *vxtest::qtDesktop;
    vxtest::ScopedTray tray(desktop);
    ASSERT_TRUE(tray.start()) << desktop.why();
    installQtEventBridge();

    QtStatusBarItem item;
    auto view = std::make_shared<RecordingView>();
    item.setView(view);
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return item.isAvailable(); }));
    const QColor colour(200, 40, 120);
    item.setImage(solidIcon(colour));
    item.setToolTip("Name\n44.1k ");
    // Embedded: inside trayer's panel, which is 200 points wide at the top right.
    ASSERT_TRUE(vxtest::pumpQtUntil([&] {
        return insidePanel(desktop.windowTree(), trayIconWindow()) && item.geometry() && item.geometry()->x >= 1440 - 200;
    })) << desktop.windowTree();
    EXPECT_EQ(item.trayKind(), TrayKind::xembed);

    // One slot 22 wide in the panel along the top of the screen (900 points high), y up.
    const fnd::Rect frame = *item.geometry();
    EXPECT_EQ(frame.width, 22);
    EXPECT_GE(frame.height, 18);
    EXPECT_GE(frame.y, 900 - 22);
    EXPECT_LE(frame.y + frame.height, 900);

    const int x = static_cast<int>(frame.x) + 11;
    const int y = 900 - static_cast<int>(frame.y) - 11;
    const auto shot = std::filesystem::path(::testing::TempDir()) / "status_tray_x11.png";
    ASSERT_TRUE(vxtest::pumpQtUntil([&] {
        if (!desktop.screenshot(shot.string())) return false;
        const QImage screen(QString::fromStdString(shot.string()));
        return !screen.isNull() && screen.pixelColor(x, y) == colour;
    })) << "the slot does not show the image: " << shot;

    const auto clickAt = [&](std::vector<std::string> args, std::size_t downs = 1) {
        std::vector<std::string> command = {"mousemove", std::to_string(x), std::to_string(y)};
        command.insert(command.end(), args.begin(), args.end());
        const std::size_t before = view->downs.size();
        desktop.xdotool(command);
        return vxtest::pumpQtUntil([&] { return view->downs.size() >= before + downs; });
    };
    ASSERT_TRUE(clickAt({"click", "1"}));
    ASSERT_TRUE(clickAt({"click", "3"}));
    ASSERT_TRUE(clickAt({"keydown", "ctrl", "click", "1", "keyup", "ctrl"}));
    // A second right click soon after the first (a double click to Qt) is a click all the same.
    ASSERT_TRUE(clickAt({"click", "--repeat", "2", "--delay", "80", "3"}, 2));
    EXPECT_EQ(view->downs, (std::vector<std::string>{"mouseDown type 1 flags 100", "rightMouseDown type 3 flags 100",
                                                     "mouseDown type 1 flags 100100", "rightMouseDown type 3 flags 100",
                                                     "rightMouseDown type 3 flags 100"}));
    // The place of the last click is kept, but the item's own frame wins.
    ASSERT_TRUE(item.lastClick());
    EXPECT_EQ(item.lastClick()->location, (fnd::Point{static_cast<double>(x), 900.0 - y}));
    EXPECT_EQ(item.windowFrame(), frame);
}

int main(int argc, char** argv) {
    return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "trayer", "xdotool", "xwininfo", "dbus-daemon", "import"});
}
