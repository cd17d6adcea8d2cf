/*
 * Runs ProcessCommandLine over argument lists against real files in a temporary home folder, and
 * checks both the CommandLineState it fills and the host calls it makes. FakeHost stands in for
 * the main window: it appends each request to calls as text, sends dialogs to a
 * ScriptedDialogService whose shown() list and scripted answers the tests read and set, and moves
 * the data folder to each loaded file's folder. The fixture's host and its boxes persist across
 * run() calls, so tests clear them between runs, and cases that need an unmoved data folder build
 * their own FakeHost. ResetCollectionFile is tested on its own at the end.
 */
#include "app/command_line.h"
#include "support/scripted_dialog_service.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records what the rules ask of the main window. Loading a document makes its
// folder the data folder, as the real editor does.
class FakeHost : public CommandLineHost
{
public:
    // The starting data folder; relative arguments resolve against it until a load moves it.
    explicit FakeHost(QString folder) : m_folder(std::move(folder)) {}

    QString dataFolder() const override { return m_folder; }
    void collectFile(const QString& file) override { load("collect", file); }
    // This always reports success, so a refused send here comes from ProcessCommandLine's own
    // check before the call: S=missing.nc records no "open" entry at all.
    bool openForSending(const QString& file) override
    {
        load("open", file);
        return true;
    }
    void saveChangesPrompt() override { calls.append("prompt"); }
    // The file that the collection keys hand to openForSending after SE=Y; the fixture points it
    // at k.tmp.
    QString collectionFile() const override { return m_collection; }
    void selectProfile(int n) override { calls.append(QString("profile %1").arg(n)); }
    DialogService& dialogs() override { return boxes; }

    void setCollectionFile(const QString& path) { m_collection = path; }

    QStringList calls;
    ScriptedDialogService boxes;

private:
    // Records the verb and path in the form the tests compare against, e.g. "open
    // <home>/data/a.nc", then makes the file's folder the data folder, which
    // CollectedFilesChangeTheBaseFolder depends on.
    void load(const char* what, const QString& file)
    {
        calls.append(QString::fromLatin1(what) + " " + file);
        m_folder = QFileInfo(file).absolutePath();
    }
    QString m_folder;
    QString m_collection;
};

class CommandLineTest : public ::testing::Test
{
protected:
    // Creates three folders and five one-line files. old.nc exists so that R=old.nc has something
    // to overwrite, while missing.nc and new.nc are never created.
    void SetUp() override
    {
        QDir(home.path()).mkpath("data");
        QDir(home.path()).mkpath("other");
        QDir(home.path()).mkpath("OSP");
        for (const char* f : {"data/a.nc", "data/c.nc", "data/old.nc", "other/x.nc", "k.tmp"})
            home.write(f, "O1\n");
        host.setCollectionFile(home.file("k.tmp"));
    }

    // Each call starts from a fresh CommandLineState but reuses the fixture's host, so its calls
    // and boxes accumulate until a test clears them.
    CommandLineState run(const QStringList& args)
    {
        CommandLineState state;
        ProcessCommandLine(args, state, host);
        return state;
    }
    QString data(const QString& name) const { return home.file("data/" + name); }

    TempHome home;
    // Declared after home, so home is already built when this initializer calls home.file("data");
    // members initialize in declaration order.
    FakeHost host{home.file("data")};
};

} // namespace

