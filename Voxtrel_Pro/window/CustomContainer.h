// A container of the main window: a rounded, titled panel holding one chain table inside a
// second rounded panel, under a header line with a title, an empty subtitle button (the anchor
// of the header's buttons) and an action button at its right end. The effects and presets
// containers derive from it. The container owns what it holds; its table is shared with the
// lists of tables, so the inner panel only shows it. Main queue only.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Events.h"
#include "platform/appkit/TextField.h"
#include "themes/RoundedView.h"
#include "window/ContainerType.h"
#include "window/QtCustomTableView.h"

class BlankButton;
class CustomButton;
namespace appkit {
class ScrollView;
}

class CustomContainer : public RoundedView {
public:
    // Builds the header line, the inner panel and the table, then lays them out.
    explicit CustomContainer(const appkit::Rect& frame);

    BlankButton* actionButton = nullptr;  // sends perfomAction: to the container
    RoundedView* insideView = nullptr;
    appkit::TextField* headerTextField = nullptr;
    BlankButton* subTitle = nullptr;  // its title is subTitleText
    double menuFontSize = 12;         // the title's font size
    std::string headerTitle;
    std::string subTitleText;  // nothing changes it: the subtitle stays an empty button
    std::optional<ContainerType> _containerType;
    bool needsReload = true;      // the main window reloads its table of containers while set
    bool mouseIsDragging = false;  // written by the stage buttons
    std::shared_ptr<QtCustomTableView> tableView;
    // Shows the table inside the inner panel; it scrolls when the table is taller than its limit.
    appkit::ScrollView* tableScrollView = nullptr;
    // The most of the table's height the container shows (the window sets it so that it fits
    // the screen); none: all of it.
    std::optional<double> tableHeightLimit;

    // The part of the table's height the container shows.
    double shownTableHeight() const;

    // Lays out, then takes the size of the content.
    virtual void fitToContent();
    // Builds the view tree, then lays out; the constructor runs it.
    virtual void setupSubviews();
    // The table's rows, each a button or an empty entry.
    virtual std::vector<std::shared_ptr<CustomButton>> buttons() const;
    // Places and sizes everything. One pass settles the layout at an unchanged interface width;
    // after a change of width the second pass does (the subtitle follows the action button as
    // the pass before placed it). The constructor's pass is this base's; the main window lays
    // every container out again before it is shown.
    virtual void layoutContents();
    // Takes the size, then gives the action button the freshly tinted plus glyphs.
    void setFrameSize(const appkit::Size& size) override;
    // The action button's action; each concrete container has its own.
    virtual void perfomAction(BlankButton* sender);

protected:
    // Notes the container (effects or presets) and the screen location the press began at.
    void mouseDown(const appkit::Event& event) override;
    // Forgets the pressed container and hands the release to the floating drag window.
    void mouseUp(const appkit::Event& event) override;
};

// What a press and a release in a container reach beyond it. The main window hands this down
// when it makes its containers and takes it back when it goes; until then a press on a typed
// container notes that container itself and a release goes no further.
struct ContainerPressHandOver {
    // The containers the window shows: a press on a container of their kind notes them.
    QPointer<CustomContainer> effects;
    QPointer<CustomContainer> presets;
    // Hands a release on to the window's floating drag window, when it has one.
    std::function<void(const appkit::Event&)> forwardMouseUp;
};
ContainerPressHandOver& containerPressHandOver();

// The container in which the last container press began; none at start.
QPointer<CustomContainer>& pressedContainer();
// Where on the screen that press was; (0, 0) at start.
appkit::Point& containerMouseDownPoint();
