#include "platform/appkit/QtMenu.h"

#include <QAccessible>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QToolTip>
#include <QWidget>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace appkit {

namespace {

// Lends an item's view to a menu: the menu sizes its widgets by their size hint, a view by its
// size. Hands the view back (no parent, hidden) when released; in size-only mode it stands in
// for the view with its size and never takes it.
class ViewHost final : public QWidget {
public:
    ViewHost(std::shared_ptr<QWidget> view, QAction* action, QWidget* parent, bool standIn)
        : QWidget(parent), action_(action), size_(view->size()) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (standIn) return;
        view_ = std::move(view);
        view_->setParent(this);
        view_->move(0, 0);
        view_->show();
        view_->installEventFilter(this);
    }

    // The view is its owner's: handed back before Qt deletes this host's children.
    ~ViewHost() override { releaseView(); }

    // The view shown here; none for a stand-in.
    QWidget* view() const { return view_.get(); }

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // A view resized by its owner resizes its place in the menu (at once when the menu shows; a
    // hidden view hears of its resize only when shown, so a sync asks too).
    void noticeSize() {
        if (!view_ || view_->size() == size_) return;
        size_ = view_->size();
        updateGeometry();
        if (auto* menu = qobject_cast<QMenu*>(parentWidget())) {
            QActionEvent changed(QEvent::ActionChanged, action_);
            QCoreApplication::sendEvent(menu, &changed);
        }
    }

    void releaseView() {
        if (!view_) return;
        view_->removeEventFilter(this);
        if (view_->parentWidget() == this) {
            view_->hide();
            view_->setParent(nullptr);
        }
        view_.reset();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_.get() && event->type() == QEvent::Resize) noticeSize();
        return false;
    }

private:
    QAction* action_;
    QSize size_;
    std::shared_ptr<QWidget> view_;
};

// The action of an item; it keeps the item (and its view) alive as long as Qt may show it.
class ItemAction final : public QAction {
public:
    ItemAction(std::shared_ptr<MenuItem> item, QObject* parent) : QAction(parent), item_(std::move(item)) {}
    const std::shared_ptr<MenuItem>& item() const { return item_; }
    // Whether Qt was handed the title cut short (see shownTitle).
    bool titleCut = false;

private:
    std::shared_ptr<MenuItem> item_;
};

class ViewAction final : public QWidgetAction {
public:
    ViewAction(std::shared_ptr<MenuItem> item, std::shared_ptr<QWidget> view, QObject* parent, bool standIn)
        : QWidgetAction(parent), item_(std::move(item)), view_(std::move(view)), standIn_(standIn) {}
    ~ViewAction() override {
        // Qt would delete the widgets it still has: hand the view back first.
        for (QWidget* w : createdWidgets()) releaseWidget(w);
    }
    const std::shared_ptr<MenuItem>& item() const { return item_; }
    void noticeViewSize() {
        for (QWidget* w : createdWidgets()) static_cast<ViewHost*>(w)->noticeSize();
    }
    // Where the view shows: the host the view is lent to, in its menu; none before the menu made it.
    ViewHost* host() const {
        for (QWidget* w : createdWidgets()) {
            auto* host = static_cast<ViewHost*>(w);
            if (host->view() && qobject_cast<QMenu*>(host->parentWidget())) return host;
        }
        return nullptr;
    }

protected:
    QWidget* createWidget(QWidget* parent) override { return new ViewHost(view_, this, parent, standIn_); }
    void deleteWidget(QWidget* widget) override {
        static_cast<ViewHost*>(widget)->releaseView();
        widget->hide();
        widget->deleteLater();  // it may be inside one of its own events
    }

private:
    std::shared_ptr<MenuItem> item_;
    std::shared_ptr<QWidget> view_;
    bool standIn_;
};

// What one of our menu items tells assistive software of its place: its menu, its frame there,
// and at most one child (a view it shows, or its submenu).
class MenuItemAccessible : public QAccessibleInterface {
public:
    bool isValid() const override { return action() && menu(); }
    QObject* object() const override { return action(); }
    QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QMenu* shown = menu();
        if (!shown || !action()) return {};
        return shown->actionGeometry(action()).translated(shown->mapToGlobal(QPoint(0, 0)));
    }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    int childCount() const override { return onlyChild() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && onlyChild() ? QAccessible::queryAccessibleInterface(onlyChild()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && onlyChild() && child->object() == onlyChild() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* shown = child(0);
        return shown && shown->rect().contains(x, y) ? shown : nullptr;
    }

protected:
    virtual QAction* action() const = 0;
    virtual QMenu* menu() const = 0;
    virtual QWidget* onlyChild() const = 0;
};

