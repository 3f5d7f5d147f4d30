#include "themes/BlankTextField.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

#include "engine/EngineIPC.h"
#include "model/ButtonTypes.h"
#include "model/CustomButton.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "model/UnitAbbreviations.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/foundation/Dispatch.h"
#include "shell/vxModelController.h"
#include "themes/ElementSizes.h"

namespace {

// Text is drawn this far in from either side, as a label's cell pads it; sizeToFit counts it.
constexpr int kTextInset = 2;
// The field takes the keyboard focus this long after editing starts, and keeps commits off
// for as long again.
constexpr double kFocusDelay = 0.01;
// A refused name stays on show this long before the old one comes back.
constexpr double kRefusalDelay = 1.3;

std::string removingAll(std::string text, std::string_view what) {
    if (what.empty()) return text;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
    return text;
}

// r(x): half away from zero.
int roundedToInt(double x) { return static_cast<int>(std::lround(x)); }

}  // namespace

// The frameless line edit of edit mode: Return and Tab commit, Escape cancels, and losing the
// focus to something else in the application commits. Losing it because the window was left
// or a menu opened does not, as a field editor stays put then.
class BlankTextField::Editor final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> commit;
    std::function<void()> cancel;

protected:
    bool event(QEvent* e) override {
        // Tab is taken before keyPressEvent to move the focus; here it ends editing instead.
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                if (commit) commit();
                return true;
            }
        }
        return QLineEdit::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (commit) commit();
            return;
        case Qt::Key_Escape:
            if (cancel) cancel();
            return;
        default: QLineEdit::keyPressEvent(e);
        }
    }

    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
        if (commit) commit();
    }
};

BlankTextField::BlankTextField(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
    appkit::setAccessibilityRole(*this, QAccessible::StaticText);
}

BlankTextField::~BlankTextField() {
    // The editor may still have the focus; what it reports while it goes must not reach a
    // field that is half gone.
    if (editor_ == nullptr) return;
    editor_->commit = nullptr;
    editor_->cancel = nullptr;
}

// The field draws its own text; the line edit is made when it is first edited, so thousands of
// rows that are never renamed make none.
BlankTextField::Editor& BlankTextField::editor() {
    if (editor_ != nullptr) return *editor_;
    editor_ = new Editor(this);
    editor_->setFrame(false);
    editor_->hide();
    editor_->setGeometry(rect());
    editor_->setText(QString::fromStdString(value_.string));
    if (placeholder_) editor_->setPlaceholderText(QString::fromStdString(placeholder_->string));
    editor_->commit = [this] { finishEditing(); };
    editor_->cancel = [this] { cancelOperation(); };
    QObject::connect(editor_, &QLineEdit::textChanged, editor_, [this](const QString& text) { value_.string = text.toStdString(); });
    styleEditor();
    return *editor_;
}

std::string BlankTextField::stringValue() const { return value_.string; }

void BlankTextField::setStringValue(const std::string& text) {
    value_.string = text;
    if (editor_ != nullptr) {
        const QSignalBlocker blocker(editor_);
        editor_->setText(QString::fromStdString(text));
    }
    showAccessibleName();
    update();
}

void BlankTextField::setAttributedStringValue(appkit::AttributedString text) {
    value_ = std::move(text);
    if (editor_ != nullptr) {
        const QSignalBlocker blocker(editor_);
        editor_->setText(QString::fromStdString(value_.string));
        styleEditor();
    }
    showAccessibleName();
    update();
}

void BlankTextField::showAccessibleName() {
    const QString name = QString::fromStdString(value_.string);
    if (accessibleName() != name) setAccessibleName(name);
}

void BlankTextField::setPlaceholderAttributedString(std::optional<appkit::AttributedString> placeholder) {
    placeholder_ = std::move(placeholder);
    if (editor_ != nullptr) editor_->setPlaceholderText(placeholder_ ? QString::fromStdString(placeholder_->string) : QString());
    update();
}

QSize BlankTextField::sizeHint() const {
    const auto& shown = value_.string.empty() && placeholder_ ? *placeholder_ : value_;
    return fitted_(shown, font()) + QSize(2 * kTextInset, 0);
}

void BlankTextField::sizeToFit() { resize(sizeHint()); }

CustomButton* BlankTextField::parentButton() const { return dynamic_cast<CustomButton*>(parentWidget()); }

