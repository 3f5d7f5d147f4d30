/*
 * Scrolls one document by moving it up under the clip. The scroller, the wheel and the keys all
 * end in tile(), which places the document, sets up the scroller and tells a table its part in
 * sight; resizes of the clip or the document lead there too. wanted_ holds the remembered offset
 * and scrollOffset() clamps it again at each reading, so a document that shrinks and grows back
 * regains its place.
 */
#include "platform/appkit/ScrollView.h"

#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/appkit/Events.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/TableView.h"

namespace appkit {

namespace {

// One notch of a mouse wheel, as Qt counts it.
constexpr double kNotch = 120;
// Three lines a notch, as desktop lists scroll.
constexpr double kLinesPerNotch = 3;

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame), scroller_(new QScrollBar(Qt::Vertical, this)) {
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->hide();
    connect(scroller_, &QScrollBar::valueChanged, this, [this](int value) {
        // tile() sets the scroller itself; taking that value as the user's would overwrite wanted_
        // with an offset cut to a document that shrank for a moment.
        if (tiling_) return;
        wanted_ = value;
        tile();
    });
}

ScrollView::~ScrollView() {
    if (document_) document_->removeEventFilter(this);
}

void ScrollView::setDocumentView(QWidget* view) {
    if (document_) document_->removeEventFilter(this);
    document_ = view;
    if (view == nullptr) return;
    addSharedSubview(view);
    view->installEventFilter(this);
    tile();
}

double ScrollView::maximumOffset() const {
    if (!document_) return 0;
    return std::max(0.0, frameOf(*document_).height - frame().height);
}

double ScrollView::scrollOffset() const { return std::clamp(wanted_, 0.0, maximumOffset()); }

void ScrollView::scrollToOffset(double offset) {
    wanted_ = std::clamp(offset, 0.0, maximumOffset());
    tile();
}

bool ScrollView::scrollByKey(std::uint16_t keyCode) {
    if (maximumOffset() <= 0) return false;
    // A page keeps one line of the old view: a clip 400 points high with 20 a line moves 380. A
    // clip under two lines high moves one line.
    const double page = std::max(lineScroll_, frame().height - lineScroll_);
    const double now = scrollOffset();
    switch (keyCode) {
        case KeyCode::upArrow: scrollToOffset(now - lineScroll_); return true;
        case KeyCode::downArrow: scrollToOffset(now + lineScroll_); return true;
        case KeyCode::pageUp: scrollToOffset(now - page); return true;
        case KeyCode::pageDown: scrollToOffset(now + page); return true;
        case KeyCode::home: scrollToOffset(0); return true;
        case KeyCode::end: scrollToOffset(maximumOffset()); return true;
        default: return false;
    }
}

void ScrollView::setFrameSize(const Size& size) {
    View::setFrameSize(size);
    tile();
}

void ScrollView::wheelEvent(QWheelEvent* event) {
    if (maximumOffset() <= 0) {
        // Left to the parent widget, so an outer view can scroll instead.
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    // A device that reports pixels is followed exactly; otherwise one notch of 120 gives 1 × 3 ×
    // 20 = 60 points at the default line. A positive delta scrolls towards the top, hence the
    // subtraction below.
    const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / kNotch * kLinesPerNotch * lineScroll_;
    scrollToOffset(scrollOffset() - delta);
    event->accept();
}

bool ScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == document_ && event->type() == QEvent::Resize && !tiling_) tile();
    return View::eventFilter(watched, event);
}

void ScrollView::tile() {
    if (tiling_) return;
    // Set before the scroller is touched, since setRange can cut its value and signal valueChanged
    // at once.
    tiling_ = true;
    const double maximum = maximumOffset();
    const double offset = scrollOffset();
    if (document_) {
        const Rect doc = frameOf(*document_);
        setFrameOriginOf(*document_, {doc.x, -std::round(offset)});
    }
    const int height = static_cast<int>(std::lround(frame().height));
    // Rounded up, so that a fraction of a point still gives a range: 0.4 becomes 1.
    scroller_->setRange(0, static_cast<int>(std::ceil(maximum)));
    scroller_->setPageStep(std::max(1, height));
    scroller_->setSingleStep(std::max(1, static_cast<int>(std::lround(lineScroll_))));
    scroller_->setValue(static_cast<int>(std::lround(offset)));
    scroller_->setGeometry(static_cast<int>(std::lround(frame().width)) - kScrollerWidth, 0, kScrollerWidth, height);
    scroller_->setVisible(maximum > 0);
    scroller_->raise();
    // A table that makes only the rows in sight learns which part shows: no taller than the
    // tallest screen, since its window never is. A scroll view laid out at the whole table's
    // height before its window is fitted to the screen so asks for no row a window cannot show.
    if (auto* table = dynamic_cast<TableView*>(document_.data())) {
        const auto all = screens();
        double shown = frame().height;
        if (!all.empty()) {
            double tallest = 0;
            for (const Screen& screen : all) tallest = std::max(tallest, screen.frame.height);
            // A clip laid out 5000 points high with a tallest screen of 900 reports 900 in sight.
            shown = std::min(shown, tallest);
        }
        table->setPartInSight(std::round(offset), shown);
    }
    tiling_ = false;
}

}  // namespace appkit