// Qt's menu tells assistive software of its items only. An item that shows a view has the view
// as its one child, so that what the view holds (a routing matrix's boxes) can be read and
// pressed like the rest of the interface.
class ViewItemAccessible final : public MenuItemAccessible {
public:
    explicit ViewItemAccessible(ViewAction* action) : action_(action) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name && action_ ? action_->text() : QString();
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!menu() || !menu()->isVisible() || !action_->isVisible()) state.invisible = true;
        if (!action_->isEnabled()) state.disabled = true;
        return state;
    }

private:
    QAction* action() const override { return action_; }
    QMenu* menu() const override { return host() ? qobject_cast<QMenu*>(host()->parentWidget()) : nullptr; }
    QWidget* onlyChild() const override { return host() ? host()->view() : nullptr; }
    ViewHost* host() const { return action_ ? action_->host() : nullptr; }

    QPointer<ViewAction> action_;
};

// An item whose title Qt was handed cut short reads whole to assistive software; in all else it
// reads as Qt's own menu items do.
class CutTitleItemAccessible final : public MenuItemAccessible, public QAccessibleActionInterface {
public:
    explicit CutTitleItemAccessible(ItemAction* action) : action_(action) {}

    QString text(QAccessible::Text kind) const override {
        if (!action_) return {};
        if (kind == QAccessible::Name) return QString::fromStdString(action_->item()->title());
        if (kind == QAccessible::Accelerator) return action_->shortcut().toString();
        return {};
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        QMenu* shown = menu();
        if (!action_ || !shown) return state;
        if (!shown->isVisible() || !action_->isVisible()) state.invisible = true;
        if (shown->activeAction() == action_) state.focused = true;
        if (shown->style()->styleHint(QStyle::SH_Menu_MouseTracking, nullptr, shown)) state.hotTracked = true;
        if (!action_->isEnabled()) state.disabled = true;
        if (action_->isChecked()) state.checked = true;
        if (action_->isCheckable()) state.checkable = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!action_) return {};
        return {submenu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!action_ || !action_->isEnabled()) return;
        if (name == pressAction()) {
            action_->trigger();
        } else if (name == showMenuAction() && submenu() && menu()) {
            if (submenu()->isVisible()) {
                submenu()->hide();
            } else {
                menu()->setActiveAction(action_);
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAction* action() const override { return action_; }
    QMenu* menu() const override { return action_ ? qobject_cast<QMenu*>(action_->parent()) : nullptr; }
    QWidget* onlyChild() const override { return submenu(); }
    QMenu* submenu() const { return action_ ? action_->menu<QMenu*>() : nullptr; }

    QPointer<ItemAction> action_;
};

QAccessibleInterface* itemInterface(const QString&, QObject* object) {
    if (auto* action = dynamic_cast<ViewAction*>(object)) return new ViewItemAccessible(action);
    if (auto* action = dynamic_cast<ItemAction*>(object); action && action->titleCut) {
        return new CutTitleItemAccessible(action);
    }
    return nullptr;
}

const std::shared_ptr<MenuItem>* itemOf(const QAction* action) {
    if (auto* a = dynamic_cast<const ItemAction*>(action)) return &a->item();
    if (auto* a = dynamic_cast<const ViewAction*>(action)) return &a->item();
    return nullptr;
}

// Qt reads "&" as a mnemonic marker; a title shows every character as it is.
QString menuText(const std::string& title) { return QString::fromStdString(title).replace(u'&', QStringLiteral("&&")); }

// The most characters of a title any item can show: a third of the widest screen at a pixel a
// character, and more than the drawing below starts from. Qt measures an item's whole text each
// time its menu is laid out (twice a show), which for titles of many kilobytes costs more than
// everything else the menu does.
qsizetype longestShownTitle() {
    int widest = 0;
    for (const QScreen* screen : QGuiApplication::screens()) widest = std::max(widest, screen->availableGeometry().width());
    return std::max(16, widest / 3) + 2;
}

// The text Qt is given for a title: the title, or its start when no screen could show more.
// Whether it was cut goes to `cut`.
QString shownTitle(const std::string& title, bool& cut) {
    QString text = QString::fromStdString(title);
    const qsizetype longest = longestShownTitle();
    cut = text.size() > longest;
    if (cut) {
        text.truncate(longest);
        if (text.back().isHighSurrogate()) text.chop(1);
    }
    return text.replace(u'&', QStringLiteral("&&"));
}

QPoint rounded(QPointF p) {
    return {static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))};
}

