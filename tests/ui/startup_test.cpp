/*
 * Starts the main form directly against a temporary home folder, with a scripted dialog service
 * for its message boxes, and checks what start-up reads and what exit writes. The Started helper
 * shows the form and processes events once, so start-up work runs before the checks. It looks up
 * actions and menus by object name. Tests cover the default settings file and its section order,
 * hand-edited keys, how command-line profile numbers map to internal ones, profile files, the log
 * view's locking of the window, settings that cannot be written, Qt's translations, and values
 * that pass through unchanged.
 */
#include "editor/nc_editor.h"
#include "platform/cp932.h"
#include "platform/ini_file.h"
#include "support/scripted_dialog_service.h"
#include "support/temp_home.h"
#include "ui/application_setup.h"
#include "ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct Started
{
    // The home is taken only so a Started cannot outlive or precede its TempHome. The form gets a
    // pointer to boxes, and boxes is declared first, so it is built before the form and destroyed
    // after it.
    explicit Started(const TempHome&, const QStringList& args = {}) : form(args, &boxes)
    {
        form.show();
        QApplication::processEvents(); // first show and first idle
    }
    QAction* item(const char* name) const { return form.action(QString::fromLatin1(name)); }
    QString menuTitle(const char* name) const
    {
        return form.findChild<QMenu*>(QString::fromLatin1(name))->title();
    }

    ScriptedDialogService boxes;
    TMainForm form;
};

} // namespace

TEST(Startup, FirstStartAndExitWriteTheDefaultSettings)
{
    TempHome home;
    // A stale temp file must be emptied by start-up, not left as it was.
    home.write("kelvra.tmp", "left over from last time");
    {
        Started s(home);
        EXPECT_EQ(home.read("kelvra.tmp"), QByteArray()) << "emptied at every start";
        EXPECT_TRUE(s.form.windowTitle().startsWith("Kelvra Ver"));
        EXPECT_TRUE(s.form.windowTitle().contains(" (Win98/Me/2000/XP)"));
        EXPECT_EQ(s.form.SetNo(), 1);
        EXPECT_TRUE(s.item("Set1")->isChecked());
        EXPECT_EQ(s.menuTitle("SetMenu"), QString::fromUtf8("通信設定切換(設定1)"));
        // FileExit1 takes the normal exit, which writes the settings file checked after the scope
        // ends.
        s.item("FileExit1")->trigger();
        EXPECT_FALSE(s.form.isVisible());
        EXPECT_TRUE(s.boxes.shown().isEmpty());
    }
    const QByteArray ini = home.read("kelvra.INI");
    ASSERT_FALSE(ini.isEmpty());
    // The space before = in Top is part of the default file and is kept byte for byte.
    EXPECT_TRUE(ini.startsWith("[Main]\r\nTop =10\r\nLeft=10\r\n"));
    // Sections come in a fixed order: Recent File List, Edit, Setting, Options, Print.
    EXPECT_LT(ini.indexOf("[Recent File List]"), ini.indexOf("[Edit]"));
    EXPECT_LT(ini.indexOf("[Edit]"), ini.indexOf("[Setting]"));
    EXPECT_LT(ini.indexOf("[Setting]"), ini.indexOf("[Options]"));
    EXPECT_LT(ini.indexOf("[Options]"), ini.indexOf("[Print]"));
    // The Japanese profile name is stored in CP932, so the expected line is encoded the same way.
    EXPECT_TRUE(ini.contains(Cp932::encode(QString::fromUtf8("SetNameP=OSP専用_NO.2\r\n"))));
    EXPECT_TRUE(ini.contains("SetNo=1\r\n"));
    EXPECT_TRUE(ini.contains("DC3(0X93)=Y\r\n"));
    EXPECT_TRUE(ini.contains("op22=N\r\n"));
    EXPECT_EQ(home.read("kelvra.tmp"), QByteArray());
}

