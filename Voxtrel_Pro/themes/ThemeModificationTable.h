// The theme editor's table: one row per entry of the active theme, with a colour well for each
// colour, an editable number for each size percentage and a check box for each layout switch.
// Every edit changes currentTheme in place and rebuilds the main window at once. Main queue
// only.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <string>
#include <vector>

// The theme's size percentages and layout switches, each shown as a row after the colours.
const std::vector<std::string>& elementKeys();

// A size as the editor shows it: the shortest decimal text that reads back as the same number,
// whole numbers with ".0" (90 shows as "90.0").
std::string themeNumberText(double number);

// The table's one column.
struct ThemeTableColumn {
    std::string identifier;
    double width = 0;
    bool headerCellEnabled = false;
};

class ThemeModificationTable : public QScrollArea {
public:
    static constexpr int kRowHeight = 20;
    // Space between two rows, as tables leave it.
    static constexpr int kRowSpacing = 2;

    explicit ThemeModificationTable(QWidget* parent = nullptr);
    ~ThemeModificationTable() override;

    // The one column; it follows the table's width once the table has been shown.
    ThemeTableColumn columnOne{"columnOne", 465, false};
    // The keys of the rows, rebuilt by every numberOfRows.
    std::vector<std::string> themeKeys;
    // The row containers made since the last reload.
    std::vector<QPointer<QWidget>> containerViews;

    // The theme's keys without its two sub-dictionaries, sorted, then elementKeys sorted; they
    // become themeKeys.
    int numberOfRows();
    // The cell of a row (a container of the column's width holding the row's label and
    // control), not yet placed; nothing for a column other than columnOne or a row out of range.
    QWidget* viewFor(const ThemeTableColumn& column, int row);
    // Empties containerViews and builds every row anew from currentTheme.
    void reloadData();

    // The cells as placed by the last reload, top to bottom.
    std::vector<QWidget*> cells() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shown_ = false;
};