// The screen a menu shows on: its own once placed, else the primary one.
QRect availableScreenArea(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The widest an item may be: a menu no wider than a third of the screen, frame and margins
// included. 0 when no screen is known.
int widestItem(const QStyle& style, const QWidget* widget) {
    const int third = availableScreenArea(widget).width() / 3;
    if (third <= 0) return 0;
    const int edges = 2 * (style.pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, widget) +
                           style.pixelMetric(QStyle::PM_MenuHMargin, nullptr, widget));
    return std::max(1, third - edges);
}

// The room an item's title has in it: the item less its check or icon column, its shortcut and
// its submenu arrow, with a margin either side.
int titleRoom(const QStyleOptionMenuItem& item) {
    const int column = std::max({item.rect.height() * 4 / 5, item.maxIconWidth, 21});
    constexpr int kArrowAndMargins = 15 + 2 * 6;
    return item.rect.width() - column - item.reservedShortcutWidth - kArrowAndMargins;
}

// The title part of an item's text (a shortcut follows a tab).
QStringView titlePart(const QString& text) {
    const auto tab = text.indexOf(u'\t');
    return tab < 0 ? QStringView(text) : QStringView(text).left(tab);
}

// Whether the title is cut short when drawn in the item.
bool titleElided(const QStyleOptionMenuItem& item) {
    if (item.menuItemType == QStyleOptionMenuItem::Separator) return false;
    const QStringView title = titlePart(item.text);
    if (title.isEmpty()) return false;
    // Cheap first: a title whose characters fit at the font's widest needs no measuring.
    if (title.size() * item.fontMetrics.maxWidth() <= titleRoom(item)) return false;
    return item.fontMetrics.horizontalAdvance(title.toString()) > titleRoom(item);
}

// Menus taller than the screen scroll instead of growing columns; a long title is drawn cut
// short with an ellipsis, so that no menu grows wider than a third of the screen.
class ScrollingMenuStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type != CT_MenuItem) return result;
        if (const int widest = widestItem(*this, widget); widest > 0) result.setWidth(std::min(result.width(), widest));
        return result;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || !titleElided(*item)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem shown(*item);
        const auto tab = item->text.indexOf(u'\t');
        const QString shortcut = tab < 0 ? QString() : item->text.mid(tab);
        // Only the start of a very long title can show; eliding the rest would cost for nothing.
        const QString start = titlePart(item->text).left(std::max(16, titleRoom(*item))).toString() + QChar(0x2026);
        shown.text = item->fontMetrics.elidedText(start, Qt::ElideRight, titleRoom(*item), Qt::TextShowMnemonic) + shortcut;
        QProxyStyle::drawControl(element, &shown, painter, widget);
    }
};

QStyle* menuStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new ScrollingMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

// Where a shown menu goes after its items changed, as when it popped up: it keeps its place while
// it fits; one that would run past the bottom of its screen moves up, and one taller than the
// screen ends at the bottom and scrolls (rather than having every item drawn, most of them where
// nobody sees them).
QRect fittedOnScreen(const QWidget& menu, QSize size) {
    QRect placed(menu.geometry().topLeft(), size);
    const QScreen* on = QGuiApplication::screenAt(menu.geometry().center());
    const QRect screen = on ? on->availableGeometry() : availableScreenArea(&menu);
    if (screen.isEmpty()) return placed;
    const int frame = menu.style()->pixelMetric(QStyle::PM_MenuDesktopFrameWidth, nullptr, &menu);
    if (placed.bottom() > screen.bottom() - frame) {
        placed.moveTop(std::max(screen.top() + frame, screen.bottom() - frame - size.height() + 1));
        if (placed.bottom() > screen.bottom() - frame) placed.setBottom(screen.bottom() - frame);
    }
    return placed;
}

// The action whose choice is being sent: Qt still holds it once the action has run.
const QAction* actionBeingSent = nullptr;

bool hasVisibleItems(const Menu& menu) {
    return std::any_of(menu.items().begin(), menu.items().end(), [](const auto& i) { return !i->isHidden(); });
}

}  // namespace

// MARK: the display a shown QtMenu gives its model

