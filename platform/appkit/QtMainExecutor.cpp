#include "platform/appkit/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <utility>

namespace appkit {

namespace {

QEvent::Type blockEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A posted block. Qt keeps posted events in order, so blocks run in the order they were posted.
class BlockEvent final : public QEvent {
public:
    explicit BlockEvent(fnd::Block block) : QEvent(blockEventType()), block(std::move(block)) {}
    fnd::Block block;
};

}  // namespace

// The object the blocks are posted to; it lives on the GUI thread. Blocks still queued when it
// is destroyed are dropped with it.
class QtMainExecutor::Receiver final : public QObject {
public:
    std::atomic<std::size_t> pending{0};
    std::size_t ran = 0;

    bool event(QEvent* e) override {
        if (e->type() != blockEventType()) return QObject::event(e);
        --pending;
        ++ran;
        // Taken out first: the block may run a nested loop that delivers further events.
        const fnd::Block block = std::move(static_cast<BlockEvent*>(e)->block);
        block();
        return true;
    }
};

QtMainExecutor::QtMainExecutor() : receiver_(std::make_unique<Receiver>()) {}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(fnd::Block block) {
    ++receiver_->pending;
    QCoreApplication::postEvent(receiver_.get(), new BlockEvent(std::move(block)));
}

bool QtMainExecutor::isExecutorThread() const { return QThread::currentThread() == receiver_->thread(); }

std::size_t QtMainExecutor::runPending() {
    const std::size_t before = receiver_->ran;
    while (receiver_->pending > 0) {
        const std::size_t ranSoFar = receiver_->ran;
        QCoreApplication::sendPostedEvents(receiver_.get(), blockEventType());
        if (receiver_->ran == ranSoFar) break;  // posted but not yet deliverable here
    }
    return receiver_->ran - before;
}

void installQtMainExecutor() {
    static auto* executor = new std::shared_ptr<QtMainExecutor>(std::make_shared<QtMainExecutor>());
    fnd::setMainExecutor(*executor);
}

ScopedQtTestMainQueue::ScopedQtTestMainQueue()
    : executor_(std::make_shared<QtMainExecutor>()),
      clock_(std::make_shared<fnd::FakeClock>()),
      previousExecutor_(fnd::mainExecutor()),
      previousClock_(fnd::clock()) {
    fnd::setMainExecutor(executor_);
    fnd::setClock(clock_);
}

ScopedQtTestMainQueue::~ScopedQtTestMainQueue() {
    fnd::setMainExecutor(previousExecutor_);
    fnd::setClock(previousClock_);
}

void ScopedQtTestMainQueue::advance(double seconds) {
    clock_->advance(seconds);
    pump();
}

}  // namespace appkit
