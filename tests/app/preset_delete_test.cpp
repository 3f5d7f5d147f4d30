// Deleting a preset as a person does it in the launched application: a right press on the preset's
// row opens its menu (the row's press is still running while the menu shows), Delete asks in a
// real alert, and OK removes the preset, its file and its row while the row's own press, the
// menu and the alert are all still on the stack. The main queue runs on the Qt loop, inside
// those nested loops, as in the application.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <deque>

#include <sys/fsuid.h>
#include <unistd.h>

#include "app/ApplicationNeighbours.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "menus/PresetPopup.h"
#include "model/PresetManager.h"
#include "platform/appkit/QtAlertPresenter.h"
#include "platform/appkit/QtMainExecutor.h"
#include "platform/appkit/QtMenu.h"
#include "tests/support/QtMenuTestSupport.h"
#include "tests/app/StartupTestSupport.h"
#include "window/PresetContainer.h"

using namespace startuptest;

using vxtest::actionTitled;

namespace {

QAbstractButton* buttonTitled(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) return button;
    }
    return nullptr;
}

// How the alert is answered.
enum class Answer { okByMouse, okByKeyboard, cancel };

// While it lives, the main thread reaches files as an unprivileged user, so that a folder made
// read-only is read-only for the test also when it runs as root. Only this thread is affected.
class ScopedUnprivilegedFiles {
public:
    ScopedUnprivilegedFiles() : before_(::setfsuid(65534)) {}
    ~ScopedUnprivilegedFiles() { ::setfsuid(before_); }
    ScopedUnprivilegedFiles(const ScopedUnprivilegedFiles&) = delete;
    ScopedUnprivilegedFiles& operator=(const ScopedUnprivilegedFiles&) = delete;

private:
    int before_;
};

class PresetDeleteTest : public EngineTest {
protected:
    // Alpha, Beta and Gamma stored, Alpha current and loaded by the engine, the window open.
    void launchWith(const std::vector<std::string>& names) {
        sharedDefaults().set("FirstLaunchCheck", fnd::Value(true), false);
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto preset = Launch::presetNamed(names[i]);
            preset->position = static_cast<std::int64_t>(i);
            Launch::storePreset(preset);
        }
        // The item at the top of the screen, so that the window hangs from it and its menus fit.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        launch.tray->frame = fnd::Rect{100, static_cast<double>(screen.height() - 22), 40, 22};
        launch.run();
        launch.delegate->driverReady();
        ASSERT_TRUE(pumpUntil(qtMain, [] { return sharedEngineConnection()->connected && sharedEngineConnection()->presetLoaded; }));
        ASSERT_TRUE(mainMenuWindow());
        mainMenuWindow()->makeKeyAndOrderFront();
        qtMain.pump();
        ASSERT_TRUE(mainMenuWindow()->isVisible());
    }

    static std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        for (const auto& row : mainMenuWindow()->presetsContainer->tableView->tableButtons()) {
            if (dynamic_cast<PresetButton*>(row.get())) titles.push_back(row->_title);
        }
        return titles;
    }

    static QPointer<QtCustomButton> rowTitled(const std::string& title) {
        for (const auto& row : mainMenuWindow()->presetsContainer->tableView->tableButtons()) {
            if (row->_title == title) return chainRow(row.get());
        }
        return nullptr;
    }

    // Chooses Delete in the menu showing now and answers the alerts that follow, one after the
    // other. Each runs on a later turn of the loop it waits for, as a person's click or key would.
    void chooseDeleteAndAnswer(std::deque<Answer> answers) {
        QMetaObject::invokeMethod(
            qApp,
            [this, answers] {
                auto* menu = dynamic_cast<appkit::QtMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr) << "the preset menu shows";
                QAction* del = actionTitled(*menu, "Delete");
                ASSERT_NE(del, nullptr);
                answerNextAlert(answers);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(del).center());
            },
            Qt::QueuedConnection);
    }

    void answerNextAlert(std::deque<Answer> answers) {
        if (answers.empty()) return;
        QMetaObject::invokeMethod(qApp, [this, answers] { answerAlert(answers); }, Qt::QueuedConnection);
    }

    void answerAlert(std::deque<Answer> answers) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "an alert shows";
        alerts.push_back(box->text().toStdString() + " / " + box->informativeText().toStdString());
        const Answer answer = answers.front();
        answers.pop_front();
        answerNextAlert(answers);
        if (answer == Answer::okByKeyboard) {
            // Cancel has the focus first; Tab moves it to OK, Space presses it.
            QTest::keyClick(box, Qt::Key_Tab);
            ASSERT_NE(box->focusWidget(), nullptr);
            EXPECT_EQ(box->focusWidget(), buttonTitled(*box, "OK"));
            QTest::keyClick(box->focusWidget(), Qt::Key_Space);
            return;
        }
        QAbstractButton* button = buttonTitled(*box, answer == Answer::cancel ? "Cancel" : "OK");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A right press on the row opens its menu; the press returns once the menu and the alert
    // have closed, by which time the row may have been deleted.
    void deleteThroughRow(const std::string& title, std::deque<Answer> answers) {
        QPointer<QtCustomButton> row = rowTitled(title);
        ASSERT_TRUE(row) << title;
        chooseDeleteAndAnswer(std::move(answers));
        QTest::mousePress(row.data(), Qt::RightButton, {}, row->rect().center());
        if (row) QTest::mouseRelease(row.data(), Qt::RightButton, {}, row->rect().center());
        settle();
    }

    // The loop's later turns: the main queue and the deletions Qt put off until the events that
    // asked for them were over.
    void settle() {
        qtMain.pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qtMain.pump();
    }

    static bool fileOf(const std::string& name) { return fs::exists(Launch::presetsFolder() / (name + ".plist")); }

    // The application's services, as the executable installs them before its launch; the launch
    // then puts its own test doubles in for the engine's start, notifications and modifiers.
    bool servicesInstalled_ = (installApplicationServices(), true);
    Launch launch;
    appkit::ScopedQtTestMainQueue qtMain;
    appkit::ScopedMenuPresenter menus{std::make_shared<appkit::QtMenuPresenter>()};
    appkit::ScopedAlertPresenter qtAlerts{std::make_shared<appkit::QtAlertPresenter>()};
    std::vector<std::string> alerts;  // "message / informative text" of each alert shown
};

