// Shared set-up of the shared-widget suites: the theme suites' fresh Library folder, the main
// queue on the Qt event loop with a fake clock, recording neighbours with a main window of two
// tables, the engine connection on an in-process recording peer, and rows that record what the
// title field asks of them.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "model/CustomButton.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtMainExecutor.h"
#include "themes/BlankTextField.h"
#include "themes/ThemeTestSupport.h"

// A row of the main window as the title field meets it: a widget that is a CustomButton, with
// its title field over the whole row.
class FakeRow : public QWidget, public CustomButton {
public:
    enum class Kind { other, slider, delay };

    explicit FakeRow(Kind kind = Kind::other, QSize size = {200, 24}) : kind_(kind) {
        resize(size);
        field = new BlankTextField(rect(), this);
        finishedNamingCallback = [this] { calls.push_back("finished"); };
        cancelNamingCallback = [this] { calls.push_back("cancelled"); };
    }

    BlankTextField* field;
    std::set<std::string> refused;  // names answered with the warning
    std::vector<std::string> calls;
    int presses = 0;         // presses and second presses that reached the row
    int doubleClicks = 0;

    BlankTextField* titleTextField() override { return field; }
    void updateTitle(const std::string& title, BlankTextField* label, bool indent) override {
        calls.push_back("updateTitle " + title + (label == field ? " in field" : "") + (indent ? " indented" : ""));
    }
    void titleEditingBegan() override { calls.push_back("began"); }
    void titleEditingEnded() override { calls.push_back("ended"); }
    std::optional<std::string> textEditCommitted(const std::string& text) override {
        calls.push_back("commit " + text);
        if (refused.count(text)) return std::string("Name Taken!");
        return std::nullopt;
    }
    void setRenamingCancelButtonHidden(bool hidden) override { calls.push_back(hidden ? "hide cancel" : "show cancel"); }
    bool isSliderButton() const override { return kind_ == Kind::slider; }
    bool isDelayButton() const override { return kind_ == Kind::delay; }

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }

private:
    Kind kind_;
};

class ThemeWidgetTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        appkit::installQtEventBridge();
        neighbours.window = true;
        preset = makeCurrent("p1");
    }
    void TearDown() override {
        neighbours.presets->buttons.clear();
        neighbours.effects->buttons.clear();
        main.pump();
        // Windows of popovers that went are deleted later; let that happen inside the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThemeTest::TearDown();
    }

    // A shown, active row listed in the presets table.
    std::shared_ptr<FakeRow> listedRow(FakeRow::Kind kind = FakeRow::Kind::other, const std::string& title = "Old") {
        auto row = std::make_shared<FakeRow>(kind);
        row->field->setStringValue(title);
        row->_title = title;
        row->show();
        neighbours.presets->buttons.push_back(row);
        return row;
    }

    // What a person does: a press and release, then the second press and its release.
    static void doubleClick(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton);
        QTest::mouseDClick(widget, Qt::LeftButton);
        QTest::mouseRelease(widget, Qt::LeftButton);
    }

    // Lets the two delayed focus steps of a started edit run.
    void settle() {
        main.advance(0.01);
        main.advance(0.01);
    }

    // Double-clicks the row's title into edit mode, with the keyboard on it.
    void startByDoubleClick(FakeRow& row) {
        row.field->doubleClickable = true;
        QApplication::setActiveWindow(&row);
        doubleClick(row.field);
        settle();
    }

    static QWidget* keyboard() { return QApplication::focusWidget(); }

    appkit::ScopedQtTestMainQueue main;
    enginetest::RecordingNeighbours neighbours;
    enginetest::FakeEngineLink link{{}, 5.0, true};
    std::shared_ptr<PresetStruct> preset;
};
