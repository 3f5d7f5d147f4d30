/*
 * Checks the name prompt first as a built dialog whose label, modality and flags are read without
 * showing it, then as a sheet driven to an answer. The sheet is found as a child of its window,
 * given text and closed, and the callback must have run by the time accept() or reject() returns,
 * since no event loop turns in between.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/appkit/QtNamePromptPresenter.h"

using namespace appkit;

TEST(QtNamePromptPresenter, TheDialogNamesTheFolderAndIsModalToItsWindowOnly) {
    QWidget window;
    QInputDialog* dialog = QtNamePromptPresenter::makeDialog({"/home/ann/<b>Themes</b>", false}, &window);  // the window's
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->inputMode(), QInputDialog::TextInput);
    EXPECT_TRUE(dialog->labelText().contains("/home/ann/<b>Themes</b>"));
    EXPECT_TRUE(dialog->labelText().endsWith("Save As:"));
    // The path holds markup on purpose: labelText() returns it unchanged either way, so only the
    // plain text format proves that the tags show as characters instead of turning the name bold.
    EXPECT_EQ(dialog->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->okButtonText(), "Save");
    EXPECT_TRUE(dialog->textValue().isEmpty());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QtNamePromptPresenter presenter;
    EXPECT_GE(presenter.panelWidth({"/themes", false}), 420);

    // On a floating window, hidden or not, the prompt floats too.
    QWidget floating(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    QInputDialog* onFloating = QtNamePromptPresenter::makeDialog({"/themes", false}, &floating);
    EXPECT_TRUE(onFloating->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(QtNamePromptPresenter, TheSheetAnswersWithTheTypedNameOrCancels) {
    QtNamePromptPresenter presenter;
    QWidget window;
    window.show();
    for (const bool accept : {true, false}) {
        // Fresh for each pass, so an answer left from the accepted pass can't satisfy the
        // cancelled one.
        std::optional<std::pair<ModalResponse, std::string>> ended;
        presenter.beginSheetModal({"/themes", false}, &window, [&](ModalResponse response, const std::string& name) {
            ended.emplace(response, name);
        });
        auto* dialog = window.findChild<QInputDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(ended);  // the call returned with the sheet still open
        dialog->setTextValue("Night Sky");
        if (accept) {
            dialog->accept();
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(ended);
        // The name was typed before the rejection too, yet a cancelled prompt must answer with an
        // empty string.
        EXPECT_EQ(*ended, accept ? std::make_pair(kModalResponseOK, std::string("Night Sky"))
                                 : std::make_pair(kModalResponseCancel, std::string()));
        delete dialog;  // closed dialogs delete themselves on the event loop; the next one is new
    }
}