class QtMenu::Display final : public MenuDisplay {
public:
    explicit Display(QtMenu& menu) : menu_(menu) {}
    void menuChanged() override { menu_.changedLater(); }
    std::shared_ptr<MenuItem> highlightedItem() override {
        if (menu_.dirty_) menu_.sync();
        return menu_.itemForAction(menu_.activeAction());
    }
    void highlightItem(const std::shared_ptr<MenuItem>& item) override {
        if (menu_.dirty_) menu_.sync();
        if (QAction* action = menu_.actionForItem(*item); action && action->isVisible()) menu_.setActiveAction(action);
    }
    void cancelTracking() override { menu_.closeShowing(); }
    QSizeF size() override {
        if (menu_.dirty_) menu_.sync();
        return menu_.sizeHint().expandedTo(menu_.minimumSize());
    }

private:
    QtMenu& menu_;
};

// MARK: QtMenu

QtMenu::QtMenu(std::shared_ptr<Menu> menu, QWidget* parent, bool forSizeOnly)
    : QMenu(parent), model_(std::move(menu)), display_(std::make_unique<Display>(*this)), forSizeOnly_(forSizeOnly) {
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(itemInterface); });
    setToolTipsVisible(true);
    setStyle(menuStyle());
    connect(this, &QMenu::aboutToShow, this, [this] { aboutToShowMenu(); });
    connect(this, &QMenu::aboutToHide, this, [this] { aboutToHideMenu(); });
}

QtMenu::~QtMenu() {
    if (model_->display() == display_.get()) model_->setDisplay(nullptr);
    // Taking the actions out hands their views back before Qt deletes the child widgets.
    batching_ = true;
    for (auto& entry : entries_) removeAction(entry.action);
}

void QtMenu::aboutToShowMenu() {
    sent_ = false;
    if (auto fresh = provider_ ? provider_() : nullptr) {
        if (model_->display() == display_.get()) model_->setDisplay(nullptr);
        model_ = std::move(fresh);
        skipWillOpen_ = false;  // the new model has not been told
    }
    if (!std::exchange(skipWillOpen_, false)) menuWillDisplay(*model_);
    model_->setDisplay(display_.get());
    sync();
}

void QtMenu::aboutToHideMenu() {
    if (model_->display() == display_.get()) model_->setDisplay(nullptr);
    menuDidEndDisplay(*model_);
}

void QtMenu::changedLater() {
    dirty_ = true;
    if (std::exchange(syncQueued_, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncQueued_ = false;
            if (dirty_) sync();
        },
        Qt::QueuedConnection);
}

QtMenu::Entry QtMenu::makeEntry(const std::shared_ptr<MenuItem>& item) {
    Entry entry{item, nullptr, item->view(), nullptr};
    if (entry.view) {
        entry.action = new ViewAction(item, entry.view, this, forSizeOnly_);
    } else {
        entry.action = new ItemAction(item, this);
        connect(entry.action, &QAction::triggered, this, [this, weak = std::weak_ptr<MenuItem>(item)] {
            if (auto i = weak.lock()) triggered(i);
        });
    }
    return entry;
}

bool QtMenu::stillFits(const Entry& entry) const {
    if (entry.view != entry.item->view()) return false;
    if (!entry.view || forSizeOnly_) return true;
    // Another menu may have borrowed the view meanwhile.
    const QWidget* host = entry.view->parentWidget();
    return host && host->parentWidget() == this;
}

void QtMenu::refresh(Entry& entry) {
    const MenuItem& item = *entry.item;
    QAction* action = entry.action;
    action->setVisible(!item.isHidden());
    if (item.isSeparatorItem()) {
        action->setSeparator(true);
        return;
    }
    if (auto* plain = dynamic_cast<ItemAction*>(action)) {
        const bool wasCut = plain->titleCut;
        action->setText(shownTitle(item.title(), plain->titleCut));
        // Qt keeps the first accessible it made for an action: when the title crosses the
        // cut, the one it kept reads the wrong text, so it is dropped and made anew when asked.
        if (wasCut != plain->titleCut) {
            QAccessibleInterface* kept = QAccessible::queryAccessibleInterface(action);
            if (kept && (dynamic_cast<CutTitleItemAccessible*>(kept) != nullptr) != plain->titleCut) {
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
            }
        }
    } else {
        action->setText(menuText(item.title()));
    }
    const bool on = item.state() == ControlStateValue::on;
    action->setCheckable(on);
    action->setChecked(on);
    // A view takes its own input: the menu never disables it (the platform's views stay live).
    action->setEnabled(entry.view ? true : item.isEnabled());
    action->setToolTip(QString::fromStdString(item.toolTip()));
    if (!item.keyEquivalent().empty() || !action->shortcut().isEmpty()) {
        action->setShortcut(item.keyEquivalent().empty()
                                ? QKeySequence()
                                : QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(item.keyEquivalent()).toUpper()));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    if (entry.view) {
        static_cast<ViewAction*>(action)->noticeViewSize();
        return;
    }
    if (item.submenu()) {
        if (!entry.submenu || entry.submenu->model() != item.submenu()) {
            if (entry.submenu) entry.submenu->deleteLater();
            entry.submenu = new QtMenu(item.submenu(), this, forSizeOnly_);
        }
        action->setMenu(entry.submenu);
    } else if (entry.submenu) {
        action->setMenu(nullptr);
        entry.submenu->deleteLater();
        entry.submenu = nullptr;
    }
}