TEST_F(CommandLineTest, SendRequests)
{
    struct Case
    {
        QStringList args;
        char send;
        QString file; // relative to the settings folder
        QStringList calls;
    };
    // An absolute argument is used as given rather than joined to the data folder, so the expected
    // transfer file is other/x.nc.
    const QString absolute = home.file("other/x.nc");
    const Case cases[] = {
        {{"S=a.nc"}, 'Y', "data/a.nc", {"open " + data("a.nc")}},
        {{"s=a.nc"}, 'Y', "data/a.nc", {"open " + data("a.nc")}},
        {{"/S=a.nc"}, 'Y', "data/a.nc", {"open " + data("a.nc")}},
        {{"S=" + absolute}, 'Y', "other/x.nc", {"open " + absolute}},
        // Only the first transfer is requested; R= then falls through to nothing.
        {{"S=a.nc", "R=b.nc"}, 'Y', "data/a.nc", {"open " + data("a.nc")}},
        {{"S=missing.nc"}, 'N', "data/missing.nc", {}},
    };
    // A fresh host per case keeps an earlier open from moving the data folder: after the
    // absolute-path case the shared host would resolve a.nc under other.
    for (const Case& c : cases) {
        FakeHost fresh(home.file("data"));
        fresh.setCollectionFile(home.file("k.tmp"));
        CommandLineState s;
        ProcessCommandLine(c.args, s, fresh);
        EXPECT_EQ(s.PendingSend, c.send) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.PendingReceive, 'N');
        EXPECT_EQ(s.TransferFileName, home.file(c.file)) << c.args.join(' ').toStdString();
        EXPECT_EQ(fresh.calls, c.calls) << c.args.join(' ').toStdString();
        // Exactly one box for a refused send and none for an accepted one.
        EXPECT_EQ(fresh.boxes.shown().size(), c.send == 'Y' ? 0 : 1);
    }
    // A missing file is reported as the system reports it.
    run({"S=missing.nc"});
    ASSERT_EQ(host.boxes.shown().size(), 1);
    const BoxRequest& box = host.boxes.shown()[0];
    EXPECT_EQ(box.text, QString::fromUtf8("送信ﾃﾞｰﾀ\n") + data("missing.nc") +
                            QString::fromUtf8("が見つかりません｡"));
    EXPECT_EQ(box.caption, QString::fromUtf8("エラー"));
    EXPECT_EQ(box.buttons, BoxButton::Yes);
}

TEST_F(CommandLineTest, CollectionSkipsMissingFilesAndSendsTheRest)
{
    // S01 to S03 each collect a numbered file. The missing one costs one box but does not stop the
    // others, and SE=Y then opens the collection file, which becomes TransferFileName.
    const CommandLineState s = run({"S01=a.nc", "S02=missing.nc", "S03=c.nc", "SE=Y"});
    EXPECT_EQ(host.calls, QStringList({"collect " + data("a.nc"), "collect " + data("c.nc"),
                                       "open " + home.file("k.tmp")}));
    EXPECT_EQ(host.boxes.shown().size(), 1);
    EXPECT_EQ(s.PendingSend, 'Y');
    EXPECT_EQ(s.TransferFileName, home.file("k.tmp"));
}

TEST_F(CommandLineTest, CollectedFilesChangeTheBaseFolder)
{
    // Loading a document makes its folder the data folder for later names.
    home.write("other/a.nc", "O2\n");
    // Collecting other/x.nc moves the data folder to other, so S02=a.nc resolves to other/a.nc.
    // That file is written first, since a missing name would be skipped with a box rather than
    // collected.
    run({"S01=" + home.file("other/x.nc"), "S02=a.nc"});
    EXPECT_EQ(host.calls.last(), "collect " + home.file("other/a.nc"));
}

TEST_F(CommandLineTest, ReceiveAsksBeforeOverwriting)
{
    // Answering No to the overwrite question leaves PendingReceive at 'N'.
    host.boxes.answer(BoxButton::No);
    CommandLineState s = run({"R=old.nc"});
    EXPECT_EQ(s.PendingReceive, 'N');
    ASSERT_EQ(host.boxes.shown().size(), 1);
    EXPECT_EQ(host.boxes.shown()[0].text, QString::fromUtf8("すでに") + data("old.nc") +
                                              QString::fromUtf8("が有ります｡\n上書きしますか？"));
    EXPECT_EQ(host.boxes.shown()[0].icon, BoxIcon::Warning);

    // Cleared so the next answer and count are not mixed with the previous run's box.
    host.boxes.clear();
    host.boxes.answer(BoxButton::Yes);
    EXPECT_EQ(run({"R=old.nc"}).PendingReceive, 'Y');

    host.boxes.clear();
    // new.nc does not exist, so no question is asked and the name resolves under the data folder.
    s = run({"R=new.nc"});
    EXPECT_EQ(s.PendingReceive, 'Y');
    EXPECT_EQ(s.TransferFileName, data("new.nc"));
    // A folder (OSP reception) is not an existing file: no question.
    s = run({"R=" + home.file("OSP")});
    EXPECT_EQ(s.PendingReceive, 'Y');
    EXPECT_TRUE(host.boxes.shown().isEmpty());
}

