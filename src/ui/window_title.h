#pragma once

#include <QString>

// Window title of each kind:
//  0 empty, 1 edit, 2 new document, 3 closing, 4 modified, 5 start-up,
//  6 reception stored.
// The name is shown as ShownFileName gives it.
QString BuildWindowTitle(int kind, const QString& fileName, bool nameOnly,
                         const QString& versionSuffix);

// The title kind that follows the text's modified state: kind 4 while the
// text differs from what was loaded or saved, and the kind shown before the
// change once an undo (or a redo) brings it back there.
class ModifiedTitle
{
public:
    // A title of `kind` is shown.
    void shown(int kind)
    {
        if (kind != 4)
            m_unmodifiedKind = kind;
    }
    int kindFor(bool modified) const { return modified ? 4 : m_unmodifiedKind; }

private:
    int m_unmodifiedKind = 5;
};

// " Ver" followed by the program's four-part version.
QString MakeVersionSuffix();
// "OS=" followed by the operating system's name; empty when it is unknown.
QString MakeOsText();
// The start-up title: kind 5, then ten blanks and the OS text when known.
QString StartupTitle(const QString& versionSuffix, const QString& osText);