TEST_F(PresetDeleteTest, AnotherPresetByMouseThenTheCurrentByKeyboardThenTheLast) {
    launchWith({"Alpha", "Beta", "Gamma"});
    ASSERT_EQ(currentPreset()->name, "Alpha");
    ASSERT_EQ(rowTitles(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    deleteThroughRow("Beta", {Answer::cancel});
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"})) << "Cancel keeps everything";
    EXPECT_TRUE(fileOf("Beta"));
    EXPECT_EQ(alerts, std::vector<std::string>{"Delete Preset / Are you sure you want to delete Beta?"});

    deleteThroughRow("Beta", {Answer::okByMouse});
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_FALSE(fileOf("Beta"));
    EXPECT_EQ(currentPreset()->name, "Alpha") << "another preset's deletion leaves the current one";

    deleteThroughRow("Alpha", {Answer::okByKeyboard});
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"Gamma"});
    EXPECT_FALSE(fileOf("Alpha"));
    EXPECT_TRUE(pumpUntil(qtMain, [] { return currentPreset()->name == "Gamma"; })) << "the first other preset takes over";

    deleteThroughRow("Gamma", {Answer::okByMouse});
    EXPECT_EQ(rowTitles(), std::vector<std::string>{});
    EXPECT_FALSE(fileOf("Gamma"));
    EXPECT_TRUE(pumpUntil(qtMain, [] { return currentPreset()->name == "Default Preset"; }))
        << "the fallback takes over from the last preset";
    ASSERT_TRUE(pumpUntil(qtMain, [] { return sharedEngineConnection()->presetLoaded.load(); }));
    EXPECT_TRUE(mainMenuWindow()->isVisible());
}

// A file that is gone already is no failure; one that cannot be removed keeps its preset and row
// and is named in an alert; two menus of one preset delete it once.
TEST_F(PresetDeleteTest, AFileGoneOrThatCannotBeRemovedAndTwoMenusOfOnePreset) {
    launchWith({"Alpha", "Beta", "Gamma", "Delta"});

    fs::remove(Launch::presetsFolder() / "Beta.plist");
    deleteThroughRow("Beta", {Answer::okByMouse});
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Alpha", "Gamma", "Delta"}));
    EXPECT_EQ(alerts.size(), 1u) << "no alert beyond the question";

    // A read-only folder: the file stays, so does the preset with its row, and the alert says why.
    const fs::path folder = Launch::presetsFolder();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    {
        ScopedUnprivilegedFiles unprivileged;
        deleteThroughRow("Gamma", {Answer::okByMouse, Answer::okByMouse});  // the question, then the failure
    }
    fs::permissions(folder, fs::perms::owner_all, std::filesystem::perm_options::add);
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Alpha", "Gamma", "Delta"}));
    EXPECT_TRUE(fileOf("Gamma"));
    const auto names = Launch::presetNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Gamma"), 1);
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_NE(alerts[2].find((folder / "Gamma.plist").string()), std::string::npos) << alerts[2];

    // Two menus of Delta: the second acts on a preset that is gone and changes nothing more.
    const auto delta = rowTitled("Delta");
    ASSERT_TRUE(delta);
    const auto second = presetPopupForButton(delta->weak_from_this().lock(), 180);
    deleteThroughRow("Delta", {Answer::okByMouse});
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Alpha", "Gamma"}));
    chooseDeleteAndAnswer({Answer::okByMouse});
    second->popUpMenuPositioningItem(nullptr, {60, 60}, nullptr);
    settle();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(currentPreset()->name, "Alpha");
    EXPECT_EQ(alerts.size(), 5u) << "two alerts, no failure";
}

}  // namespace
