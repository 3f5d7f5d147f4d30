/*
 * Draws a spinner of fading spokes and turns it with a chain of one-shot delayed calls on the main
 * queue. Each step advances the phase, requests a repaint and queues the next, until a stop
 * changes the run serial. The phase survives a stop, so a restart continues from the same spoke.
 */
#include "platform/appkit/ProgressIndicator.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Dispatch.h"

namespace appkit {

namespace {

constexpr int kSpokes = 12;
constexpr double kStepSeconds = 1.0 / kSpokes;

}  // namespace

ProgressIndicator::ProgressIndicator(const Rect& frame) : View(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ProgressIndicator::~ProgressIndicator() { ++*run_; }

void ProgressIndicator::setDisplayedWhenStopped(bool displayed) {
    displayedWhenStopped_ = displayed;
    update();
}

void ProgressIndicator::startAnimation() {
    if (animating_) return;
    animating_ = true;
    ++*run_;
    scheduleStep();
    update();
}

void ProgressIndicator::stopAnimation() {
    if (!animating_) return;
    animating_ = false;
    ++*run_;
    update();
}

void ProgressIndicator::scheduleStep() {
    QPointer<ProgressIndicator> self(this);
    const unsigned run = *run_;
    fnd::DispatchQueue::main().asyncAfter(kStepSeconds, [self, run] {
        // After a quick stop and restart, the old step finds another serial; otherwise two chains
        // would run and double the speed.
        if (!self || *self->run_ != run || !self->animating_) return;
        self->phase_ = (self->phase_ + 1) % kSpokes;
        self->update();
        self->scheduleStep();
    });
}

void ProgressIndicator::paintEvent(QPaintEvent*) {
    if (!animating_ && !displayedWhenStopped_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double outer = side / 2.0;
    const double inner = outer * 0.45;
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(std::max(1.0, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spoke at the phase is opaque; those behind it fade.
        const int age = (phase_ - spoke + kSpokes) % kSpokes;
        QColor colour = pen.color();
        // At phase 2, spoke 1 has age 1 and alpha 0.92; spoke 3 has age 11, whose 0.08 is raised
        // to 0.15. Stopped, all spokes are equally faint.
        colour.setAlphaF(animating_ ? std::max(0.15, 1.0 - age / static_cast<double>(kSpokes)) : 0.3);
        pen.setColor(colour);
        painter.setPen(pen);
        const double angle = 2 * std::numbers::pi * spoke / kSpokes;
        // With y growing downward, spoke 0 points up and spoke 3 right, so rising phases turn
        // clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

}  // namespace appkit
