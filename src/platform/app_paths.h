#pragma once

#include <QString>

// The folder the program keeps its settings, logs and word list in, and the
// names of every file there. All such names are built here and nowhere else.
//
// Folder: $KELVRA_HOME if set; else the executable's folder when it already
// holds kelvra.INI (a portable install); else $XDG_CONFIG_HOME/kelvra.
namespace AppPaths {

inline constexpr const char* kBaseName = "kelvra";

QString settingsFolder();
// Makes sure the settings folder exists (before a first write).
bool ensureSettingsFolder();

// settingsFolder() + "/" + fileName; the profiles name their own files
// (SetData1.ini .. SetData10.ini, SetDataO.ini, SetDataP.ini).
QString inPlace(const QString& fileName);

QString iniFile();        // kelvra.INI
QString subIniFile();     // Sub.ini
QString definitionFile(); // kelvra.DEF, the completion word list
QString collectionFile(); // kelvra.tmp
// kind 1 send, 2 reception, 3 DNC; empty for any other kind.
QString logFile(int kind);

// The help pages' index for a program in `programFolder`: beside it (a
// build, a portable folder), else where an installed package puts them
// (<prefix>/share/kelvra/help); the one beside it when neither is there.
QString helpIndex(const QString& programFolder);

} // namespace AppPaths
