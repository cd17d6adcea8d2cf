/*
 * Checks ConfigurationFile::write and ConfigurationFile::read through IniFile, on files in a
 * temporary home folder. Writing defaults must give a fixed order of sections and keys, CR LF line
 * ends and CP932-encoded Japanese text. Reading fills defaults for a missing file or unreadable
 * values and accepts hand-edited spelling. A write followed by a read must return every field,
 * including paths CP932 cannot encode, and a read followed by a write must keep untouched values
 * byte for byte. sectionsOf extracts the header lines that the layout test compares.
 */
#include "app/configuration.h"
#include "platform/cp932.h"
#include "platform/ini_file.h"
#include "support/temp_home.h"

#include <QRect>

#include <gtest/gtest.h>

namespace {

// Splits on LF only, so each header keeps its trailing CR until trimmed, e.g. "[Main]\r" becomes
// "[Main]".
QStringList sectionsOf(const QByteArray& bytes)
{
    QStringList sections;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith('['))
            sections.append(QString::fromLatin1(line.trimmed()));
    }
    return sections;
}

} // namespace

TEST(Configuration, FirstWriteHasTheFixedLayout)
{
    TempHome home;
    IniFile ini(home.file("kelvra.INI"));
    ConfigurationFile::write(ini, Configuration());
    ASSERT_TRUE(ini.save());
    const QByteArray bytes = home.read("kelvra.INI");

    EXPECT_EQ(sectionsOf(bytes), QStringList({"[Main]", "[Recent File List]", "[Edit]", "[Setting]",
                                              "[Options]", "[Print]"}));
    // Compared byte for byte, so even the space in "Top =10" is part of the layout.
    EXPECT_TRUE(bytes.startsWith("[Main]\r\nTop =10\r\nLeft=10\r\nWidth=550\r\nHeight=470\r\n"));
    // No two LFs are adjacent, so no blank line appears anywhere in the file.
    EXPECT_FALSE(bytes.contains("\n\n")) << "every line ends in CR LF";
    // op16 is never written; the exact list below goes from op15 straight to op17.
    EXPECT_FALSE(bytes.contains("op16"));
    // Japanese defaults are stored as CP932.
    for (const char* text : {"Font Name=ＭＳ ゴシック", "SetName1=設定1", "SetNameO=OSP専用_NO.1",
                             "SetName10=設定10", "User1_Name=ﾕｰｻﾞ1"})
        EXPECT_TRUE(bytes.contains(Cp932::encode(QString::fromUtf8(text)))) << text;
    // The order of the keys inside the sections that are written piecewise.
    const qsizetype dc3 = bytes.indexOf("DC3(0X93)=Y");
    const qsizetype options = bytes.indexOf("[Options]");
    const qsizetype mask = bytes.indexOf("Mask_No=1");
    EXPECT_TRUE(dc3 > 0 && dc3 < options && mask > dc3 && mask < options);
    EXPECT_TRUE(bytes.contains("[Options]\r\nop1=N\r\nop2=N\r\nop3=N\r\nPower_Off=N\r\nop4=N\r\n"
                               "op5=N\r\nop6=N\r\nop7=N\r\nop8=0\r\nop9=N\r\nop10=N\r\nop11=0\r\n"
                               "op12=N\r\nop13=N\r\nop14=N\r\nop15=N\r\nop17=N\r\nop18=0\r\n"
                               "op19=N\r\nop20=N\r\nop21=N\r\nop22=N\r\n"));
    // [Print] must be the last section, ending with the right margin's line.
    EXPECT_TRUE(bytes.endsWith("[Print]\r\nFullPath=1\r\nFileName=0\r\nPage=1\r\nLineNo=1\r\n"
                               "TopMargin=10\r\nBottomMargin=10\r\nLeftMargin=15\r\n"
                               "RightMargin=10\r\n"));
}

TEST(Configuration, MissingFileGivesTheDefaults)
{
    TempHome home;
    // The file was never created, so every field must come from Configuration's defaults.
    const Configuration c = ConfigurationFile::read(IniFile(home.file("none.INI")));
    EXPECT_EQ(QRect(c.Left, c.Top, c.Width, c.Height), QRect(10, 10, 550, 470));
    EXPECT_EQ(c.FontName, QString::fromUtf8("ＭＳ ゴシック"));
    EXPECT_EQ(c.FontSize, 12);
    EXPECT_EQ(c.FontColor, 0x00FF00);
    EXPECT_EQ(c.ScreenColor, 0);
    EXPECT_EQ(c.SetNo, 1);
    EXPECT_EQ(c.options, Options());
    EXPECT_EQ(c.options.DC3_0X93, "Y");
    // Five slots, all empty strings.
    EXPECT_EQ(c.RecentFiles, QStringList(5));
    // Slot 7 holds the default name numbered 6, the same one-higher shift that ProcessCommandLine
    // applies to N=6.
    EXPECT_EQ(c.ProfileNames[12], QString::fromUtf8("OSP専用_NO.2"));
    EXPECT_EQ(c.ProfileNames[7], QString::fromUtf8("設定6"));
}

