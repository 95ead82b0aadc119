#pragma once

struct ThemeDescription;

// Makes the look the whole application's: font, palette and style sheet.
void installTheme(const ThemeDescription &theme);
