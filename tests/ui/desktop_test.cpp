/*
 * Exercises the main window's desktop side through the Window helper, with recording desktop
 * services and scripted message boxes. TrayTipAfter and TrayTipOnHiding are checked as pure
 * functions of transfer kind and status text. The Tray tests then minimise the window and follow
 * it into and out of the tray through a transfer, a held DNC run, a cancelled exit and a cancelled
 * tray send. Further tests cover the desktop and Open With launchers, the help page and its
 * fallback viewer, and the test and completion mails that SystemDesktopServices hands to a mail
 * command.
 */
#include "common/tray_tip.h"
#include "dnc/dnc_form.h"
#include "editor/nc_editor.h"
#include "platform/desktop_entry.h"
#include "platform/system_desktop_services.h"
#include "support/transfer_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

// Turns this file's UTF-8 literals into QString, since the expected texts hold Japanese and
// half-width kana.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

void minimise(Window& w)
{
    w.form->showMinimized();
    QTest::qWait(50); // the window goes to the tray after the minimise itself
}

} // namespace

TEST(TrayTip, FollowsTheTransferBar)
{
    // Each row is one status-bar update. The tip's prefix follows the kind and the text: a Send
    // waiting text gives 送信, a Send remaining-bytes or hold text gives 送信中, and DNC texts that set
    // a tip give DNC送信中. The sending banner, empty panel-1 text and kind None leave the tip as it
    // was.
    const struct
    {
        TrayTransfer kind;
        int panel;
        const char* text;
        const char* tip; // nullptr: the tip stays
    } cases[] = {
        {TrayTransfer::Send, 2, "送信待機中", "Kelvra 送信 - 送信待機中"},
        {TrayTransfer::Send, 1, "残り 1,234ﾊﾞｲﾄ 00:00:05",
         "Kelvra 送信中 - 残り 1,234ﾊﾞｲﾄ 00:00:05"},
        {TrayTransfer::Send, 1, "", nullptr},
        {TrayTransfer::Send, 2, "＜＜ 送信中 ＞＞", nullptr},
        {TrayTransfer::Send, 2, "NC機が一時停止中", "Kelvra 送信中 - NC機が一時停止中"},
        {TrayTransfer::Dnc, 1, "<< DNC運転ﾓｰﾄﾞ >> ﾚﾍﾞﾙ1",
         "Kelvra DNC送信中 - << DNC運転ﾓｰﾄﾞ >> ﾚﾍﾞﾙ1"},
        {TrayTransfer::Dnc, 2, "NC機が一時停止中", "Kelvra DNC送信中 - NC機が一時停止中"},
        {TrayTransfer::Dnc, 2, "＜＜ 送信中 ＞＞", nullptr},
        {TrayTransfer::Receive, 2, "受信待機中", "Kelvra 受信 - 受信待機中"},
        {TrayTransfer::None, 2, "送信待機中", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> tip = TrayTipAfter(c.kind, c.panel, U(c.text));
        EXPECT_EQ(tip.has_value(), c.tip != nullptr) << c.text;
        if (tip && c.tip)
            EXPECT_EQ(*tip, U(c.tip));
    }
    // Text longer than the tray allows is cut so the whole tip, prefix included, comes to
    // kTrayTipLength characters; 80 x's come out at exactly that size.
    EXPECT_EQ(TrayTipAfter(TrayTransfer::Send, 1, QString(80, 'x'))->size(), kTrayTipLength);
}

// Going to the tray the tip is "Kelvra", unless the control holds a DNC run.
TEST(TrayTip, OnHidingTellsOnlyAHoldAtOnce)
{
    // Per the rows, only the hold text during a Send or DNC transfer gives a full tip at once; any
    // other state, or no transfer, leaves the plain name.
    const struct
    {
        TrayTransfer kind;
        const char* state;
        const char* tip;
    } cases[] = {
        {TrayTransfer::Dnc, "NC機が一時停止中", "Kelvra DNC送信中 - NC機が一時停止中"},
        {TrayTransfer::Dnc, "＜＜ 送信中 ＞＞", "Kelvra"},
        {TrayTransfer::Send, "送信待機中", "Kelvra"},
        {TrayTransfer::Send, "NC機が一時停止中", "Kelvra 送信中 - NC機が一時停止中"},
        {TrayTransfer::None, "NC機が一時停止中", "Kelvra"},
        {TrayTransfer::None, "", "Kelvra"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayTipOnHiding(c.kind, U(c.state)), U(c.tip)) << c.state;
}

TEST(Tray, MinimisingHidesInTheTrayOnlyWhereThereIsOne)
{
    // The same steps run without and with a tray. Only with one does minimising hide the window
    // and show the icon, and a click on the icon brings the window back and removes the icon.
    for (bool trayThere : {false, true}) {
        SCOPED_TRACE(trayThere);
        TempHome home;
        home.write("kelvra.INI", "[Options]\r\nop8=1\r\n");
        Window w(home);
        w.desktop.trayAvailable = trayThere;
        minimise(w);
        EXPECT_EQ(w.form->hiddenInTray(), trayThere);
        EXPECT_EQ(w.form->trayIconShown(), trayThere);
        EXPECT_EQ(w.form->isVisible(), !trayThere) << "without a tray the window stays reachable";
        if (!trayThere)
            continue;
        EXPECT_EQ(w.form->trayTip(), "Kelvra");
        w.form->trayIconClicked();
        EXPECT_TRUE(w.form->isVisible());
        EXPECT_FALSE(w.form->hiddenInTray());
        EXPECT_FALSE(w.form->trayIconShown());
    }
}

TEST(Tray, ATransferInTheTrayTellsItsStateAndKeepsTheWindowThere)
{
    TempHome home;
    home.write("kelvra.INI", "[Options]\r\nop8=1\r\n");
    home.write("O1.NC", "O1\r\nM30\r\n");
    Window w(home, {home.file("O1.NC")});
    w.desktop.trayAvailable = true;
    // The factory hands the form a MemoryLink that Window keeps alive; because the control never
    // starts, the send stays waiting until it is stopped.
    w.form->setLinkFactory(
        [&](TransferState&, TransferView&, const ActiveProfile&, const Options&) {
            return w.keep(std::make_unique<MemoryLink>()); // a control that never starts
        });
    minimise(w);
    ASSERT_TRUE(w.form->hiddenInTray());
    w.button("SpeedButton10")->click(); // as the tray's menu would, without emptying
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.form->trayTip() == U("Kelvra 送信 - 送信待機中"); }, 5000));
    w.form->trayIconClicked();
    EXPECT_TRUE(w.form->hiddenInTray()) << "a click does nothing while a transfer runs";
    w.boxes.setDefaultAnswer(BoxButton::Ok);
    // Stopping brings the abort box, answered Ok by default; after the transfer completes, the tip
    // falls back to the plain name and a click restores the window again.
    w.form->findChild<QAction*>("stop_s")->trigger();
    ASSERT_TRUE(w.waitForCompletion());
    EXPECT_TRUE(w.boxes.shownTexts().contains(U("送信(受信)を中止しました｡")));
    EXPECT_EQ(w.form->trayTip(), "Kelvra");
    w.form->trayIconClicked();
    EXPECT_TRUE(w.form->isVisible());
}

