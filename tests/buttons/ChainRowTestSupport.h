// Shared set-up of the chain-row suites, offscreen: the shortcut-button set-up (main queue on
// the Qt loop with a fake clock, an in-memory registry monitor, a MIDI source "Pads", modifier
// flags the test sets, a window with a view), distinct theme colours for every state a row
// draws, a scripted menu and alert presenter, fresh row neighbours, and engine messages handed
// to the rows as the connection hands them.
#pragma once

#include <QImage>

#include <memory>
#include <string>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/QtCustomButton.h"
#include "engine/IPCNotificationManager.h"
#include "engine/MessageHelperFunctions.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedMenuPresenter.h"
#include "shortcuts/ShortcutButtonTestSupport.h"
#include "platform/appkit/QtAttributedString.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

class ChainRowTest : public ShortcutButtonTest {
protected:
    void SetUp() override {
        ShortcutButtonTest::SetUp();
        for (const auto& [key, colour] : colours) currentTheme()[key] = fnd::Value(themeEntryForColour(colour));
        link.engine->setNumberOfRecorders(0);
    }
    void TearDown() override {
        for (auto& row : rows) {
            if (row->animationLoopQueue) row->animationLoopQueue->sync([] {});
            row->setParent(nullptr);
        }
        main.pump();
        rows.clear();
        ShortcutButtonTest::TearDown();
    }

    // A shown row of the kind, 200 × the button height, in the view; the test keeps it.
    template <class Row = QtCustomButton>
    std::shared_ptr<Row> shownRow(const std::string& title = "Row", double width = 200) {
        auto row = makeRow<Row>();
        row->setFrame({10, 100, width, elementSize(ElementSize::buttonHeight)});
        superview->addSharedSubview(row.get());
        row->_title = title;
        row->refreshTitle();
        row->show();
        // In sight: its views are set up, as its first drawing in a window sets them up.
        row->setUpContents();
        rows.push_back(row);
        return row;
    }

    // One step of a row's animation: the fake clock moves on, the row's queue passes what came
    // due on to the main queue, and the main queue runs.
    void step(QtCustomButton& row, double seconds) {
        main.advance(seconds);
        if (row.animationLoopQueue) row.animationLoopQueue->sync([] {});
        main.pump();
    }

    // An engine message for the stage, handed to the registry as the connection would; then,
    // unless told not to, the main queue runs what the rows queued.
    void deliver(const std::string& type, const std::string& pluginID, std::optional<fnd::Data> param1,
                 std::optional<bool> result = std::nullopt, bool pump = true) {
        auto message = std::make_shared<MessageDataClass>(type);
        if (!pluginID.empty()) message->associatedPluginID = pluginID;
        message->param1 = std::move(param1);
        message->result = result;
        sharedIPCNotificationManager().dispatchMessage(message);
        if (pump) main.pump();
    }

    // The engine's answer to a command the rows sent, carrying param1.
    void answer(const MessageDataClass& command, std::optional<fnd::Data> param1 = std::nullopt) {
        auto reply = std::make_shared<MessageDataClass>("Engine.Callback");
        reply->callbackID = command.callbackID;
        reply->param1 = std::move(param1);
        link.engine->receiveEngineData(*archivedMessageData(reply));
        main.pump();
    }
    // The commands of that name sent since the last look.
    std::vector<std::shared_ptr<MessageDataClass>> sentOf(const std::string& type) {
        std::vector<std::shared_ptr<MessageDataClass>> found;
        for (auto& message : link.newlySent())
            if (message->type == type) found.push_back(std::move(message));
        return found;
    }

    static QColor pixel(QWidget& widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }
    static bool near(const QColor& a, const QColor& b, int tolerance = 8) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
    static std::string shownTitle(QtCustomButton& row) { return row.titleTextField()->stringValue(); }

    const QColor blank{20, 40, 200}, highlighted{30, 200, 60}, unhighlighted{90, 90, 90}, dotted{230, 30, 30};
    const std::vector<std::pair<std::string, QColor>> colours{
        {"Standard Button Colour: Blank", blank},
        {"Standard Button Colour: Highlighted", highlighted},
        {"Standard Button Colour: Unhighlighted", unhighlighted},
        {"Dotted Line: Colour", dotted},
        {"Standard Button Font Colour: Highlighted & Enabled", QColor(1, 1, 1)},
        {"Standard Button Font Colour: Unhighlighted & Enabled", QColor(2, 2, 2)},
        {"Standard Button Font Colour: Highlighted & Disabled", QColor(3, 3, 3)},
        {"Standard Button Font Colour: Unhighlighted & Disabled", QColor(4, 4, 4)},
        {"Standard Button Shorcut: Highlighted & Enabled", QColor(5, 5, 5)},
        {"Standard Button Shorcut: Unhighlighted & Enabled", QColor(6, 6, 6)},
        {"Standard Button Shorcut: Highlighted & Disabled", QColor(7, 7, 7)},
        {"Standard Button Shorcut: Unhighlighted & Disabled", QColor(8, 8, 8)},
    };
    std::shared_ptr<appkit::ScriptedMenuPresenter> menus = std::make_shared<appkit::ScriptedMenuPresenter>();
    appkit::ScopedMenuPresenter menus_{menus};
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter alerts_{alerts};
    std::vector<std::shared_ptr<QtCustomButton>> rows;
};
