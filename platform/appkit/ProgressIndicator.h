// The platform's progress indicator, in the only form the application uses: the small
// indeterminate spinner. It turns while animated (its steps timed on the dispatch clock, so tests
// advance a fake clock) and, unless told otherwise, is not drawn while stopped. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/View.h"

namespace appkit {

class ProgressIndicator : public View {
public:
    // The platform's sizes and styles, by their raw values.
    static constexpr int kControlSizeSmall = 1;
    static constexpr int kControlSizeMini = 2;
    static constexpr int kStyleBar = 0;
    static constexpr int kStyleSpinning = 1;

    explicit ProgressIndicator(const Rect& frame = {});
    ~ProgressIndicator() override;

    int controlSize = kControlSizeSmall;
    int style = kStyleSpinning;
    bool isBezeled = true;
    bool usesThreadedAnimation = true;  // kept for the callers; the steps always run on the main queue
    // When false the indicator draws nothing while stopped.
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }
    // The spoke drawn brightest; it moves one step per twelfth of a second while animating.
    int phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleStep();

    bool displayedWhenStopped_ = true;
    bool animating_ = false;
    int phase_ = 0;
    // Each run of the animation has its own serial, so a step of a stopped run does nothing.
    std::shared_ptr<unsigned> run_ = std::make_shared<unsigned>(0);
};

}  // namespace appkit