// A DNC run the control holds (DC3) before the window goes to the tray: the
// tip tells the hold at once, not only when the control lets go again.
TEST(Tray, AHoldThatBeganBeforeShowsInTheTipAtOnce)
{
    TempHome home;
    home.write("kelvra.INI", "[Options]\r\nop8=1\r\n");
    home.write("MAIN.NC", "O1\r\nX1\r\nM30\r\n");
    Window w(home, {home.file("MAIN.NC")}, "[Setting_S]\r\nDNC_Send=1\r\n");
    w.desktop.trayAvailable = true;
    w.boxes.setDefaultAnswer(BoxButton::Ok);
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    w.form->setLinkFactory(
        [&](TransferState&, TransferView&, const ActiveProfile&, const Options&) {
            // onSend blocks at the first character until released or ten seconds pass, reporting
            // the hold through holdObserver on both sides; exchange makes every later call return
            // false at once.
            auto line = std::make_unique<MemoryLink>();
            line->input = "%";
            MemoryLink* link = line.get();
            // The control holds the line at the first character, for at most
            // ten seconds.
            line->onSend = [&, link](qsizetype, char) {
                if (held.exchange(true))
                    return false;
                link->holdObserver(true);
                QElapsedTimer waited;
                waited.start();
                while (!released && waited.elapsed() < 10000)
                    QThread::msleep(5);
                link->holdObserver(false);
                return false;
            };
            return w.keep(std::move(line));
        });
    // A timer polls every 10 ms for the modal DNC dialog the send button opens. It picks the
    // dialog's first entry and confirms it, then stops and deletes itself, because the dialog's
    // own loop would otherwise block the test.
    auto* picker = new QTimer;
    picker->setInterval(10);
    QObject::connect(picker, &QTimer::timeout, [picker] {
        auto* dialog = qobject_cast<TDncForm*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        picker->stop();
        picker->deleteLater();
        dialog->ComboBox1->setCurrentIndex(0);
        dialog->Button1Click();
    });
    picker->start();
    w.button("SpeedButton10")->click();
    // The guard releases the hold if an assertion leaves early, so the transfer thread is not kept
    // blocked for the full ten seconds.
    const auto release = qScopeGuard([&] { released = true; });
    // The hold shows in panel 2 before minimising, so the tray tip has to come from the state
    // already shown rather than from a later update.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.transferPanel(2) == HeldByControlText(); }, 5000));
    minimise(w);
    ASSERT_TRUE(w.form->hiddenInTray());
    EXPECT_EQ(w.form->trayTip(), U("Kelvra DNC送信中 - NC機が一時停止中"));
    released = true;
    ASSERT_TRUE(w.waitForCompletion());
}