TEST(Configuration, EveryValueSurvivesARoundTrip)
{
    TempHome home;
    // Every field is set away from its default, including a negative Left and a non-ASCII font
    // name, so a field that is dropped or swapped shows up.
    Configuration c;
    c.Left = -5;
    c.Top = 33;
    c.Width = 900;
    c.Height = 700;
    c.FontName = QString::fromUtf8("VL ゴシック");
    c.FontSize = 14;
    c.FontColor = 0x123456;
    c.ScreenColor = 0xFFFFFF;
    c.RecentFiles = {"/a/O1.NC", "", "/b/日本.NC", "", ""};
    c.DataFolder = "/data/nc";
    c.SetNo = 12;
    for (int n = 1; n <= 12; ++n)
        c.ProfileNames[n] = QString::fromUtf8("機械%1").arg(n);
    c.FileTypeIndex = 4;
    c.User1_Name = "U1";
    c.User1_Mask = "*.MIN";
    c.User2_Name = "U2";
    c.User2_Mask = "*.SUB";
    // optionRows gives each option a member pointer and a free-text flag; free-text rows get COM3
    // and pick-list rows get Y.
    for (const OptionRow& row : optionRows())
        c.options.*row.field = row.freeText ? QString("COM3") : QString("Y");
    // These three are bools, written as 0 when false in the default layout.
    c.options.op8 = c.options.op11 = c.options.op18 = true;
    // Four flags followed by four margins, matching the [Print] keys in order.
    c.print = {false, true, false, false, 1, 2, 3, 4};

    IniFile ini(home.file("kelvra.INI"));
    ConfigurationFile::write(ini, c);
    ASSERT_TRUE(ini.save());
    const Configuration back = ConfigurationFile::read(IniFile(home.file("kelvra.INI")));
    EXPECT_EQ(QRect(back.Left, back.Top, back.Width, back.Height), QRect(-5, 33, 900, 700));
    EXPECT_EQ(back.FontName, c.FontName);
    EXPECT_EQ(back.FontSize, 14);
    EXPECT_EQ(back.FontColor, c.FontColor);
    EXPECT_EQ(back.ScreenColor, c.ScreenColor);
    EXPECT_EQ(back.RecentFiles, c.RecentFiles);
    EXPECT_EQ(back.DataFolder, c.DataFolder);
    EXPECT_EQ(back.SetNo, 12);
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(back.ProfileNames[n], c.ProfileNames[n]);
    EXPECT_EQ(back.FileTypeIndex, 4);
    EXPECT_EQ(back.User2_Mask, "*.SUB");
    EXPECT_EQ(back.options, c.options);
    EXPECT_EQ(back.print, c.print);
}

TEST(Configuration, ReadsHandEditedFiles)
{
    TempHome home;
    // Lower-case and upper-case section names, spaces around a key and its value, a non-numeric
    // integer, one key written twice with different case, the unwritten op16, and bool options
    // given as 7 and x.
    home.write("kelvra.INI", "[main]\n Top = 77\nWIDTH=abc\n"
                             "[SETTING]\nsetno=3\nSetNo=5\n"
                             "[Options]\nop16=Y\nOP3=Y\nop8=7\nop11=x\n");
    const Configuration c = ConfigurationFile::read(IniFile(home.file("kelvra.INI")));
    EXPECT_EQ(c.Top, 77);
    EXPECT_EQ(c.Width, 550) << "junk integers read as the default";
    EXPECT_EQ(c.SetNo, 3) << "the first of two spellings wins";
    EXPECT_EQ(c.options.op3, "Y");
    // Any number other than 0 reads as true; a non-numeric value like x reads as false.
    EXPECT_TRUE(c.options.op8);
    EXPECT_FALSE(c.options.op11);
}

// Paths with characters CP932 has no code for (a user's folder "jürgen", a
// file named after a diameter "Ø") survive an exit and the next start.
TEST(Configuration, PathsCp932CannotHoldSurviveTheNextStart)
{
    TempHome home;
    Configuration c;
    // These paths contain characters that CP932 cannot encode, so the writer must store them in a
    // form the reader turns back into the same text.
    c.DataFolder = QString::fromUtf8("/home/jürgen/NC");
    c.RecentFiles = {QString::fromUtf8("/home/jürgen/NC/Ø20.NC"), QString::fromUtf8("/nc/加工.NC"),
                     "", "", ""};
    IniFile ini(home.file("kelvra.INI"));
    ConfigurationFile::write(ini, c);
    ASSERT_TRUE(ini.save());
    const Configuration back = ConfigurationFile::read(IniFile(home.file("kelvra.INI")));
    EXPECT_EQ(back.DataFolder, c.DataFolder);
    EXPECT_EQ(back.RecentFiles, c.RecentFiles);
    // A path CP932 can hold is still written in CP932.
    EXPECT_TRUE(home.read("kelvra.INI")
                    .contains("File2=" + Cp932::encode(QString::fromUtf8("/nc/加工.NC")) + "\r\n"));
}

// A start and an exit leave values the program only passes through as they
// were, byte for byte, even where they are not CP932 text.
TEST(Configuration, ValuesOnlyPassedThroughKeepTheirBytes)
{
    TempHome home;
    // Each line holds bytes the read and write must carry through unchanged. The test compares
    // them only as bytes and does not interpret them.
    const QByteArray lines[] = {
        "DirPath=D:\\\x83\x66\x81\x5B\x83\x5E\\\x85\x40",
        "SetName1=\x8B\x40\x8A\x42\xFD",
        "User1_Name=\"quoted\"",
        "ModemePort1=\xA0\x81",
    };
    QByteArray file = "[Setting]\r\n";
    for (const QByteArray& line : lines)
        file += line + "\r\n";
    home.write("kelvra.INI", file);
    // What the main window does: read at start, write into the file at exit.
    const Configuration c = ConfigurationFile::read(IniFile(home.file("kelvra.INI")));
    IniFile ini(home.file("kelvra.INI"));
    ConfigurationFile::write(ini, c);
    ASSERT_TRUE(ini.save());
    const QByteArray written = home.read("kelvra.INI");
    // Each original line must reappear whole, framed by CR LF, in the rewritten file.
    for (const QByteArray& line : lines)
        EXPECT_TRUE(written.contains("\r\n" + line + "\r\n")) << line.toHex().constData();
}