void BlankTextField::setEditable(bool editable) {
    editable_ = editable;
    if (editable) {
        editor().show();
    } else if (editor_ != nullptr) {
        // A hidden editor that keeps the keyboard would take every later key (Escape among
        // them) from the window: the keyboard goes back to what had it before, or to the window.
        if (editor_->hasFocus()) {
            QWidget* before = focusBeforeEditing_.data();
            if (before && before != editor_ && before->window() == window() && before->isVisible() && before->isEnabled()) {
                before->setFocus(Qt::OtherFocusReason);
            } else {
                editor_->clearFocus();
            }
        }
        focusBeforeEditing_ = nullptr;
        editor_->hide();
    }
    update();
}

void BlankTextField::styleEditor() {
    if (editor_ == nullptr) return;
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, value_.foregroundColor ? appkit::qtColor(*value_.foregroundColor)
                                                            : this->palette().color(QPalette::WindowText));
    editor_->setPalette(palette);
    editor_->setFont(font());
    editor_->setAlignment(appkit::qtAlignment(value_.paragraphStyle ? value_.paragraphStyle->alignment
                                                                     : appkit::TextAlignment::natural) |
                          Qt::AlignVCenter);
}

void BlankTextField::layOutForEditing() {
    setFont(appkit::qtFont(appkit::Font::systemFont(elementSize(ElementSize::fontSize))));
    setGeometry(editingFrame(geometry()));
}

QRect BlankTextField::editingFrame(const QRect& frame) const {
    const double fullWidth = elementSize(ElementSize::fullWidth);
    const CustomButton* parent = parentButton();
    double x = frame.x();
    double width = frame.width();
    if (parent && parent->isSliderButton()) {
        width -= fullWidth / 1.7;
        x = fullWidth / 10;
    } else if (parent && parent->isDelayButton()) {
        width *= 0.65;
        x = fullWidth / 10;
    } else {
        const double padding = elementSize(ElementSize::padding);
        x += 4 * padding;
        width -= 4 * padding;
    }
    return {roundedToInt(x), frame.y(), std::max(0, roundedToInt(width)), frame.height()};
}

void BlankTextField::startEditing(const std::shared_ptr<CustomButton>& parent) {
    // Another title in edit mode is cancelled, and this request starts nothing: the next one
    // does. This is decided first, so a refused start leaves this row as it was.
    for (const auto& button : buttonsOfTables(mainWindowTables())) {
        BlankTextField* other = button ? button->titleTextField() : nullptr;
        if (other && other->doubleClickEditing) {
            other->cancelOperation();
            return;
        }
    }
    if (CustomButton* superButton = parentButton()) {
        superButton->titleEditingBegan();
        superButton->setRenamingCancelButtonHidden(false);
    }
    myDelegate = parent;
    preEditText = stringValue();
    if (QWidget* focused = QApplication::focusWidget(); focused != editor_) focusBeforeEditing_ = focused;
    fieldEnabled_ = true;
    if (!doubleClickEditing) layOutForEditing();
    selectable_ = true;
    doubleClickEditing = true;
    setEditable(true);

    // The field opens empty once it has the focus; the old name waits in preEditText.
    QPointer<BlankTextField> self(this);
    fnd::DispatchQueue::main().asyncAfter(kFocusDelay, [self] {
        if (!self) return;
        self->movingToSuper = true;
        self->setStringValue("");
        self->editor().selectAll();
        self->editor().setFocus(Qt::OtherFocusReason);
        fnd::DispatchQueue::main().asyncAfter(kFocusDelay, [self] {
            if (self) self->movingToSuper = false;
        });
    });

    if (escEvent) {
        appkit::removeMonitor(*escEvent);
        escEvent.reset();
    }
    // The menu-bar window must have the keyboard for the typing to reach the field.
    if (QWidget* top = window(); top && top->isVisible()) top->activateWindow();
}

