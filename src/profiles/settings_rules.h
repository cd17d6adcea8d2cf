#pragma once

#include "profiles/profile.h"

#include <QChar>
#include <QSet>
#include <QString>

#include <optional>

// The rules of the communication settings dialog ("通信設定"), apart from its
// widgets: which settings apply, what may be typed, and what a save stores.

// The dialog's controls that do not apply, by object name, for the speeds
// chosen on the two pages, the profile shown and the options op20 and op21:
// - a tape reader (receive Speed 5) takes only its own choice ("ﾃｰﾌﾟﾘｰﾀﾞ利用"),
//   the port, flow control and "％付加"; otherwise "ﾃｰﾌﾟﾘｰﾀﾞ利用" is off;
// - a tape punch (send Speed 5) has a feed length but no start signal and no
//   buffer; otherwise no feed length;
// - the OSP profiles (6 and 12) keep their name and have no DNC setting;
// - "ﾁｪｯｸ ｶｳﾝﾀ" is shown only;
// - the F decimal point and sequence-number fields follow op20 and op21.
QSet<QString> DisabledSettings(int receiveSpeed, int sendSpeed, int profileNumber,
                               const QString& op20, const QString& op21);

// The fields whose typing is filtered.
enum class SettingsField
{
    WaitTime, // "ｳｪｲﾄﾀｲﾑ": digits
    YesNo,    // the three Y/N fields: Y, N, y, n, shown upper case
    Folder,   // "フォルダ": no character that cannot stand in a folder name
    Upper,    // "送信しない文字列": anything, shown upper case
};

// What happens to one typed character.
struct KeyDecision
{
    bool accepted = true;
    QChar shown;              // the character as it goes into the field
    bool folderError = false; // tell the operator why (the folder field)
};

// Backspace always passes; Enter (QChar(13)) passes in the wait time and the
// Y/N fields only when they are not empty, in the folder field always.
KeyDecision FilterSettingsKey(SettingsField field, QChar typed, bool fieldEmpty);

// The characters the folder field refuses ("/" is the path separator here
// and is allowed), and the box that says so.
QString FolderRefusedCharacters();
QString FolderRefusedMessage();

// Largest wait time after a character, in milliseconds.
inline constexpr int kMaxWaitTime = 99999;

// The wait time in the field: a whole number 0 … 99999 and nothing else.
std::optional<int> WaitTimeFrom(const QString& text);
// "Y" or "N" for any case; empty for anything else.
QString YesNoFrom(const QString& text);

// Why a save cannot store the dialog's values; the field to fix gets the focus.
enum class SaveRefusal
{
    None,
    WaitTime,
    YesNo,
    Folder
};

// The values of the dialog as typed: the profile as the lists and fields
// show it, with the fields that are text in the dialog.
struct SettingsEntry
{
    ActiveProfile profile;
    QString waitTime; // "ｳｪｲﾄﾀｲﾑ"
};

// Checks the typed values and gives the profile a save stores: the wait time
// as a number, the Y/N fields upper case, and the save rules of the speeds
// applied. Nothing is changed when the save is refused.
SaveRefusal PrepareSave(const SettingsEntry& entry, ActiveProfile* out);

// A profile name as a menu shows it: "&" stays an "&" rather than marking the
// item's shortcut key.
QString ProfileMenuCaption(const QString& name);

// Longest profile name the dialog takes.
inline constexpr int kMaxProfileNameLength = 41;
