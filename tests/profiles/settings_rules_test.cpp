/*
 * Tests the settings dialog's rules as free functions of plain values, with no widget. The rules
 * cover which controls are disabled for given speeds, a profile number and two Y/N options; how
 * each kind of field filters a typed key; how the text fields turn into values; and how
 * PrepareSave checks an entry and applies the speed rules. The cases are tables compared with
 * expected name sets, key decisions or profiles. When PrepareSave refuses an entry it must leave
 * its output profile as it was.
 */
#include "profiles/settings_rules.h"
#include "support/qt_print.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QStringList sorted(const QSet<QString>& names)
{
    QStringList list(names.cbegin(), names.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST(SettingsRules, WhichSettingsApply)
{
    struct Case
    {
        int receiveSpeed, sendSpeed, profile;
        const char *op20, *op21;
        QStringList off;
    };
    // These are the controls a receive speed of 5 turns off; the reader case adds ComboBox18 and
    // ComboBox23, which are off in every case of the table.
    const QStringList readerOff = {"ComboBox10", "ComboBox2", "ComboBox3", "ComboBox5",
                                   "ComboBox6",  "ComboBox7", "ComboBox9"};
    // With both Y/N options at "N", LabeledEdit2 and LabeledEdit3 are also off; with "Y" and "N"
    // only LabeledEdit3 is. Profiles 6 and 12 also turn off ComboBox25 and Edit1, but profile 7
    // does not.
    const Case cases[] = {
        // Line speeds: no tape reader, no punch; the check counter is shown only.
        {1,
         1,
         1,
         "N",
         "N",
         {"ComboBox18", "ComboBox23", "ComboBox8", "LabeledEdit2", "LabeledEdit3"}},
        // A tape reader: only its own choice, port, flow control and "%" apply.
        {5, 1, 1, "Y", "Y", readerOff + QStringList{"ComboBox18", "ComboBox23"}},
        // A tape punch: feed length, but no start signal and no buffer.
        {4,
         5,
         1,
         "Y",
         "N",
         {"ComboBox15", "ComboBox19", "ComboBox23", "ComboBox8", "LabeledEdit3"}},
        // The OSP profiles keep their name and have no DNC setting.
        {0, 0, 6, "Y", "Y", {"ComboBox18", "ComboBox23", "ComboBox25", "ComboBox8", "Edit1"}},
        {0, 0, 12, "Y", "Y", {"ComboBox18", "ComboBox23", "ComboBox25", "ComboBox8", "Edit1"}},
        {0, 0, 7, "Y", "Y", {"ComboBox18", "ComboBox23", "ComboBox8"}},
    };
    for (const Case& c : cases) {
        QStringList expected = c.off;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted(DisabledSettings(c.receiveSpeed, c.sendSpeed, c.profile, c.op20, c.op21)),
                  expected)
            << c.receiveSpeed << "/" << c.sendSpeed << "/" << c.profile;
    }
}

TEST(SettingsRules, WhatMayBeTyped)
{
    struct Case
    {
        SettingsField field;
        QChar typed;
        bool empty;
        bool accepted;
        QChar shown;
        bool folderError;
    };
    // The control characters by code: 13 is carriage return, 8 backspace, 9 tab and 27 escape.
    const QChar enter(13), backspace(8), tab(9), escape(27);
    // The empty flag decides Enter in WaitTime: it is refused while the field is empty and
    // accepted once the field holds text. YesNo refuses Enter even when empty and shows a typed y
    // as Y.
    const Case cases[] = {
        {SettingsField::WaitTime, '7', false, true, '7', false},
        {SettingsField::WaitTime, 'a', false, false, 'a', false},
        {SettingsField::WaitTime, QChar(0xFF17), false, false, QChar(0xFF17),
         false}, // full-width 7
        {SettingsField::WaitTime, backspace, true, true, backspace, false},
        {SettingsField::WaitTime, enter, true, false, enter, false},
        {SettingsField::WaitTime, enter, false, true, enter, false},
        {SettingsField::YesNo, 'y', true, true, 'Y', false},
        {SettingsField::YesNo, 'N', true, true, 'N', false},
        {SettingsField::YesNo, '1', true, false, '1', false},
        {SettingsField::YesNo, enter, true, false, enter, false},
        {SettingsField::Folder, '*', false, false, '*', true},
        {SettingsField::Folder, '|', false, false, '|', true},
        {SettingsField::Folder, '/', false, true, '/', false}, // the path separator here
        {SettingsField::Folder, enter, true, true, enter, false},
        {SettingsField::Upper, 'm', false, true, 'M', false},
        // Keys that type nothing keep moving the focus and closing the dialog.
        {SettingsField::WaitTime, tab, false, true, tab, false},
        {SettingsField::WaitTime, escape, true, true, escape, false},
        {SettingsField::YesNo, tab, true, true, tab, false},
        {SettingsField::YesNo, escape, false, true, escape, false},
        {SettingsField::Folder, tab, false, true, tab, false},
    };
    for (const Case& c : cases) {
        const KeyDecision d = FilterSettingsKey(c.field, c.typed, c.empty);
        EXPECT_EQ(d.accepted, c.accepted) << int(c.field) << " " << int(c.typed.unicode());
        // The shown character is compared only for accepted keys. folderError is checked on every
        // key and holds only for the characters refused in a folder name.
        if (d.accepted)
            EXPECT_EQ(d.shown, c.shown) << int(c.field) << " " << int(c.typed.unicode());
        EXPECT_EQ(d.folderError, c.folderError) << int(c.field) << " " << int(c.typed.unicode());
    }
    // The message ends with the refused characters after a line break and has to match byte for
    // byte.
    EXPECT_EQ(FolderRefusedMessage(),
              QString::fromUtf8("この文字はフォルダ名に使えません。\n,;*?<>|"));
}

TEST(SettingsRules, ValuesOfTheTextFields)
{
    EXPECT_EQ(WaitTimeFrom("0"), 0);
    EXPECT_EQ(WaitTimeFrom("99999"), 99999);
    // The junk covers the empty string, one past 99999, a sign, a decimal, a leading blank, a
    // trailing letter and a full-width digit; each must give no value at all rather than part of a
    // number.
    for (const char* junk : {"", "100000", "-1", "1.5", " 5", "5a", "１"})
        EXPECT_FALSE(WaitTimeFrom(QString::fromUtf8(junk)).has_value()) << junk;
    EXPECT_EQ(YesNoFrom("y"), "Y");
    EXPECT_EQ(YesNoFrom("N"), "N");
    // Anything but a single y or n, in either case, gives an empty string.
    EXPECT_EQ(YesNoFrom("yes"), QString());
    // An ampersand is doubled so the menu shows it instead of reading it as a mnemonic marker.
    EXPECT_EQ(ProfileMenuCaption("A&B"), "A&&B");
}

TEST(SettingsRules, ASaveStoresTheRulesOfTheSpeeds)
{
    SettingsEntry entry;
    entry.waitTime = "15";
    ActiveProfile& p = entry.profile;
    // A tape reader forces its fixed values; a punch starts without the
    // control's signal and with buffer index 0.
    p.receive = {5, 3, 0, "COM2", 2, 0, 1, 0, 6, 2, 1, 0};
    // Both speeds are 5 here, so the reader's fixed receive values and the punch's send values
    // apply together, while RSignal 0, Control 1 and Port stay as entered.
    p.send.Speed = 5;
    p.send.Signal = 0;
    p.send.Buff = 7;
    p.send.Feed = 2;
    p.send.F_non = "y";
    p.send.N_non = "";
    ActiveProfile saved;
    // PrepareSave turns the wait time "15" into InvTime 15 and normalises the Y/N fields: "y"
    // becomes "Y" and an empty N_non becomes "N".
    ASSERT_EQ(PrepareSave(entry, &saved), SaveRefusal::None);
    EXPECT_EQ(saved.receive, (ReceiveSettings{5, 0, 1, "COM2", 0, 1, 0, 0, 3, 0, 1, 0}));
    EXPECT_EQ(saved.send.Signal, 1);
    EXPECT_EQ(saved.send.Buff, 0);
    EXPECT_EQ(saved.send.Feed, 2);
    EXPECT_EQ(saved.send.InvTime, 15);
    EXPECT_EQ(saved.send.F_non, "Y");
    EXPECT_EQ(saved.send.N_non, "N");

    // Line speeds: no start signal to a reader, no feed.
    p.receive.Speed = 2;
    // With both speeds at 2 no fixed receive values apply, so Code 3 stays, but RSignal is forced
    // to 1 and the feed to 0, while buffer 7 is kept.
    p.receive.RSignal = 0;
    p.send.Speed = 2;
    ASSERT_EQ(PrepareSave(entry, &saved), SaveRefusal::None);
    EXPECT_EQ(saved.receive.RSignal, 1);
    EXPECT_EQ(saved.receive.Code, 3) << "kept as chosen";
    EXPECT_EQ(saved.send.Feed, 0);
    EXPECT_EQ(saved.send.Buff, 7);

    // Refusals change nothing.
    const ActiveProfile before = saved;
    // saved still holds the last accepted profile, and every refusal below must leave it equal to
    // that copy.
    for (const char* wait : {"", "abc", "123456"}) {
        entry.waitTime = wait;
        EXPECT_EQ(PrepareSave(entry, &saved), SaveRefusal::WaitTime) << wait;
    }
    entry.waitTime = "0";
    // "x" is not a Y/N value, so the save is refused as YesNo while the wait time "0" is valid.
    p.send.Mail_Flg = "x";
    EXPECT_EQ(PrepareSave(entry, &saved), SaveRefusal::YesNo);
    p.send.Mail_Flg = "N";
    // A folder path containing * is refused as Folder, while the / separators in it are allowed.
    p.general.DirPath_Sub = "/home/op/nc*";
    EXPECT_EQ(PrepareSave(entry, &saved), SaveRefusal::Folder);
    EXPECT_EQ(saved, before);
    p.general.DirPath_Sub = "/home/op/nc";
    EXPECT_EQ(PrepareSave(entry, &saved), SaveRefusal::None);
}