TEST(Startup, ReadsHandEditedSettings)
{
    TempHome home;
    // Section and key names in other letter cases and spaces around values are still read;
    // SetName3 renames profile 3.
    home.write("kelvra.INI", "[MAIN]\r\n Top = 120\r\n[setting]\r\nsetno=3\r\n"
                             "SetName3=Lathe\r\n[options]\r\nOP11=1\r\n");
    Started s(home);
    EXPECT_EQ(s.form.SetNo(), 3);
    EXPECT_EQ(s.form.y(), 120);
    EXPECT_TRUE(s.item("Set3")->isChecked());
    EXPECT_EQ(s.item("Set3_s")->text(), "Lathe");
    EXPECT_EQ(s.menuTitle("SetMenu"), QString::fromUtf8("通信設定切換(Lathe)"));
    EXPECT_EQ(s.menuTitle("SetMenuS_s"), QString::fromUtf8("通信設定切換(Lathe)"));
    // OP11=1 checks send_step, so a 1 counts as set.
    EXPECT_TRUE(s.item("send_step")->isChecked());
}

TEST(Startup, CommandLineSelectsTheProfileAsNumberedForOperators)
{
    struct Case
    {
        const char* arg;
        int profile;
        const char* item;
    };
    // Command-line numbers differ from internal ones: N=11 gives 6, N=6 gives 7, N=0 falls back to
    // 1, and /N=12 with a leading slash stays 12.
    for (const Case& c : {Case{"N=11", 6, "SetO"}, Case{"N=6", 7, "Set6"}, Case{"N=0", 1, "Set1"},
                          Case{"/N=12", 12, "SetP"}}) {
        TempHome home;
        Started s(home, {QString::fromLatin1(c.arg)});
        EXPECT_EQ(s.form.SetNo(), c.profile) << c.arg;
        EXPECT_TRUE(s.item(c.item)->isChecked()) << c.arg;
    }
}

TEST(Startup, ProfileMenuLoadsTheProfileFile)
{
    TempHome home;
    home.write("SetData6.ini", "[Setting_S]\r\nSpeed=4\r\nPort=COM7\r\n");
    Started s(home);
    // Menu item Set6 loads SetData6.ini but makes the internal number 7, as N=6 does on the
    // command line.
    s.item("Set6")->trigger();
    EXPECT_EQ(s.form.SetNo(), 7);
    EXPECT_EQ(s.form.activeProfile().send.Speed, 4);
    EXPECT_EQ(s.form.activeProfile().send.Port, "COM7");
    EXPECT_EQ(s.menuTitle("SetMenu"), QString::fromUtf8("通信設定切換(設定6)"));
    EXPECT_TRUE(s.item("Set6_s")->isChecked());
    s.item("SetP_s")->trigger(); // the tray twin selects the same way
    EXPECT_EQ(s.form.SetNo(), 12);
    EXPECT_TRUE(s.item("SetP")->isChecked());
}

TEST(Startup, OpenFileGivenByAbsolutePath)
{
    TempHome home;
    home.write("O1234.NC", "O1234\r\nG0 X1.\r\nM30\r\n");
    // An absolute path opens the file; END asks for the program to end after the transfer.
    Started s(home, {home.file("O1234.NC"), "END"});
    EXPECT_EQ(s.form.DocumentName(), home.file("O1234.NC"));
    EXPECT_TRUE(s.form.windowTitle().startsWith(QString::fromUtf8("<編集>") +
                                                home.file("O1234.NC") + " - Kelvra Ver"));
    EXPECT_TRUE(s.form.ExitAfterTransfer());
    // The data folder follows the opened file's folder, and the file heads the recent list.
    EXPECT_EQ(s.form.config().DataFolder, home.path());
    EXPECT_EQ(s.form.config().RecentFiles.first(), home.file("O1234.NC"));
}