TEST(Tray, ACancelledExitLeavesTheProgramInTheTray)
{
    TempHome home;
    home.write("kelvra.INI", "[Options]\r\nop8=1\r\n");
    Window w(home);
    w.desktop.trayAvailable = true;
    // An unsaved edit makes exit ask about saving. Cancel keeps the program running, still hidden
    // with its icon, while No lets the exit go through and removes the icon with the window.
    w.form->editor()->replaceSelection("G01");
    minimise(w);
    w.boxes.answer(BoxButton::Cancel); // the unsaved-changes question
    w.form->findChild<QAction*>("FileExit_s")->trigger();
    EXPECT_TRUE(w.form->trayIconShown());
    EXPECT_TRUE(w.form->hiddenInTray());
    w.boxes.answer(BoxButton::No);
    w.form->findChild<QAction*>("FileExit_s")->trigger();
    EXPECT_FALSE(w.form->trayIconShown()) << "the icon goes with the window";
}

TEST(Tray, TheTraysSendAsksBeforeDroppingEdits)
{
    TempHome home;
    Window w(home);
    w.form->editor()->replaceSelection("G01");
    // With No to the save question the send still goes on, and the single file request shows it
    // asked for the file to send.
    w.boxes.setDefaultAnswer(BoxButton::No);
    w.form->findChild<QAction*>("Send")->trigger();
    ASSERT_FALSE(w.boxes.shown().isEmpty());
    EXPECT_TRUE(w.boxes.shownTexts().first().contains(U("変更")));
    EXPECT_EQ(w.boxes.fileRequests().size(), 1) << "then the file to send";
}

