// The controls of the theme editor's rows, each editing the theme entry named by its
// elementName: a colour well, an editable size percentage and a layout switch. Main queue only.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

class QColorDialog;
class ThemeModificationTable;
class ThemeModifierWindow;

// A size percentage as typed: the whole text a finite 32-bit floating-point number in
// (0, 1000], the range the element sizes accept. Nothing for anything else.
std::optional<float> themeNumberFromText(const std::string& text);

// A colour swatch that opens the shared colour panel. While the editor is open, each colour the
// panel gives the active well is put into the theme; the actions changeColor and takeColorFrom
// always are.
class myColorWell : public QWidget {
public:
    static constexpr int kSize = 20;

    explicit myColorWell(QWidget* parent = nullptr);
    ~myColorWell() override;

    std::string elementName;
    // The observation of the editor window's closing, from the first click until it closes.
    std::optional<std::uint64_t> ThemeMenuObserver;

    QColor color() const { return colour_; }
    // Sets the colour; once the well observes its colour, a change is handled as observed.
    void setColor(const QColor& colour);
    // Makes this the well the colour panel works for, and shows the panel with its colour.
    void activate();
    bool isActive() const;
    // Whether the well follows its own colour changes (from its first click until the editor
    // closes).
    bool observesColor() const { return observesColor_; }

    // The well's actions: take the colour and put it into the theme, whatever is visible.
    void changeColor(const QColor& colour);
    void takeColorFrom(const myColorWell& sender);

    // The one colour panel the wells share (non-modal, with alpha): made by the first well
    // activated, as a dialog of its window; null before.
    static QColorDialog* colorPanel();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void colorDidChange();
    void applyColour();
    void editorWindowWillClose();

    QColor colour_ = Qt::transparent;
    bool observesColor_ = false;
    QPointer<ThemeModifierWindow> observedWindow_;
};

// A size percentage, edited in place; the number is stored when editing ends.
class myEditableValue : public QLineEdit {
public:
    explicit myEditableValue(QWidget* parent = nullptr);

    std::string elementName;
    QPointer<ThemeModificationTable> asociatedTable;

    // Sizes the field to its text, then five points wider.
    void sizeToFit();
    // The end of editing: stores the text when it is a size percentage, then rebuilds the
    // table (showing the old value again after a refused one) and the main window.
    void textDidEndEditing();
};

// A layout switch; a click stores it and lays the main window out anew.
class mySwitch : public QCheckBox {
public:
    explicit mySwitch(QWidget* parent = nullptr);

    std::string elementName;
    QPointer<ThemeModificationTable> asociatedTable;

    // After the click toggled the box: stores its state and relays the windows out.
    void switchDidToggle();
};
