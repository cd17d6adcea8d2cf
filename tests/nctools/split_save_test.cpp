#include "nctools/split_save.h"
#include "platform/cp932.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kTwoPrograms = "%\nO1000 (MAIN)\nG90\nM30\n%\nO2000\n  G91\nM99\n";

QStringList names(const SplitPlan& plan)
{
    QStringList n;
    for (const SplitPart& p : plan.parts)
        n.append(p.fileName);
    return n;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(SplitSave, FileNames)
{
    const struct
    {
        const char* line;
        int serial;
        const char* extension;
        const char* name; // empty: not a file name of its own
    } cases[] = {
        {"O1000 (MAIN)", 0, ".NC", "O1000 .NC"}, // trailing blanks stay
        {"O2000", 0, ".NC", "O2000.NC"},
        {":1234", 0, ".NC", "O1234.NC"},
        {"L10", 0, ".NC", "L10.NC"},
        {"   O3000", 0, "", "O3000"},
        {"O1000", 2, ".NC", "O1000_002.NC"},
        {"O日本 (X)", 0, ".NC", "O日本 .NC"},
        // Names that would leave the folder or cannot be names at all.
        {"O../../x", 0, ".NC", ""},
        {":1/2", 0, "", ""},
        {"O1\\2", 0, "", ""},
        {"O1:2", 0, "", ""},
        {"O1*", 0, "", ""},
        {"O1?", 0, "", ""},
        {"O\"1\"", 0, "", ""},
        {"O<1>", 0, "", ""},
        {"O1|2", 0, "", ""},
        {"O1\x01", 0, "", ""},
        {"O1\t2", 0, "", ""},
        {"O1\xC2\x85", 0, "", ""}, // a C1 control character (NEL)
        {"O1\xE2\x80\xAE"
         "cn.exe",
         0, "", ""}, // a right-to-left override
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitFileName(c.line, c.serial, QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.name))
            << c.line;
    EXPECT_EQ(SplitFileName("O" + QByteArray(254, '1'), 0, ""), "O" + QString(254, '1'));
    EXPECT_EQ(SplitFileName("O" + QByteArray(255, '1'), 0, ""), QString());
    EXPECT_EQ(SplitFileName("O" + QByteArray(252, '1'), 0, ".NC"), QString()); // 256 with it
}

TEST(SplitSave, FilesHoldTheirProgramWithoutPercentLinesOrIndents)
{
    const NcText text(kTwoPrograms);
    SplitOptions options;
    options.extension = ".NC";
    SplitPlan plan = PlanSplit(text, options, {});
    ASSERT_TRUE(plan.refusal.isEmpty());
    EXPECT_EQ(names(plan), QStringList({"O1000 .NC", "O2000.NC"}));
    EXPECT_EQ(SplitFileText(text, plan, plan.parts[0], options, true),
              "O1000 (MAIN)\r\nG90\r\nM30\r\n");
    EXPECT_EQ(SplitFileText(text, plan, plan.parts[1], options, false), "O2000\r\nG91\r\nM99\r\n");

    options.percentFirst = options.percentLast = true;
    options.serialNumber = true;
    plan = PlanSplit(text, options, {});
    EXPECT_EQ(names(plan), QStringList({"O1000 _001.NC", "O2000_002.NC"}));
    EXPECT_EQ(SplitFileText(text, plan, plan.parts[1], options, false),
              "%\r\nO2000\r\nG91\r\nM99\r\n%\r\n");

    // An unticked program is not planned; the serial numbers still count it.
    plan = PlanSplit(text, options, {1});
    EXPECT_EQ(names(plan), QStringList({"O2000_002.NC"}));

    // A preamble goes once to the top of the first file written.
    const NcText withPreamble("(LOT 7)\n\nO1\nX1\nO2\nX2\n");
    plan = PlanSplit(withPreamble, {}, {2});
    EXPECT_EQ(SplitFileText(withPreamble, plan, plan.parts[0], {}, true),
              "(LOT 7)\r\n\r\nO2\r\nX2\r\n");
}

TEST(SplitSave, HostileOrDuplicateNamesAreCaughtBeforeAnythingIsWritten)
{
    const NcText text("O1\nX1\nO../../etc/x\nX2\nO1\nX3\n");
    SplitPlan plan = PlanSplit(text, {}, {});
    EXPECT_TRUE(plan.parts.isEmpty());
    EXPECT_EQ(plan.refusal, QString::fromUtf8("3行目のﾌﾟﾛｸﾞﾗﾑ番号はﾌｧｲﾙ名に使えません｡\n"
                                              "O../../etc/x\n分割保存を中止します｡"));
    // A line that runs on for pages is shown cut short, control characters
    // made visible.
    const QByteArray runOnText = "O1\x07" + QByteArray(10000, '9') + "\n";
    const NcText runOn(runOnText);
    const QString refusal = PlanSplit(runOn, {}, {}).refusal;
    EXPECT_TRUE(refusal.contains(QString::fromUtf8("O1^G999"))) << refusal.toStdString();
    EXPECT_LT(refusal.size(), 200);
    // Unticked, the hostile line is never looked at; the twin names are told.
    plan = PlanSplit(text, {}, {2});
    EXPECT_TRUE(plan.refusal.isEmpty());
    EXPECT_EQ(plan.duplicates, QStringList({"O1"}));
}

// Only what the split writes is looked at for characters Shift-JIS cannot
// hold, file by file, the preamble with the first file.
TEST(SplitSave, CharactersShiftJisCannotHoldAreFoundInTheFilesWritten)
{
    const QByteArray e = QString(QChar(0x00E9)).toUtf8(); // no CP932 code
    const NcText text("O1\nX1\nO2\nX2 (" + e + ")\nO3\nY3 " + e + "\n");
    SplitOptions options;
    options.extension = ".NC";
    SplitPlan plan = PlanSplit(text, options, {});
    SplitCp932Loss loss = FindSplitCp932Loss(text, plan, options);
    EXPECT_EQ(loss.fileNames, QStringList({"O2.NC", "O3.NC"}));
    EXPECT_EQ(loss.firstText, "O2\r\nX2 (" + e + ")\r\n");
    EXPECT_EQ(loss.position, 8);

    // The programs that hold them unticked: nothing is asked.
    plan = PlanSplit(text, options, {2, 4});
    EXPECT_TRUE(FindSplitCp932Loss(text, plan, options).fileNames.isEmpty());

    const NcText preamble("(" + e + ")\nO1\nX1\nO2\nX2\n");
    plan = PlanSplit(preamble, {}, {1});
    loss = FindSplitCp932Loss(preamble, plan, {});
    EXPECT_EQ(loss.fileNames, QStringList({"O2"})) << "the first file written takes the preamble";
    EXPECT_EQ(loss.position, 1);
}

TEST(SplitSave, WritesEveryTickedProgramAndReportsAFailure)
{
    QTemporaryDir folder;
    const NcText text("O1\nX1 (ｶｺｳ)\nO2\nX2\nO3\nX3\n");
    const SplitPlan plan = PlanSplit(text, {}, {2});
    EXPECT_EQ(ExistingSplitTargets(plan, folder.path()), QStringList());
    QList<int> progress;
    SplitResult result = WriteSplit(text, plan, {}, folder.path(), DocumentEncoding::Cp932,
                                    [&](int done) { progress.append(done); });
    EXPECT_EQ(result.written, 2);
    EXPECT_TRUE(result.failedFile.isEmpty());
    EXPECT_EQ(progress, QList<int>({1, 2}));
    EXPECT_EQ(read(folder.filePath("O1")), "O1\r\nX1 " + Cp932::encode("(ｶｺｳ)") + "\r\n");
    EXPECT_EQ(read(folder.filePath("O3")), "O3\r\nX3\r\n"); // no line for the text's end
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("O2")));
    const SplitPlan all = PlanSplit(text, {}, {});
    EXPECT_EQ(ExistingSplitTargets(all, folder.path()),
              QStringList({folder.filePath("O1"), folder.filePath("O3")}));

    // A folder in the way of O2: the file and the reason are reported.
    QDir(folder.path()).mkdir("O2");
    result = WriteSplit(text, all, {}, folder.path(), DocumentEncoding::Cp932);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(result.failedFile, folder.filePath("O2"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"O1", "O3"}))
        << "nothing half-written is left beside them";
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(SplitSave, TheLongestNameTheCheckAllowsIsWritten)
{
    QTemporaryDir folder;
    const QByteArray name = "O" + QByteArray(254, '7');
    const NcText text(name + "\nX1\n");
    const SplitPlan plan = PlanSplit(text, {}, {});
    ASSERT_TRUE(plan.refusal.isEmpty());
    const SplitResult result = WriteSplit(text, plan, {}, folder.path(), DocumentEncoding::Cp932);
    EXPECT_EQ(result.written, 1) << result.error.toStdString();
    EXPECT_EQ(read(folder.filePath(QString::fromLatin1(name))), name + "\r\nX1\r\n");
}
