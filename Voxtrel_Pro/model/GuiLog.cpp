/*
 * Passes debug text on as one prefixed line; absent text prints nothing, empty text still prints
 * the prefix.
 */
#include "model/GuiLog.h"

#include <string>

#include "platform/foundation/Log.h"

bool debugLogEnabled() { return fnd::debugLogging(); }
void setDebugLogEnabled(bool on) { fnd::setDebugLogging(on); }

void guiLog(std::optional<std::string_view> text) {
    if (!text || !fnd::debugLogging()) return;
    std::string line = "GUI:  - ";
    line.append(*text);
    fnd::printLine(line);
}
