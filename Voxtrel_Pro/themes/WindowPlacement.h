// Where the theme editor and the colour panel open: beside the window they work with, or in the
// middle of the screen, and always wholly on the screen. Qt's global geometry. Main thread only.
#pragma once

class QRect;
class QWidget;

// Puts the window beside the rectangle (another window's frame): right of it when the screen
// has room there, else left of it, with their tops level; then moves it, shrunk to the
// available area when larger, inside that area of the rectangle's screen.
void placeBeside(QWidget& window, const QRect& beside);
// Centres the window on the available area of its screen (the primary one when it has none).
void centreOnScreen(QWidget& window);
