// The platform's search field: a one-line text field with a placeholder and a clear button. It
// tells its delegate of every edit the user makes (typing, pasting, the clear button), not of
// text set in code. Its accessible name is its placeholder. Main thread only.
#pragma once

#include <QLineEdit>

#include <memory>

namespace appkit {

class SearchField;

// Told after each edit; `object` is the field that changed.
class SearchFieldDelegate {
public:
    virtual ~SearchFieldDelegate() = default;
    virtual void controlTextDidChange(QObject* object) = 0;
};

class SearchField : public QLineEdit {
public:
    explicit SearchField(QWidget* parent = nullptr);

    // Held weakly, as the platform holds delegates.
    void setDelegate(std::weak_ptr<SearchFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<SearchFieldDelegate> delegate() const { return delegate_.lock(); }

    // Sets the placeholder and, with it, the accessible name.
    void setPlaceholderString(const QString& placeholder);

    // Kept for the field's action, which is sent only after a pause in typing when off; the
    // delegate hears every edit either way.
    bool sendsSearchStringImmediately() const { return sendsImmediately_; }
    void setSendsSearchStringImmediately(bool on) { sendsImmediately_ = on; }

    // Takes the keyboard focus so that typing reaches the field; true when it will.
    virtual bool becomeFirstResponder();

private:
    std::weak_ptr<SearchFieldDelegate> delegate_;
    bool sendsImmediately_ = false;
};

}  // namespace appkit
