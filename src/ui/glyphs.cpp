/*
 * Loads named SVG icons from the compiled-in glyphs resource, which is registered once, on first
 * use, by a static local. ImageListImage maps 0–9 to named glyphs and any other number to an empty
 * icon.
 */
#include "ui/glyphs.h"

static void initGlyphs()
{
    Q_INIT_RESOURCE(glyphs);
}

QIcon Glyph(const char* name)
{
    static const bool ready = (initGlyphs(), true);
    Q_UNUSED(ready);
    return QIcon(QStringLiteral(":/glyphs/") + QLatin1String(name) + QStringLiteral(".svg"));
}

QIcon ImageListImage(int number)
{
    static const char* const images[] = {"new",   "open",   "save", "cut",   "copy",
                                         "paste", "delete", "undo", "print", "find"};
    return number >= 0 && number < 10 ? Glyph(images[number]) : QIcon();
}