TEST_F(CommandLineTest, ProfileNumbersAsTheOperatorCountsThem)
{
    struct Case
    {
        QString arg;
        QStringList calls;
        int boxes;
    };
    // Operator numbers 1 to 5 and 12 pass unchanged, 6 to 10 arrive one higher (N=6 gives profile
    // 7), and 11 arrives as 6. 13 is refused with one box, while 0 and negative numbers are
    // ignored without a box.
    const Case cases[] = {
        {"N=1", {"profile 1"}, 0},
        {"N=5", {"profile 5"}, 0},
        {"N=6", {"profile 7"}, 0},
        {"N=10", {"profile 11"}, 0},
        {"N=11", {"profile 6"}, 0},
        {"/n=12", {"profile 12"}, 0},
        {"N=13", {}, 1},
        {"N=0", {}, 0},
        {"N=-4", {}, 0},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.boxes.clear();
        run({c.arg});
        EXPECT_EQ(host.calls, c.calls) << c.arg.toStdString();
        EXPECT_EQ(host.boxes.shown().size(), c.boxes) << c.arg.toStdString();
    }
    host.boxes.clear();
    run({"N=13"});
    EXPECT_EQ(host.boxes.shownTexts(),
              QStringList(QString::fromUtf8("通信設定番号\n13は存在しません｡")));
}

TEST_F(CommandLineTest, NonNumericProfileStopsTheRemainingArguments)
{
    // Letters, an empty value, trailing junk, and eleven digits, which exceed a 32-bit int. Each
    // must stop the run, so the S=a.nc and END that follow leave PendingSend and ExitAfterTransfer
    // untouched.
    for (const QString& bad :
         {QString("N=abc"), QString("N="), QString("N=3x"), QString("N=99999999999")}) {
        host.calls.clear();
        host.boxes.clear();
        const CommandLineState s = run({bad, "S=a.nc", "END"});
        EXPECT_TRUE(s.stoppedOnBadNumber) << bad.toStdString();
        EXPECT_EQ(s.PendingSend, 'N');
        EXPECT_FALSE(s.ExitAfterTransfer);
        EXPECT_EQ(host.boxes.shown().size(), 1);
    }
}

TEST_F(CommandLineTest, EndAndPlainPaths)
{
    // END matches in any case and with a leading slash, but only as the whole argument: ENDX1 is
    // not END.
    EXPECT_TRUE(run({"END"}).ExitAfterTransfer);
    EXPECT_TRUE(run({"/end"}).ExitAfterTransfer);
    EXPECT_FALSE(run({"ENDX1"}).ExitAfterTransfer);

    host.calls.clear();
    const QString first = home.file("other/x.nc");
    // Two plain paths: the save prompt comes first, then only the first path opens and the second
    // is ignored.
    const CommandLineState s = run({first, data("a.nc")});
    EXPECT_EQ(host.calls, QStringList({"prompt", "open " + first})) << "only the first path opens";
    EXPECT_EQ(s.PendingSend, 'N');
    EXPECT_FALSE(s.CommandLineFileOpened) << "cleared when the arguments are done";

    // A path under a folder whose name starts with a key is still a path.
    host.calls.clear();
    // Starts with /END, yet is opened as a file, so key matching needs more than a prefix.
    run({"/ENDMILL/x.nc"});
    EXPECT_EQ(host.calls, QStringList({"prompt", "open /ENDMILL/x.nc"}));
}

TEST_F(CommandLineTest, OddArgumentsAreHarmless)
{
    host.calls.clear();
    // An empty argument, S= with no name, a lone =, a quote, and N= with spaces around its number.
    // Only the last acts, its value trimmed to 3.
    const CommandLineState s = run({"", "S=", "=", "\"", "N= 3 "});
    EXPECT_EQ(s.PendingSend, 'N') << "S= names the data folder itself, not a file";
    EXPECT_EQ(host.calls, QStringList({"profile 3"}));
}

// ResetCollectionFile truncates an existing file to zero bytes, and reports failure with a
// non-empty error text when the file cannot be created.
TEST(CollectionFile, EmptiedAtStartAndItsFailureSaysWhy)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("kelvra.tmp");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("O1\r\n");
    old.close();
    QString error;
    EXPECT_TRUE(ResetCollectionFile(path, &error));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // The parent folder does not exist, so the reset must fail.
    EXPECT_FALSE(ResetCollectionFile(folder.filePath("missing/kelvra.tmp"), &error));
    EXPECT_FALSE(error.isEmpty());
}
