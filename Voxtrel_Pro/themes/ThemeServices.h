// Hands the theme's sizes and its storing to the settings, which cannot reach the themes
// themselves. The start-up calls it once, before anything saves the settings.
#pragma once

void installThemeServices();
