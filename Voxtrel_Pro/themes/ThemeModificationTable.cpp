/*
 * Builds the theme editor's rows from the active theme. A reload has numberOfRows rebuild
 * themeKeys, asks viewFor for a cell per index, and stacks the cells in a new content widget that
 * replaces the old one. The row index means a position in themeKeys, so numberOfRows has to run
 * before viewFor. A row's control depends on where its key is found: in the theme itself, among
 * the element sizes or among the element options.
 */
#include "themes/ThemeModificationTable.h"

#include <QLabel>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/appkit/Accessibility.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeRowControls.h"

namespace {

// A colour entry as the editor offers it: a dictionary whose every value is a number.
bool isNumberDictionary(const fnd::Value& value) {
    // An empty dictionary passes as well, since all_of holds when there is nothing to test.
    const auto* entry = value.dictionary();
    return entry != nullptr &&
           std::all_of(entry->begin(), entry->end(), [](const auto& item) { return item.second.isNumber(); });
}

// Null both when the theme lacks the key and when its entry is not a dictionary, so callers need a
// single test.
const fnd::Dictionary* themeSubDictionary(const char* key) {
    const auto& theme = currentThemeForReading();
    const auto it = theme.find(key);
    return it == theme.end() ? nullptr : it->second.dictionary();
}

// Rows are laid out y-up inside their 20-point container: a control at y 0 sits at the bottom.
int qtY(int yUp, int height) { return ThemeModificationTable::kRowHeight - yUp - height; }

// Right-aligned in a row of width w.
void placeRight(QWidget& control, int rowWidth) {
    // Uses the control's current size, so size it first: a 20-point well in a row 465 wide lands
    // at x 445, y 0.
    control.move(rowWidth - control.width(), qtY(0, control.height()));
}

}  // namespace

const std::vector<std::string>& elementKeys() {
    // The order here does not reach the screen, as numberOfRows sorts a copy.
    static const std::vector<std::string> keys{kGlyphScaleKey,
                                               kFontScalePercentageKey,
                                               kContainerWidthPercentageKey,
                                               kCornerRadiusPercentageKey,
                                               kPaddingPercentageKey,
                                               kButtonHeightPercentageKey,
                                               kShowHeaderKey,
                                               kShowPresetsKey};
    return keys;
}

std::string themeNumberText(double number) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc()) return {};
    std::string text(buffer, end);
    // Only text made of digits and a minus sign gets the suffix: 90 gives "90" and then "90.0",
    // while "87.5" and an exponent form such as "1e+30" stay as they are.
    if (std::isfinite(number) && text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

ThemeModificationTable::ThemeModificationTable(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the size reloadData gives it, so rows beyond the viewport's height are
    // reached by scrolling.
    setWidgetResizable(false);
    setWidget(new QWidget);
}

ThemeModificationTable::~ThemeModificationTable() = default;

int ThemeModificationTable::numberOfRows() {
    std::vector<std::string> keys;
    for (const auto& [key, value] : currentThemeForReading()) {
        // These two hold the sizes and switches, whose keys get rows of their own below.
        if (key != kElementSizesKey && key != kElementOptionsKey) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> elements = elementKeys();
    std::sort(elements.begin(), elements.end());
    // Appended after sorting each part separately, which keeps the theme's own entries ahead of
    // the sizes and switches.
    keys.insert(keys.end(), elements.begin(), elements.end());
    themeKeys = std::move(keys);
    return static_cast<int>(themeKeys.size());
}

QWidget* ThemeModificationTable::viewFor(const ThemeTableColumn& column, int row) {
    if (column.identifier != columnOne.identifier || row < 0 || row >= static_cast<int>(themeKeys.size())) {
        return nullptr;
    }
    const std::string& key = themeKeys[static_cast<std::size_t>(row)];
    const int width = static_cast<int>(std::lround(column.width));

    auto* cell = new QWidget;
    cell->resize(width, kRowHeight);
    auto* container = new QWidget(cell);
    container->setGeometry(0, 0, width, kRowHeight);
    // Read as one entry named by its key; its control carries the key's name too.
    appkit::setAccessibilityRole(*container, QAccessible::ListItem);
    container->setAccessibleName(QString::fromStdString(key));

    auto* label = new QLabel(QString::fromStdString(key), container);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->move(5, qtY(0, label->height()));

    const auto& theme = currentThemeForReading();
    // The three lookups are independent; a key found in none of them leaves a row with just its
    // label.
    if (const auto it = theme.find(key); it != theme.end() && isNumberDictionary(it->second)) {
        auto* well = new myColorWell(container);
        well->elementName = key;
        well->setAccessibleName(QString::fromStdString(key));
        well->setColor(colourFromThemeEntry(*it->second.dictionary()));
        placeRight(*well, width);
    }
    if (const auto* sizes = themeSubDictionary(kElementSizesKey); sizes != nullptr && sizes->count(key) != 0) {
        auto* field = new myEditableValue(container);
        const auto number = sizes->at(key).asDouble();
        // A stored size that is not a number shows as an empty field.
        field->setText(number ? QString::fromStdString(themeNumberText(*number)) : QString());
        field->sizeToFit();
        field->elementName = key;
        field->setAccessibleName(QString::fromStdString(key));
        // Lets the field reload the table after an edit; a colour well needs no such pointer
        // because it applies its colour without rebuilding rows.
        field->asociatedTable = this;
        placeRight(*field, width);
    }
    if (const auto* options = themeSubDictionary(kElementOptionsKey); options != nullptr && options->count(key) != 0) {
        auto* box = new mySwitch(container);
        const auto* on = options->at(key).boolean();
        // A stored value that is not a boolean shows as unchecked.
        box->setChecked(on != nullptr && *on);
        box->elementName = key;
        box->setAccessibleName(QString::fromStdString(key));
        box->asociatedTable = this;
        placeRight(*box, width);
    }
    // The list does not own the containers: its pointers turn null when the cells are deleted.
    containerViews.emplace_back(container);
    return cell;
}

void ThemeModificationTable::reloadData() {
    containerViews.clear();
    // The column follows the table's width, as a table's only column does.
    if (shown_ && viewport()->width() > 0) columnOne.width = viewport()->width();
    const int width = static_cast<int>(std::lround(columnOne.width));

    const int rows = numberOfRows();
    auto* content = new QWidget;
    // Each row takes 22 points: three rows make 66, and row 1 sits at y 23, with half the spacing
    // above it.
    content->resize(width, rows * (kRowHeight + kRowSpacing));
    for (int row = 0; row < rows; ++row) {
        QWidget* cell = viewFor(columnOne, row);
        if (cell == nullptr) continue;
        cell->setParent(content);
        cell->move(0, row * (kRowHeight + kRowSpacing) + kRowSpacing / 2);
    }
    // The old rows go with their content; no row handles an event now, as edits reload from
    // the main queue.
    delete takeWidget();
    setWidget(content);
}

std::vector<QWidget*> ThemeModificationTable::cells() const {
    std::vector<QWidget*> result;
    if (widget() == nullptr) return result;
    // Direct children only, or the containers, labels and controls inside the cells would be
    // returned too.
    for (auto* child : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) result.push_back(child);
    std::sort(result.begin(), result.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return result;
}

void ThemeModificationTable::showEvent(QShowEvent* event) {
    // From now on reloadData takes the column width from the viewport instead of the initial 465;
    // hiding the table does not undo this.
    shown_ = true;
    QScrollArea::showEvent(event);
}
