/*
 * Keeps the shared links, made on first use and never destroyed.
 */
#include "window/MainWindowLinks.h"

MainWindowLinks& mainWindowLinks() {
    static auto* links = new MainWindowLinks;
    return *links;
}