// The tray's send with unsaved edits, answered "いいえ" (or "はい" with the
// save dialog cancelled), then the file to send cancelled: the document stays
// as it was, so neither "保存" nor the exit's "はい" can write an emptied text
// over its file.
TEST(Tray, ACancelledTraySendLeavesTheDocumentAsItWas)
{
    const QByteArray original = "O1\r\nM30\r\n";
    const QByteArray edited = "G01 O1\r\nM30\r\n";
    // Four runs: the save question answered No, or Yes with its save dialog cancelled, then the
    // result written either through the save button or through exit.
    for (const bool yesFirst : {false, true}) {
        for (const bool byExit : {false, true}) {
            SCOPED_TRACE(std::string(yesFirst ? "yes" : "no") + (byExit ? ", exit" : ", save"));
            TempHome home;
            home.write("J.NC", original);
            Window w(home, {home.file("J.NC")});
            w.form->editor()->replaceSelection("G01 ");
            ASSERT_TRUE(w.form->editor()->isModified());

            // Answers are queued in the order the boxes appear: the save question, the save dialog
            // when Yes, then the send's file dialog.
            w.boxes.answer(yesFirst ? BoxButton::Yes : BoxButton::No); // save the edits?
            if (yesFirst)
                w.boxes.answerFileCancel(); // the save dialog
            w.boxes.answerFileCancel();     // the file to send
            w.boxes.setDefaultAnswer(BoxButton::Ok);
            w.form->findChild<QAction*>("Send")->trigger();
            EXPECT_EQ(w.lines, 0) << "nothing was sent";
            EXPECT_TRUE(w.boxes.shownTexts().contains(U("送信ﾃﾞｰﾀが有りません｡")));
            EXPECT_EQ(w.form->editor()->plainText().toUtf8(), edited);
            EXPECT_TRUE(w.form->editor()->isModified());
            EXPECT_EQ(home.read("J.NC"), original);

            // Either path must then write the edited text, with G01 before O1, over the file; a
            // document emptied by the cancelled send would fail this check.
            if (byExit) {
                // Exit asks to save, gets Yes and the same file name, and the window then closes.
                w.boxes.answer(BoxButton::Yes);
                w.boxes.answerFile(home.file("J.NC"));
                w.form->findChild<QAction*>("FileExit1")->trigger();
                EXPECT_FALSE(w.form->isVisible());
            } else {
                w.button("SpeedButton3")->click(); // "保存"
            }
            EXPECT_EQ(home.read("J.NC"), edited) << "the text written is the document's";
        }
    }
}