void QtMenu::drop(Entry& entry) {
    removeAction(entry.action);
    // Later when it may be the one Qt is triggering now, its view inside one of its events or its
    // submenu open; a plain one at once, so that items replaced again and again before the event
    // loop turns leave no actions behind.
    if (entry.view || entry.submenu || entry.action == actionBeingSent) {
        entry.action->deleteLater();
    } else {
        delete entry.action;
    }
    if (entry.submenu) entry.submenu->deleteLater();
}

QSize QtMenu::sizeHint() const {
    // Qt measures every item again after each action added or removed while the menu shows:
    // a sync measures once, at its end.
    return batching_ ? size() : QMenu::sizeHint();
}

void QtMenu::sync() {
    dirty_ = false;
    batching_ = isVisible();
    std::unordered_map<const MenuItem*, Entry> previous;
    for (auto& entry : entries_) previous.emplace(entry.item.get(), std::move(entry));
    entries_.clear();
    for (const auto& item : model_->items()) {
        Entry entry;
        if (const auto it = previous.find(item.get()); it != previous.end() && stillFits(it->second)) {
            entry = std::move(it->second);
            previous.erase(it);
        } else {
            entry = makeEntry(item);
        }
        refresh(entry);
        entries_.push_back(std::move(entry));
    }
    for (auto& [item, entry] : previous) drop(entry);
    placeActions();
    // A submenu's title is its item's text, which Qt shows through the same action: an untitled
    // submenu would blank its item.
    if (menuAction()->parent() == this) setTitle(menuText(model_->title()));
    setMinimumWidth(static_cast<int>(std::lround(model_->minimumWidth())));
    if (std::exchange(batching_, false)) {
        setGeometry(fittedOnScreen(*this, sizeHint()));
        update();
    }
}

void QtMenu::placeActions() {
    // Moves only what changed place: an action taken out and put back loses its view's focus.
    const QList<QAction*> current = actions();
    std::vector<QAction*> shown(current.begin(), current.end());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        QAction* wanted = entries_[i].action;
        if (i < shown.size() && shown[i] == wanted) continue;
        if (const auto it = std::find(shown.begin() + static_cast<std::ptrdiff_t>(i), shown.end(), wanted);
            it != shown.end()) {
            removeAction(wanted);
            shown.erase(it);
        }
        insertAction(i < shown.size() ? shown[i] : nullptr, wanted);
        shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(i), wanted);
    }
}

QAction* QtMenu::actionForItem(const MenuItem& item) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.item.get() == &item; });
    return it == entries_.end() ? nullptr : it->action;
}

std::shared_ptr<MenuItem> QtMenu::itemForAction(const QAction* action) const {
    const auto* item = itemOf(action);
    return item ? *item : nullptr;
}

QtMenu* QtMenu::submenuForItem(const MenuItem& item) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.item.get() == &item; });
    return it == entries_.end() ? nullptr : it->submenu;
}

QtMenu* QtMenu::root() {
    QtMenu* top = this;
    for (QObject* p = parent(); p; p = p->parent()) {
        if (auto* m = dynamic_cast<QtMenu*>(p)) top = m;
    }
    return top;
}

void QtMenu::triggered(const std::shared_ptr<MenuItem>& item) {
    // The choice stands as shown, even when the menu's did-close took the item out since.
    const QAction* action = actionForItem(*item);
    if (!action) return;
    root()->sent_ = true;
    const QScopedValueRollback<const QAction*> sending(actionBeingSent, action);
    sendActionOfChosenItem(item, model_);
}

