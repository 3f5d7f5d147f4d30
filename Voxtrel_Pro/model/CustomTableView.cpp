#include "model/CustomTableView.h"

SubGraphTableList& subGraphTables() {
    static auto* tables = new SubGraphTableList;
    return *tables;
}