void BlankTextField::finishEditing() {
    if (movingToSuper || !editable_ || !selectable_ || !fieldEnabled_) return;
    QPointer<BlankTextField> self(this);
    CustomButton* parent = parentButton();
    const bool hasParent = parent != nullptr;
    if (parent) {
        parent->setRenamingCancelButtonHidden(true);
        parent->titleEditingEnded();
    }
    doubleClickEditing = false;
    if (stringValue().empty()) setStringValue(preEditText);

    if (parent) {
        if (const auto warning = parent->textEditCommitted(stringValue()); warning && !restoring) {
            // Refused: the warning stays in the still editable field, then the old name returns.
            setStringValue(*warning);
            fnd::DispatchQueue::main().asyncAfter(kRefusalDelay, [self] {
                if (self) self->cancelOperation();
            });
            return;
        }
    }

    setPlaceholderAttributedString(std::nullopt);
    fieldEnabled_ = selectable_ = false;
    setEditable(false);
    if (parent) {
        parent->_title = stringValue();
        parent->updateTitle(parent->_title, parent->titleTextField(), true);
        setGeometry(parentWidget()->rect());
        // Run from a copy: the action may drop itself (a new preset's naming row does).
        if (auto finished = parent->finishedNamingCallback) finished();
    }

    // The rename reaches the model, the engine and the preset's file even if a callback took
    // the field away meanwhile. A current preset that a callback took out of the list (the
    // fallback, once a new preset is named) stays current until the engine answers; its file
    // is not written back.
    modelController().refresh(false);
    sharedEngineConnection()->sendPresetGUIUpdate();
    const auto current = currentPreset();
    const auto& listed = globalPresets();
    if (hasParent && std::any_of(listed.begin(), listed.end(), [&](const auto& p) { return p && p->id == current->id; })) {
        storePresetToDisk(current, presetsFolderPath());
    }
}

std::string BlankTextField::restoredText() const {
    // Looked up in the list as it is: the id look-up with a fallback would make and store a
    // "Default Preset" for a preset row that is still being named.
    std::shared_ptr<PresetStruct> preset;
    for (const auto& candidate : presetManager().allPresets()) {
        if (candidate && sameText(candidate->id, _associatedPreset)) {
            preset = candidate;
            break;
        }
    }
    if (!preset) return preEditText;
    const auto stages = allPlugins(*preset);
    const auto stage = std::find_if(stages.begin(), stages.end(), [this](const auto& candidate) {
        return candidate && sameText(candidate->id, _associatedPlugin);
    });
    const bool currentDelay = stage != stages.end() && (*stage)->subType == subButtonType::delay &&
                              sameText(preset->id, currentPreset()->id);
    if (!currentDelay) return preEditText;
    // A delay shows its value with the unit; the value alone is what is edited.
    return removingAll(removingAll(preEditText, " " + unitDecibels()), " ");
}

void BlankTextField::cancelOperation() {
    QPointer<BlankTextField> self(this);
    setStringValue(restoredText());
    // The old text is what the field showed before: a row that would not take it as an entry
    // (a value shown with its unit) must not refuse it again at the end of every refusal.
    restoring = true;
    finishEditing();
    if (!self) return;
    restoring = false;
    doubleClickEditing = false;
    fieldEnabled_ = selectable_ = false;
    setEditable(false);
    if (CustomButton* parent = parentButton(); parent && parent->cancelNamingCallback) {
        auto cancelled = parent->cancelNamingCallback;
        cancelled();
    }
    modelController().refresh(true);
}

void BlankTextField::setAlphaValue(double alpha) {
    if (alphaValue_ == alpha) return;
    alphaValue_ = alpha;
    update();
}

void BlankTextField::paintEvent(QPaintEvent*) {
    if (editable_) return;  // the editor shows the text
    if (alphaValue_ <= 0) return;
    const auto& shown = value_.string.empty() && placeholder_ ? *placeholder_ : value_;
    // No text, nothing to draw: the field has no background of its own.
    if (shown.string.empty()) return;
    QPainter painter(this);
    painter.setOpacity(alphaValue_);
    appkit::drawAttributedString(painter, shown, QRectF(rect()).adjusted(kTextInset, 0, -kTextInset, 0), font(),
                                 palette().color(QPalette::WindowText));
}

void BlankTextField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (editor_ != nullptr) editor_->setGeometry(rect());
}

void BlankTextField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) styleEditor();
}

void BlankTextField::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is swallowed; its release decides.
    event->accept();
    releaseEndsDoubleClick_ = true;
}

void BlankTextField::mouseReleaseEvent(QMouseEvent* event) {
    if (std::exchange(releaseEndsDoubleClick_, false) && doubleClickable) {
        event->accept();
        startEditing();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