bool QtMenu::chooseSubmenuItem(QAction* action) {
    if (!action || !action->menu() || !action->isEnabled() || !action->isVisible()) return false;
    const auto item = itemForAction(action);
    if (!item || item->action().empty()) return false;
    // As for any choice, the menus close before the action is sent.
    closeShowing();
    triggered(item);
    return true;
}

bool QtMenu::event(QEvent* event) {
    // An item whose title is drawn cut short shows it whole in its tooltip, unless the item has
    // a tooltip of its own.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QAction* action = actionAt(help->pos());
        const auto item = itemForAction(action);
        if (item && item->toolTip().empty() && !item->isSeparatorItem() && !item->view()) {
            QStyleOptionMenuItem option;
            initStyleOption(&option, action);
            option.rect = actionGeometry(action);
            if (titleElided(option)) {
                QToolTip::showText(help->globalPos(), QString::fromStdString(item->title()), this, option.rect);
                return true;
            }
        }
    }
    return QMenu::event(event);
}

void QtMenu::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (rect().contains(at) && chooseSubmenuItem(actionAt(at))) return;
    QMenu::mouseReleaseEvent(event);
}

void QtMenu::keyPressEvent(QKeyEvent* event) {
    const bool choose = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (choose && chooseSubmenuItem(activeAction())) return;
    if (passTypingDown(*event)) return;
    QMenu::keyPressEvent(event);
}

bool QtMenu::passTypingDown(QKeyEvent& event) {
    const bool typing = event.key() == Qt::Key_Backspace ||
                        (!event.text().isEmpty() && event.text().front().isPrint() &&
                         !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)));
    if (!typing) return false;
    for (QObject* p = parent(); p; p = p->parent()) {
        auto* menu = dynamic_cast<QtMenu*>(p);
        auto* field = menu ? qobject_cast<QLineEdit*>(menu->focusWidget()) : nullptr;
        if (!field || !field->isVisible() || field->isReadOnly()) continue;
        // The menus above the field's close, deepest first, as though the key had closed them.
        for (int open = 0; open < 64; ++open) {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup || popup == menu) break;
            popup->close();
        }
        // The same event: the event bridge knows it for the press its key handlers have seen.
        QCoreApplication::sendEvent(field, &event);
        return true;
    }
    return false;
}

void QtMenu::closeShowing() {
    QtMenu* top = root();
    const auto inShowing = [top](QObject* w) {
        for (QObject* p = w; p; p = p->parent()) {
            if (p == top) return true;
        }
        return false;
    };
    // Deepest first, as Qt closes a chain of menus.
    for (int open = 0; open < 64; ++open) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || !inShowing(popup)) break;
        popup->close();
    }
    if (top->isVisible()) top->close();
}

// MARK: presenter

bool QtMenuPresenter::popUp(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuItem>& item,
                            QPointF location, QWidget* view) {
    if (!menu) return false;
    postMenuTrackingNotification({MenuTrackingNotification::didBeginTracking, menu, nullptr});
    menuWillDisplay(*menu);
    bool sent = false;
    if (hasVisibleItems(*menu)) {
        QtMenu shown(menu);
        shown.sync();
        shown.skipNextWillOpen();
        QAction* at = item ? shown.actionForItem(*item) : nullptr;
        shown.exec(view ? view->mapToGlobal(rounded(location)) : rounded(location), at);
        sent = shown.actionWasSent();
    } else {
        menuDidEndDisplay(*menu);  // nothing to show: the menu opens and closes at once
    }
    postMenuTrackingNotification({MenuTrackingNotification::didEndTracking, menu, nullptr});
    return sent;
}

int QtMenuPresenter::itemsOnScreen() {
    QtMenu probe(std::make_shared<Menu>(), nullptr, true);
    QAction* row = probe.addAction(QStringLiteral("Xg"));
    const int height = probe.actionGeometry(row).height();
    const QStyle* style = probe.style();
    // A menu that scrolled once keeps room for its scroll arrows, and a row to spare for the
    // rows above a list that are not items (a search field, separators).
    const int edges = 2 * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &probe) +
                           style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, &probe) +
                           style->pixelMetric(QStyle::PM_MenuScrollerHeight, nullptr, &probe));
    const int screen = availableScreenArea(nullptr).height();
    return height > 0 && screen > edges + height ? (screen - edges) / height - 1 : 0;
}

QSizeF QtMenuPresenter::sizeOfMenu(const Menu& menu) {
    QtMenu probe(sharedMenu(menu), nullptr, true);
    probe.sync();
    return probe.sizeHint().expandedTo(probe.minimumSize());
}

}  // namespace appkit