TEST(Startup, LogViewShowsTheLastLogOrSaysItIsMissing)
{
    TempHome home;
    Started s(home);
    s.item("Menu_read")->trigger();
    // No receive log exists, so a box says so and the editor stays in view.
    EXPECT_EQ(s.boxes.shownTexts(), QStringList(QString::fromUtf8("受信ﾛｸﾞﾌｧｲﾙが見つかりません｡")));
    EXPECT_FALSE(s.form.logViewActive());
    EXPECT_TRUE(s.form.findChild<QWidget*>("RichEdit1")->isVisible());

    // The log file is CP932, as the program writes it; the view shows it decoded.
    home.write("kelvra_S.log", Cp932::encode(QString::fromUtf8("2009/06/10 12:14:58  送信完了\n")));
    s.item("Menu_send")->trigger();
    EXPECT_TRUE(s.form.logViewActive());
    EXPECT_EQ(s.form.findChild<NcEditor*>("RichEdit2")->plainText(),
              QString::fromUtf8("2009/06/10 12:14:58  送信完了\n"));
    // The log view locks everything but its own menu.
    EXPECT_FALSE(s.form.findChild<QToolButton*>("SpeedButton10")->isEnabled());
    EXPECT_FALSE(s.form.findChild<QMenu*>("FileNew")->menuAction()->isEnabled());
    EXPECT_TRUE(s.form.findChild<QMenu*>("Menu_log")->menuAction()->isEnabled());
    EXPECT_FALSE(s.form.findChild<QToolButton*>("SpeedButton13")->isEnabled());

    s.item("Menu_log_e")->trigger();
    // Leaving the log view unlocks the toolbar and the menus again.
    EXPECT_FALSE(s.form.logViewActive());
    EXPECT_TRUE(s.form.findChild<QToolButton*>("SpeedButton10")->isEnabled());
    EXPECT_TRUE(s.form.findChild<QMenu*>("FileNew")->menuAction()->isEnabled());
}

TEST(Startup, UnwritableSettingsAreReportedAndTheWindowStillCloses)
{
    TempHome home;
    Started s(home);
    // Pointing the home at a regular file makes every write below it fail at exit.
    qputenv("KELVRA_HOME", home.file("kelvra.tmp").toUtf8()); // a file: nothing can go below it
    s.item("FileExit1")->trigger();
    EXPECT_FALSE(s.form.isVisible());
    // Exit shows exactly one box for the failed write, and the window closes anyway.
    EXPECT_EQ(s.boxes.shownTexts(), QStringList(QString::fromUtf8("kelvra.INI に書き込めません")));
}

TEST(Startup, QtsOwnDialogsSpeakJapanese)
{
    // SetUpApplication returns true only when Qt's Japanese translations load, after which Qt's
    // own Cancel text is Japanese.
    ASSERT_TRUE(SetUpApplication(*qApp)) << "Qt's Japanese translations are installed";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
              QString::fromUtf8("キャンセル"));
    EXPECT_EQ(QApplication::applicationName(), "Kelvra");
}

// Values the program only passes through keep what they were: a colour with
// a high byte, a folder that Shift-JIS cannot hold.
TEST(Startup, SettingsPassThroughUnchanged)
{
    TempHome home;
    // A folder name with ü and Ø, which Shift-JIS cannot hold, tests that it is stored and read
    // back unchanged.
    const QString folder = QString::fromUtf8("/home/jürgen/NC Ø");
    {
        Started s(home);
        s.form.config().DataFolder = folder;
        s.item("FileExit1")->trigger();
    }
    QByteArray ini = home.read("kelvra.INI");
    // Screen Color is edited between runs to -1, a value with a high byte.
    ini.replace("Screen Color=0\r\n", "Screen Color=-1\r\n");
    home.write("kelvra.INI", ini);
    {
        Started s(home);
        EXPECT_EQ(s.form.config().DataFolder, folder);
        EXPECT_EQ(s.form.config().ScreenColor, -1);
        s.item("FileExit1")->trigger();
    }
    // The second run read -1 and wrote it back unchanged.
    EXPECT_TRUE(home.read("kelvra.INI").contains("Screen Color=-1\r\n"));
    Started again(home);
    // A third start reads the same folder name, so the rewrite kept it too.
    EXPECT_EQ(again.form.config().DataFolder, folder);
}