TEST(Launchers, DesktopAndOpenWithEntriesAreWrittenOrTheFailureIsTold)
{
    TempHome home;
    QTemporaryDir desk, data;
    // The launchers go to folders set on the recording desktop services, so the test writes only
    // under temporary directories.
    const QString apps = data.filePath("applications");
    Window w(home);
    w.desktop.desktop = desk.path() + "/My Desktop";
    w.desktop.applications = apps;
    w.form->findChild<QAction*>("DeskTop_set")->trigger();
    // A second DeskTop_set overwrites the same launcher, which the single-entry listing checks.
    w.form->findChild<QAction*>("DeskTop_set")->trigger(); // twice: still one launcher
    w.form->findChild<QAction*>("SendTo_set")->trigger();
    EXPECT_TRUE(w.boxes.shown().isEmpty());
    EXPECT_EQ(QDir(desk.path() + "/My Desktop").entryList(QDir::Files),
              QStringList({"KelvraX.desktop"}));
    QFile openWith(apps + "/kelvra.desktop");
    ASSERT_TRUE(openWith.open(QIODevice::ReadOnly));
    const QByteArray text = openWith.readAll();
    // The Open With entry claims the NC file type and plain text, and its command line ends with
    // %F so several files can be passed at once.
    EXPECT_TRUE(text.contains("MimeType=text/x-kelvra-nc;text/plain;"));
    EXPECT_TRUE(text.contains(" %F\n"));
    // The NC programs' own file type is declared with it.
    QFile package(data.filePath("mime/packages/kelvra.xml"));
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(package.readAll()), NcMimePackageText());
    // Only the applications folder is reported as changed; the desktop folder is not.
    EXPECT_EQ(w.desktop.changedLauncherFolders, QStringList({apps}))
        << "file managers are told of the Open With launcher only";
    // The entries are validated only where desktop-file-validate is installed; elsewhere their
    // format goes unchecked.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        for (const QString& path :
             {desk.path() + "/My Desktop/KelvraX.desktop", apps + "/kelvra.desktop"}) {
            QProcess check;
            check.start(validator, {path});
            ASSERT_TRUE(check.waitForFinished(10000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
        }
    }

    // A desktop folder that cannot be made: told, with the path.
    home.write("blocker", "a file where a folder should be");
    // A plain file stands where the desktop folder's parent should be, so making the folder fails
    // and the one box names that path.
    w.desktop.desktop = home.file("blocker") + "/Desktop";
    w.boxes.setDefaultAnswer(BoxButton::Ok);
    w.form->findChild<QAction*>("DeskTop_set")->trigger();
    ASSERT_EQ(w.boxes.shown().size(), 1);
    EXPECT_TRUE(w.boxes.shownTexts().first().startsWith(U("ｼｮｰﾄｶｯﾄを作成できませんでした｡\n") +
                                                        home.file("blocker")));
}

