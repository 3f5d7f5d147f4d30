// The platform's scroll view, as the main window's tables use it: a clip view showing a part of
// one taller document view (a table), with a vertical scroller at its right edge that shows only
// while the document is taller than the clip. The wheel, the scroller and scrollByKey move the
// document; the position is kept as the user left it and shown as far as the document allows,
// so a document that shrinks for a moment (a reload) comes back where it was. A table as the
// document is told which part of it shows, no taller than the tallest screen. The document is
// shown, not owned (a shared subview). y runs down from the top. Main thread only.
#pragma once

#include <cstdint>

#include "platform/appkit/View.h"

class QScrollBar;

namespace appkit {

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    bool isFlipped() const override { return true; }

    // Shows the view as the document, its top at the clip's top.
    void setDocumentView(QWidget* view);
    QWidget* documentView() const { return document_; }

    // How far the document's top lies above the clip's top, as shown.
    double scrollOffset() const;
    // The most the document can move: its height less the clip's, 0 when it fits.
    double maximumOffset() const;
    // Moves the document so; the offset is remembered and shown within 0...maximumOffset.
    void scrollToOffset(double offset);
    // One step of the wheel or an arrow key, in points.
    void setLineScroll(double points) { lineScroll_ = points; }
    // Up and down arrows, page up and down, home and end (virtual key codes); false for other
    // keys and while the document fits.
    bool scrollByKey(std::uint16_t keyCode);

    QScrollBar* verticalScroller() const { return scroller_; }
    // The scroller's width; it lies over the document's right end.
    static constexpr int kScrollerWidth = 8;

    void setFrameSize(const Size& size) override;

protected:
    void wheelEvent(QWheelEvent* event) override;
    // The document's own resizes (a reload) bring the scroller up to date.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the document at the offset and the scroller at the right edge, with its range.
    void tile();

    QPointer<QWidget> document_;
    QScrollBar* scroller_;
    double wanted_ = 0;  // the offset the user left, whatever the document allows now
    double lineScroll_ = 20;
    bool tiling_ = false;
};

}  // namespace appkit
