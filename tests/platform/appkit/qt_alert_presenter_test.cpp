#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/appkit/QtAlertPresenter.h"
#include "platform/foundation/Paths.h"

using namespace appkit;

TEST(QtAlertPresenter, BuildsTheAlertWithItsButtonsInOrder) {
    const Alert alert{"Delete <b>all</b>?", "Every preset goes.", AlertStyle::Critical, {"Cancel", "Delete"}, "AppIcon"};
    std::vector<QPushButton*> buttons;
    auto box = QtAlertPresenter::makeMessageBox(alert, buttons);
    EXPECT_EQ(box->text().toStdString(), "Delete <b>all</b>?");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText().toStdString(), "Every preset goes.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);  // no "AppIcon" image next to this test
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text().toStdString(), "Cancel");
    EXPECT_EQ(buttons[1]->text().toStdString(), "Delete");
    EXPECT_EQ(box->defaultButton(), buttons[0]);
    EXPECT_EQ(box->escapeButton(), buttons[0]);
    box->show();
    EXPECT_LT(buttons[0]->mapTo(box.get(), QPoint()).x(), buttons[1]->mapTo(box.get(), QPoint()).x());

    // An absent informative text leaves no informative line at all.
    auto plain = QtAlertPresenter::makeMessageBox({"Only this", std::nullopt, AlertStyle::Critical, {"OK"}, ""}, buttons);
    EXPECT_EQ(plain->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")), nullptr);
    ASSERT_EQ(buttons.size(), 1u);
}

// A box is as wide as its text wants, within bounds: a short message gets a minimum width, a
// sentence of informative text reads on one line, a long one wraps at the bound.
TEST(QtAlertPresenter, TheBoxIsSizedToItsText) {
    std::vector<QPushButton*> buttons;
    const auto shown = [&](const Alert& alert) {
        auto box = QtAlertPresenter::makeMessageBox(alert, buttons);
        box->show();
        return box;
    };
    auto shortOne = shown({"Sure?", std::nullopt, AlertStyle::Critical, {"OK"}, ""});
    EXPECT_GE(shortOne->width(), 320);

    const std::string sentence = "Please confirm you wish to uninstall.";
    auto sentenceBox = shown({"Uninstall Voxtrel", sentence, AlertStyle::Critical, {"Cancel", "OK"}, ""});
    const auto* informative = sentenceBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_GE(informative->width(), informative->fontMetrics().horizontalAdvance(QString::fromStdString(sentence)))
        << "the sentence wraps";

    std::string paragraph;
    for (int i = 0; i < 60; ++i) paragraph += "many words ";
    auto longOne = shown({"Error", paragraph, AlertStyle::Critical, {"OK"}, ""});
    EXPECT_LE(longOne->width(), 900);
}

TEST(QtAlertPresenter, ShowsTheApplicationIconOfTheBundle) {
    const auto previous = fnd::Bundle::main().bundlePath();
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    std::vector<QPushButton*> buttons;
    auto box = QtAlertPresenter::makeMessageBox({"Sure?", std::nullopt, AlertStyle::Critical, {"OK"}, "AppIcon"}, buttons);
    fnd::Bundle::setMainBundlePath(previous);
    EXPECT_EQ(box->iconPixmap().size(), QSize(64, 64));
    // The icon's own blue, not a standard critical icon.
    const QColor centre = box->iconPixmap().toImage().pixelColor(26, 20);
    EXPECT_GT(centre.blue(), centre.red());
}

TEST(QtAlertPresenter, RunModalAnswersWithTheClickedButton) {
    QtAlertPresenter presenter;
    for (int clicked : {0, 1}) {
        QTimer::singleShot(0, [clicked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (auto* b : box->findChildren<QPushButton*>()) {
                if (b->text() == (clicked == 0 ? "Cancel" : "OK")) b->click();
            }
        });
        EXPECT_EQ(presenter.runModal({"Sure?", std::nullopt, AlertStyle::Critical, {"Cancel", "OK"}, ""}),
                  kAlertFirstButtonReturn + clicked);
    }
}

// Escape and the window's close button answer with the escape button (the first); a box ended
// from outside without any button (the run's end quits its event loop) is no answer at all.
TEST(QtAlertPresenter, ABoxEndedWithoutAButtonIsNoAnswer) {
    QtAlertPresenter presenter;
    const std::pair<const char*, void (*)(QMessageBox*)> endings[] = {
        {"close", [](QMessageBox* box) { box->close(); }},
        {"ended from outside", [](QMessageBox* box) { box->done(0); }},
    };
    for (const auto& [what, end] : endings) {
        QTimer::singleShot(0, [end] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            end(box);
        });
        const auto answer = presenter.runModal({"Sure?", std::nullopt, AlertStyle::Critical, {"Cancel", "OK"}, ""});
        EXPECT_EQ(answer, std::string(what) == "close" ? kAlertFirstButtonReturn : kModalResponseAbort) << what;
    }
}
