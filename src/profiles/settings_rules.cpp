/*
 * Keeps the settings dialog's rules apart from its widgets. DisabledSettings turns the two speeds,
 * the profile number and op20/op21 into a set of object names to disable, and FilterSettingsKey
 * rules on one typed character at a time. WaitTimeFrom and YesNoFrom parse the text fields, and
 * PrepareSave chains them to check a SettingsEntry before handing back the profile to store. Every
 * function is free of state, and PrepareSave writes its output only after every check has passed.
 */
#include "profiles/settings_rules.h"

#include "profiles/profile_numbers.h"

QSet<QString> DisabledSettings(int receiveSpeed, int sendSpeed, int profileNumber,
                               const QString& op20, const QString& op21)
{
    QSet<QString> off;
    // Speed 5 on receive disables the seven listed lists, and any other speed disables ComboBox8
    // instead, so one side of each pair is always off.
    if (receiveSpeed == 5) {
        for (const char* name : {"ComboBox2", "ComboBox3", "ComboBox5", "ComboBox6", "ComboBox7",
                                 "ComboBox9", "ComboBox10"})
            off.insert(QString::fromLatin1(name));
    } else {
        off.insert(QStringLiteral("ComboBox8"));
    }
    if (sendSpeed == 5) {
        off.insert(QStringLiteral("ComboBox15"));
        off.insert(QStringLiteral("ComboBox19"));
    } else {
        off.insert(QStringLiteral("ComboBox18"));
    }
    if (ProfileNumbers::isOsp(profileNumber)) {
        off.insert(QStringLiteral("Edit1"));
        off.insert(QStringLiteral("ComboBox25"));
    }
    // ComboBox23 is disabled for every combination of arguments.
    off.insert(QStringLiteral("ComboBox23"));
    // The comparison is exact and case-sensitive, so "y" or an empty option also leaves
    // LabeledEdit2 disabled.
    if (op20 != QLatin1String("Y"))
        off.insert(QStringLiteral("LabeledEdit2"));
    if (op21 != QLatin1String("Y"))
        off.insert(QStringLiteral("LabeledEdit3"));
    return off;
}

QString FolderRefusedCharacters()
{
    return QStringLiteral(",;*?<>|");
}

QString FolderRefusedMessage()
{
    return QStringLiteral("この文字はフォルダ名に使えません。\n") + FolderRefusedCharacters();
}

KeyDecision FilterSettingsKey(SettingsField field, QChar typed, bool fieldEmpty)
{
    KeyDecision d;
    d.shown = typed;
    const bool enter = typed == QChar(13);
    // Backspace, Tab, Escape and the other keys that type no character keep
    // their own meaning in every field.
    if (!enter && (typed.unicode() < 0x20 || typed.unicode() == 0x7F))
        return d;
    switch (field) {
    case SettingsField::WaitTime:
        // Enter passes only when the field has text. Otherwise only ASCII 0–9 pass, because
        // isDigit alone would also accept full-width and other script digits.
        d.accepted = enter ? !fieldEmpty : typed.isDigit() && typed.unicode() < 0x80;
        break;
    case SettingsField::YesNo:
        if (enter) {
            d.accepted = !fieldEmpty;
        } else {
            // The character is upper-cased before the test, so "y" is accepted and goes into the
            // field as "Y".
            d.shown = typed.toUpper();
            d.accepted = d.shown == QLatin1Char('Y') || d.shown == QLatin1Char('N');
        }
        break;
    case SettingsField::Folder:
        // Enter is never refused here. A refused character sets folderError so the caller can show
        // FolderRefusedMessage.
        if (!enter && FolderRefusedCharacters().contains(typed)) {
            d.accepted = false;
            d.folderError = true;
        }
        break;
    case SettingsField::Upper:
        // Every character is accepted here; only the form shown in the field changes.
        d.shown = typed.toUpper();
        break;
    }
    return d;
}

std::optional<int> WaitTimeFrom(const QString& text)
{
    // Anything longer than five characters is refused before toInt, which keeps the result within
    // 0…kMaxWaitTime. For example, "100000" gives nullopt and "00042" gives 42.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    // Signs, spaces and non-ASCII digits fail this range test.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toInt();
}

QString YesNoFrom(const QString& text)
{
    // For example, " y " gives "Y", while "yes" gives an empty string.
    const QString t = text.trimmed().toUpper();
    return t == QLatin1String("Y") || t == QLatin1String("N") ? t : QString();
}

SaveRefusal PrepareSave(const SettingsEntry& entry, ActiveProfile* out)
{
    const std::optional<int> wait = WaitTimeFrom(entry.waitTime);
    if (!wait)
        return SaveRefusal::WaitTime;
    // The copy is edited so that *out stays untouched when any check refuses.
    ActiveProfile p = entry.profile;
    p.send.InvTime = *wait;
    // An emptied Y/N field means "N": only "Y" turns a feature on.
    for (QString* yesNo : {&p.send.F_non, &p.send.N_non, &p.send.Mail_Flg}) {
        // Text of only spaces counts as empty and becomes "N". The checks run in the order wait
        // time, F_non, N_non, Mail_Flg, then folder, so the first failing field decides the
        // refusal.
        const QString value = yesNo->trimmed().isEmpty() ? QStringLiteral("N") : YesNoFrom(*yesNo);
        if (value.isEmpty())
            return SaveRefusal::YesNo;
        *yesNo = value;
    }
    // The whole stored string is checked, so a refused character anywhere in it stops the save.
    for (QChar c : p.general.DirPath_Sub)
        if (FolderRefusedCharacters().contains(c))
            return SaveRefusal::Folder;
    // The save rules run only once every check has passed.
    Profiles::applySaveRules(p);
    *out = p;
    return SaveRefusal::None;
}

QString ProfileMenuCaption(const QString& name)
{
    QString caption = name;
    // Each "&" is doubled, so "A&B" becomes "A&&B", which a menu displays as "A&B".
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