TEST(Help, OpensInTheBrowserOrInItsOwnViewerOrSaysItIsMissing)
{
    TempHome home;
    Window w(home);
    w.boxes.setDefaultAnswer(BoxButton::Ok);
    // The help path first points at a missing file, so the only box is the error. Once the page
    // exists, the recording desktop opens it as a local URL and no viewer dialog is made.
    w.form->setHelpFile(home.file("help/index.html"));
    w.form->findChild<QAction*>("Menu_help1")->trigger();
    ASSERT_EQ(w.boxes.shown().size(), 1);
    EXPECT_EQ(w.boxes.shown().first().text, U("ﾍﾙﾌﾟﾌｧｲﾙが見つかりません｡"));
    EXPECT_EQ(w.boxes.shown().first().caption, U("ｴﾗｰ"));

    QDir().mkpath(home.file("help"));
    home.write("help/index.html", "<html><body><h1>Kelvra</h1></body></html>");
    w.form->findChild<QAction*>("Menu_help1")->trigger();
    ASSERT_EQ(w.desktop.openedUrls.size(), 1);
    EXPECT_EQ(w.desktop.openedUrls.first(), QUrl::fromLocalFile(home.file("help/index.html")));
    EXPECT_EQ(w.form->findChild<QDialog*>("HelpViewer"), nullptr);

    w.desktop.urlsOpen = false; // no browser on this machine
    w.form->findChild<QAction*>("Menu_help1")->trigger();
    // With urlsOpen false the opening fails, so the form falls back to its own HelpViewer dialog.
    auto* viewer = w.form->findChild<QDialog*>("HelpViewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());

    // The version box's caption and text both start with the program's name followed by Ver.
    w.form->findChild<QAction*>("Menu_ver")->trigger();
    EXPECT_TRUE(w.boxes.shown().last().caption.startsWith("Kelvra Ver"));
    EXPECT_TRUE(w.boxes.shown().last().text.startsWith("Kelvra Ver"));
}

TEST(Help, TheProgramShipsItsHelpBesideIt)
{
    // The build puts the pages beside the program; the window finds them there.
    const QString shipped = QStringLiteral(KELVRA_HELP_DIR "/index.html");
    QFile page(shipped);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << shipped.toStdString();
    EXPECT_TRUE(page.readAll().contains("<title>Kelvra"));
}

// The settings dialog's test mail: the command gets the mail on its input
// and the window hears how it went, without waiting for it.
TEST(TestMail, GoesToTheMailCommandAndAFailureIsTold)
{
    // Only this test lets the mail command run: it is a harmless stand-in.
    qunsetenv("KELVRA_NO_DESKTOP_ACTIONS");
    // The guard sets KELVRA_NO_DESKTOP_ACTIONS again even if an assertion leaves the test early,
    // so later tests keep commands from running.
    const auto restore = qScopeGuard([] { qputenv("KELVRA_NO_DESKTOP_ACTIONS", "1"); });
    QTemporaryDir dir;
    const QString written = dir.filePath("mail");
    struct Case
    {
        QString command;
        QString reportStart; // "" when it went
    };
    // One command writes its input to a file, one cannot be started and one exits with 1. An empty
    // report means the mail went; otherwise the report starts with the command and the reason.
    const Case cases[] = {
        {"/usr/bin/tee " + written, ""},
        {"/nonexistent/sendmail -t", "/nonexistent/sendmail を起動できません"},
        {"/bin/false", "/bin/false の終了コード 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        SystemDesktopServices desktop(c.command, QString());
        std::optional<QString> report;
        desktop.sendTestMail("op@example.com", U("件名"), "body",
                             [&](const QString& r) { report = r; });
        // sendTestMail returns before the callback fires; the report arrives only through the
        // event loop that qWaitFor runs.
        EXPECT_FALSE(report.has_value()) << "the window does not wait";
        ASSERT_TRUE(QTest::qWaitFor([&] { return report.has_value(); }, 10000))
            << c.command.toStdString();
        if (c.reportStart.isEmpty())
            EXPECT_TRUE(report->isEmpty()) << report->toStdString();
        else
            EXPECT_TRUE(report->startsWith(c.reportStart)) << report->toStdString();
    }
    QFile mail(written);
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mail.readAll().contains("op@example.com"));
}

// The completion mail takes the test mail's path: nothing waits for the
// command to start, and before the program ends a bounded wait hands the
// mail over, even without an event loop and to a command that is slow to
// read or to end.
TEST(NotificationMail, GoesToTheMailCommandBeforeTheProgramEnds)
{
    qunsetenv("KELVRA_NO_DESKTOP_ACTIONS"); // harmless stand-in commands only
    const auto restore = qScopeGuard([] { qputenv("KELVRA_NO_DESKTOP_ACTIONS", "1"); });
    QTemporaryDir dir;
    const QString written = dir.filePath("mail");
    const QString release = dir.filePath("release");
    // The second command starts reading only after 0.2 s, then stays running until the release
    // file exists.
    for (const QString& command : {"/usr/bin/tee " + written,
                                   // reads late, then holds on until the test lets it end
                                   "/bin/sh -c \"sleep 0.2; cat > " + written + "; while [ ! -e " +
                                       release + " ]; do sleep 0.05; done\""}) {
        SCOPED_TRACE(command.toStdString());
        QFile::remove(written);
        QFile::remove(release);
        SystemDesktopServices desktop(command, QString());
        desktop.sendMail("op@example.com", U("件名"), U("送信無事完了しました｡"));
        if (command.contains(release)) {
            // While that command still runs, a 50 ms wait returns false. Creating the release file
            // lets it end, so the long wait then returns true.
            EXPECT_FALSE(desktop.waitForMails(50))
                << "a command that holds on is waited for only so long";
            QFile(release).open(QIODevice::WriteOnly);
        }
        EXPECT_TRUE(desktop.waitForMails(20000));
        QFile mail(written);
        ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
        // The file must hold exactly what ComposeNotificationMail builds, which shows the command
        // got the whole mail on its input.
        EXPECT_EQ(mail.readAll(),
                  ComposeNotificationMail("op@example.com", U("件名"), U("送信無事完了しました｡")));
    }
}
