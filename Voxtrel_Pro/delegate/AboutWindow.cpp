#include "delegate/AboutWindow.h"

#include <QCloseEvent>
#include <QPalette>

#include <cmath>
#include <string>

#include "buttons/BlankButton.h"
#include "devices/VXDriverManager.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Localized.h"
#include "shell/Utilities.h"
#include "themes/BlankTextField.h"
#include "themes/Globals.h"

namespace {

constexpr double kContentWidth = 480;
constexpr double kContentHeight = 530;
// The first label's lower edge sits this far below the top, plus half its height.
constexpr double kFirstLabelDrop = 100;

constexpr double kNameSize = 30;
constexpr double kVersionSize = 10;
constexpr double kHeadingSize = 12;
constexpr double kTextSize = 9;

enum class CreditKind { heading, text, name };

struct CreditLine {
    CreditKind kind;
    const char* text;
};

// What the program is made of and the libraries it runs on, with their licences.
constexpr CreditLine kCredits[] = {
    {CreditKind::heading, "Made of"},
    {CreditKind::text, "An application in the menu bar, a plug-in of the audio server"},
    {CreditKind::text, "and an engine that runs every sound through your effect chains."},
    {CreditKind::heading, "Built with"},
    {CreditKind::name, "Qt 6"},
    {CreditKind::text, "GNU LGPL 3: windows, drawing and the event loop"},
    {CreditKind::name, "libplist"},
    {CreditKind::text, "GNU LGPL 2.1: property lists"},
    {CreditKind::name, "OpenSSL 3"},
    {CreditKind::text, "Apache License 2.0: checksums"},
    {CreditKind::name, "alsa-lib"},
    {CreditKind::text, "GNU LGPL 2.1: MIDI over the ALSA sequencer"},
    {CreditKind::name, "libxcb and xcb-util-keysyms"},
    {CreditKind::text, "MIT licence: global key shortcuts"},
    {CreditKind::heading, "Thanks"},
    {CreditKind::text, "To everyone who writes and looks after free software."},
};

}  // namespace

AboutWindow::AboutWindow()
    : appkit::Window(appkit::Rect{0, 0, kContentWidth, kContentHeight}, kStyleMaskTitled | kStyleMaskClosable),
      escapeButton_(new BlankButton(appkit::Rect{0, 0, 0, 0})) {
    setWindowTitle(QString::fromStdString(fnd::localized("About", "About Window Title")));
    setFixedSize(static_cast<int>(kContentWidth), static_cast<int>(kContentHeight));

    escapeButton_->setKeyEquivalent("\x1b");
    escapeButton_->setTargetAction(this, &AboutWindow::closeAbout);
    contentView()->addSubview(escapeButton_);

    addLabel(applicationName(), kNameSize);
    addLabel(fnd::localized("Version", "About Window Voxtrel Version Prefix") + bundleVersion().first, kVersionSize);
    addLabel(fnd::localized("Driver v", "About Window Driver Version Title") + KextManager::shared().readDriverVersion(),
             kVersionSize);
    for (const auto& line : kCredits) {
        addLabel(line.text, line.kind == CreditKind::heading ? kHeadingSize : kTextSize, line.kind == CreditKind::name);
    }
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::addLabel(const std::string& text, double size, bool bold) {
    auto attributed = makeAttributedString(text, appkit::colorFromQt(palette().color(QPalette::WindowText)),
                                           centredParagraphStyle(), size);
    if (bold) attributed.font = appkit::Font::boldSystemFont(size);
    auto* label = new BlankTextField;
    label->setAttributedStringValue(std::move(attributed));
    label->sizeToFit();
    contentView()->addSubview(label);

    const appkit::Rect content = contentView()->frame();
    const appkit::Rect own = appkit::frameOf(*label);
    const double x = appkit::rounded(content.width / 2) - appkit::rounded(own.width / 2);
    const double y = labels_.empty()
                         ? appkit::rounded(content.height - kFirstLabelDrop) + appkit::rounded(own.height / 2)
                         : appkit::rounded(appkit::minY(appkit::frameOf(*labels_.back()))) - appkit::rounded(own.height);
    appkit::setFrameOriginOf(*label, {x, y});
    labels_.push_back(label);
}

void AboutWindow::closeAbout(appkit::Button*) { orderOut(); }

void AboutWindow::orderOut() { hide(); }

void AboutWindow::closeEvent(QCloseEvent* event) {
    // Hidden, not closed: closing would count as the application's last window going.
    event->ignore();
    closeAbout();
}
