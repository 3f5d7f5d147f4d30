#include "window/CustomContainer.h"

#include <QScrollBar>
#include <algorithm>

#include "buttons/BlankButton.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/appkit/ScrollView.h"
#include "shell/Utilities.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"

namespace {

using appkit::rounded;

appkit::Color themeColour(const char* key) { return appkit::colorFromQt(colourForKey(key)); }

// A thin, rounded scroller in the colours of the containers' subtitles, on a clear track.
void styleScroller(QScrollBar& scroller) {
    const QString normal = colourForKey("Main Container(s) Subtitle Font Colour: Normal").name(QColor::HexArgb);
    const QString hover = colourForKey("Main Container(s) Subtitle Font Colour: Hover").name(QColor::HexArgb);
    const QString sheet = QStringLiteral(
                              "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
                              "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: 24px; }"
                              "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %4; }"
                              "QScrollBar::add-line, QScrollBar::sub-line { height: 0; border: none; background: none; }"
                              "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                              .arg(appkit::ScrollView::kScrollerWidth)
                              .arg(normal)
                              .arg(appkit::ScrollView::kScrollerWidth / 2)
                              .arg(hover);
    if (scroller.styleSheet() != sheet) scroller.setStyleSheet(sheet);
}

}  // namespace

CustomContainer::CustomContainer(const appkit::Rect& frame)
    : RoundedView(frame),
      actionButton(new BlankButton),
      insideView(new RoundedView(appkit::Rect{})),
      headerTextField(new appkit::TextField),
      subTitle(new BlankButton),
      tableView(std::make_shared<QtCustomTableView>(appkit::Rect{})),
      tableScrollView(new appkit::ScrollView) {
    setupSubviews();
}

void CustomContainer::setupSubviews() {
    appkit::setAccessibilityRole(*this, QAccessible::Grouping);
    addSubview(insideView);
    // The stand-in text field is already a plain label: no bezel, border, editing, selection
    // or background.
    addSubview(headerTextField);
    subTitle->setAttributedTitle({});
    addSubview(subTitle);
    actionButton->setImageScaling(appkit::ImageScaling::axesIndependently);
    actionButton->setButtonType(appkit::ButtonType::momentaryChange);
    actionButton->setTargetAction(this, &CustomContainer::perfomAction);
    addSubview(actionButton);
    // The scroll view is no element of its own for assistive software: the table and the
    // scroller are the container's.
    appkit::setAccessibilityHidden(*tableScrollView);
    insideView->addSubview(tableScrollView);
    tableScrollView->setDocumentView(tableView.get());
    tableView->reloadData();
    layoutContents();
}

std::vector<std::shared_ptr<CustomButton>> CustomContainer::buttons() const { return tableView->containerButtons; }

double CustomContainer::shownTableHeight() const {
    const double whole = tableView->intrinsicContentSize().height;
    return tableHeightLimit ? std::min(whole, *tableHeightLimit) : whole;
}

void CustomContainer::fitToContent() {
    layoutContents();
    const double W = elementSize(ElementSize::fullWidth);
    setFrameSize({elementSize(ElementSize::containerWidth),
                  elementSize(ElementSize::buttonHeight) + insideView->frame().height + rounded(W / 100)});
}

void CustomContainer::layoutContents() {
    const double W = elementSize(ElementSize::fullWidth);
    const double E5 = elementSize(ElementSize::buttonHeight);

    tableView->reloadData();
    menuFontSize = elementSize(ElementSize::fontSize);

    headerTextField->setAttributedStringValue(
        makeAttributedString(headerTitle, themeColour("Main Container(s) Title Font Colour"), nullptr, menuFontSize));
    headerTextField->sizeToFit();

    subTitle->setAttributedTitle(makeAttributedString(
        subTitleText, themeColour("Main Container(s) Subtitle Font Colour: Normal"), nullptr, rounded(menuFontSize * 0.8)));
    subTitle->sizeToFit();

    // The inner panel, from the container's width before it is set below.
    const double width = frame().width;
    const double innerWidth = rounded(width - rounded(W / 100));
    const double innerHeight = shownTableHeight() + rounded(W / 70);
    insideView->setFrameSize({innerWidth, innerHeight});
    insideView->setFrameOrigin({rounded((width - innerWidth) * 0.5), rounded(W / 200)});
    insideView->setBgColour(colourForKey("Main Container(s) Inside: Colour"));
    insideView->setNeedsDisplay();

    setFrameSize({elementSize(ElementSize::containerWidth), E5 + innerHeight + rounded(W / 100)});

    // The table is as wide as the inner panel; the panel's right edge clips it, and so does the
    // scroll view, which ends there too. Its height is that of its rows: sized once, as the rows
    // are laid out again with every size the table takes.
    tableView->setFrameSize({insideView->frame().width, tableView->intrinsicContentSize().height});
    tableScrollView->setFrame({rounded(W / 70), rounded(W / 50), insideView->frame().width - rounded(W / 70), shownTableHeight()});
    tableScrollView->setLineScroll(E5 + elementSize(ElementSize::smallGap));
    QScrollBar& scroller = *tableScrollView->verticalScroller();
    styleScroller(scroller);
    scroller.setAccessibleName(tableView->accessibleName() + QStringLiteral(" Scroll Bar"));

    // The title sits in the middle of the band above the inner panel, two points up.
    const double H = frame().height;
    const double M = appkit::maxY(insideView->frame());
    const double t = H - rounded((H - M) * 0.5) + 2;
    headerTextField->setFrameOrigin({rounded(W / 40), rounded(t - rounded(headerTextField->frame().height * 0.5))});

    const double side = rounded(E5 * 0.55);
    actionButton->setFrameSize({side, side});

    // The subtitle ends one padding before the action button as the previous pass placed it.
    subTitle->sizeToFit();
    const appkit::Rect sub = subTitle->frame();
    subTitle->setFrameOrigin({rounded(actionButton->frame().x - elementSize(ElementSize::padding) - sub.width),
                              rounded(H - rounded(E5 * 0.5) - rounded(sub.height * 0.5))});

    // A long title ends where the subtitle begins.
    headerTextField->setFrameSize({subTitle->frame().x, headerTextField->frame().height});

    const appkit::Rect action = actionButton->frame();
    actionButton->setFrameOrigin({rounded(frame().width - rounded(action.width * 1.5)), rounded(H - E5 / 1.95 - action.height * 0.5)});

    insideView->setCornerRadius(elementSize(ElementSize::cornerRadius));
    setCornerRadius(elementSize(ElementSize::cornerRadius));
}

void CustomContainer::setFrameSize(const appkit::Size& size) {
    RoundedView::setFrameSize(size);
    auto& glyphs = colouredButtons();
    glyphs.plusDisabled.refreshTint();
    glyphs.plusEnabled.refreshTint();
    actionButton->setImage(glyphs.plusDisabled.lastImage);
    actionButton->setAlternateImage(glyphs.plusEnabled.lastImage);
}

void CustomContainer::perfomAction(BlankButton*) {}

void CustomContainer::mouseDown(const appkit::Event&) {
    // The main window's own container of the kind; the container itself while no window has
    // handed its containers down.
    const ContainerPressHandOver& handed = containerPressHandOver();
    if (_containerType == ContainerType::effects) {
        pressedContainer() = handed.effects ? handed.effects.data() : this;
    } else if (_containerType == ContainerType::presets) {
        pressedContainer() = handed.presets ? handed.presets.data() : this;
    }
    containerMouseDownPoint() = appkit::mouseLocation();
}

void CustomContainer::mouseUp(const appkit::Event& event) {
    pressedContainer() = nullptr;
    if (const auto& forward = containerPressHandOver().forwardMouseUp) forward(event);
    RoundedView::mouseUp(event);
}

ContainerPressHandOver& containerPressHandOver() {
    static auto* handOver = new ContainerPressHandOver;
    return *handOver;
}

QPointer<CustomContainer>& pressedContainer() {
    static auto* container = new QPointer<CustomContainer>;
    return *container;
}

appkit::Point& containerMouseDownPoint() {
    static auto* point = new appkit::Point;
    return *point;
}
