#pragma once

#include <QIcon>

// The program's glyphs (toolbar, menus, window icon) by name: "send", "open"…
QIcon Glyph(const char* name);

// The images of ImageList1 by number (the menus set 7 and 9).
QIcon ImageListImage(int number);
