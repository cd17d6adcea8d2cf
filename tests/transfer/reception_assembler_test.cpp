#include "serial/tape_code.h"
#include "transfer/reception_assembler.h"

#include <gtest/gtest.h>

namespace {

using End = ReceptionAssembler::End;

// A tape as a control punches it: leader, the text in the code, trailer.
QByteArray tape(const QByteArray& text, ConversionMode mode)
{
    QByteArray bytes(10, '\0');
    for (char c : text) {
        if (const auto b = EncodeForLine(uint8_t(c), mode))
            bytes += char(*b);
    }
    return bytes + QByteArray(10, '\0');
}

struct Received
{
    QList<QByteArray> lines;
    QStringList log;
    End end = End::None;
    qsizetype used = 0;
    QString ospName;
};

Received receive(const QByteArray& bytes, const ReceptionFormat& format)
{
    ReceptionAssembler assembler(format);
    ReceptionOutput out;
    Received r;
    // A byte at a time, as the slowest line would give them: nothing may
    // depend on where the reads split the tape.
    for (qsizetype i = 0; i < bytes.size() && assembler.phase() != ReceptionAssembler::Phase::Ended;
         ++i)
        r.used += assembler.feed(bytes.mid(i, 1), out);
    r.lines = out.lines;
    r.log = out.log;
    r.end = assembler.end();
    r.ospName = assembler.ospFileName();
    return r;
}

ReceptionFormat format(int code, int word = 2, int change = 0, int endCode = 0, int seChar = 3)
{
    ReceptionFormat f;
    f.Code = code;
    f.Word = word;
    f.Change = change;
    f.EndCode = endCode;
    f.SEChar = seChar;
    return f;
}

QList<QByteArray> lines(std::initializer_list<const char*> texts)
{
    QList<QByteArray> result;
    for (const char* t : texts)
        result.append(t);
    return result;
}

} // namespace

// Tapes and the lines each must give.
TEST(ReceptionAssembler, TapesAndTheirLines)
{
    using M = ConversionMode;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        ReceptionFormat format;
        QList<QByteArray> lines;
        End end;
    };
    const Case cases[] = {
        {"percent framing, blanks inserted, % at both ends", tape("%\nO1234\nG01X10.\n%\n", M::Iso),
         format(3, 0, 0, 0, 2), lines({"%", "O1234", "G01 X10.", "%"}), End::Percent},
        {"detected ISO", tape("%\nO1\nG0X1.\n%\n", M::Iso), format(0), lines({"O1", "G0X1."}),
         End::Percent},
        {"detected EIA: 0x13 is the digit 3", tape("%\nO3\nX3.3\n%\n", M::Eia), format(0),
         lines({"O3", "X3.3"}), End::Percent},
        {"program letter : becomes O", tape("%\n:100\nM30\n%\n", M::Iso), format(3, 2, 1),
         lines({"O100", "M30"}), End::Percent},
        {"program letter O becomes :", tape("%\nO100\n%\n", M::Iso), format(3, 2, 2),
         lines({":100"}), End::Percent},
        {"a lone O goes on after the line end", tape("%\nO\n1234\nM30\n%\n", M::Iso), format(3),
         lines({"O1234", "M30"}), End::Percent},
        {"CR ends lines with EndCode 2", QByteArray("%\rO1\rM30\r%\r"), format(1, 2, 0, 2),
         lines({"O1", "M30"}), End::Percent},
        {"CR is dropped with EndCode 0", QByteArray("%\r\nO1\r\nM30\r\n%\r\n"), format(1),
         lines({"O1", "M30"}), End::Percent},
        {"blanks removed outside comments", tape("%\nG01 X1. (A B)\n%\n", M::Iso), format(3, 1),
         lines({"G01X1.(A B)"}), End::Percent},
        {"a % inside a comment is text", tape("%\nO1 (50% FEED)\nM30\n%\n", M::Iso), format(3),
         lines({"O1 (50% FEED)", "M30"}), End::Percent},
        {"the final % ends at once and keeps its line", tape("%\nO1\nM30%", M::Iso), format(3),
         lines({"O1", "M30"}), End::Percent},
        {"blank lines before the leading % are not data", tape("\n\n\n%\nO1\n%\n", M::Iso),
         format(3), lines({"O1"}), End::Percent},
        {"marker lines of the control are dropped", tape("%\nO1\nO&FW1\nM30\n%\n", M::Iso),
         format(3), lines({"O1", "M30"}), End::Percent},
        {"DC4 inside a block cuts the tape, the block kept", QByteArray("%\nO1\nM30") + char(0x14),
         format(1), lines({"O1", "M30"}), End::Cancelled},
        {"DC4 after a block ends the tape", QByteArray("%\nO1\nM30\n") + char(0x14), format(1),
         lines({"O1", "M30"}), End::StopSignal},
        {"CAN ends too", tape("%\nO1\n", M::Iso) + char(0x18), format(3), lines({"O1"}),
         End::StopSignal},
        {"tape feed and rub-out mean nothing",
         QByteArray("%\nO1") + char(0x7F) + char(0) + QByteArray("2\n%\n"), format(1),
         lines({"O12"}), End::Percent},
        {"lower case ends ISO as incomplete, no % added", tape("%\nO1\nG0x1.\nM30\n%\n", M::Iso),
         format(3, 2, 0, 0, 2), lines({"%", "O1"}), End::BadCharacter},
        {"lower case is stored in ASCII", QByteArray("%\nO1\nG0x1.\n%\n"), format(1),
         lines({"O1", "G0x1."}), End::Percent},
    };
    for (const Case& c : cases) {
        const Received r = receive(c.bytes, c.format);
        EXPECT_EQ(r.lines, c.lines) << c.name;
        EXPECT_EQ(r.end, c.end) << c.name;
    }
}

TEST(ReceptionAssembler, StartAndEndAreLogged)
{
    const Received r = receive(tape("%\nO1\n%\n", ConversionMode::Iso), format(0, 2, 0, 0, 2));
    EXPECT_EQ(r.log, QStringList({QString::fromUtf8("  自動判別でISOｺｰﾄﾞを検出\n"),
                                  QString::fromUtf8("  開始文字(%OP:LNG$)を受信 開始文字%\n"),
                                  QString::fromUtf8("  ﾃﾞｰﾀ受信開始\n"),
                                  QString::fromUtf8("  受信ﾃﾞｰﾀの先頭に％を付加\n"),
                                  QString::fromUtf8("  NC機より完了（％）を受信した為終了\n"),
                                  QString::fromUtf8("  受信ﾃﾞｰﾀの最後部に％を追加\n")}));
    // The final "%" is the last byte used: the trailer is not data.
    EXPECT_EQ(r.used, 10 + 6);
}

// The header names the file, also when a "%" line comes before it: the "%"
// of "$NAME%" belongs to the header and never ends the tape.
TEST(ReceptionAssembler, OspHeaderNamesTheFile)
{
    for (const QByteArray leading : {QByteArray(), QByteArray("%\n"), QByteArray("\n%\n")}) {
        SCOPED_TRACE(leading.constData());
        ReceptionFormat f = format(3);
        f.osp = true;
        const Received r =
            receive(tape(leading + "$PROG MIN%\nO1\nM30\n%\n", ConversionMode::Iso), f);
        EXPECT_EQ(r.ospName, "PROGMIN");
        // A "%" line before the header is stored as it came.
        EXPECT_EQ(r.lines, leading.isEmpty() ? lines({"O1", "M30"}) : lines({"%", "O1", "M30"}));
        EXPECT_EQ(r.end, End::Percent);
        EXPECT_TRUE(r.log.contains(QString::fromUtf8("  NC機よりﾌｧｲﾙ名受信 ﾌｧｲﾙ名はPROGMIN\n")));
    }
}

TEST(ReceptionAssembler, TheWaitForTheStartSkipsNoise)
{
    // Noise before the start (a DC2, stray parity) does not start the data.
    QByteArray bytes = QByteArray(1, char(0x12)) + tape("X%\nO1\n%\n", ConversionMode::Iso);
    const Received r = receive(bytes, format(0));
    EXPECT_EQ(r.lines, lines({"O1"}));
    EXPECT_EQ(r.end, End::Percent);
}

TEST(ReceptionAssembler, ParityErrorsAreCountedWithTheirLines)
{
    QByteArray bytes = tape("%\nO1\nG0X1.\n%\n", ConversionMode::Iso);
    const qsizetype x = bytes.indexOf(char(0xD8)); // "X" with its parity bit
    ASSERT_GE(x, 0);
    bytes[x] = 'X'; // and without it, on line 3
    ReceptionAssembler assembler(format(3));
    ReceptionOutput out;
    assembler.feed(bytes, out);
    EXPECT_EQ(assembler.parityErrors(), 1);
    EXPECT_EQ(assembler.parityErrorLines(), QList<qint64>({2})) << "the file's line 2";
    EXPECT_EQ(out.lines, lines({"O1", "G0X1."})) << "the character is kept";

    // ASCII: the port marks a bad byte as 0xFF 0x00 <byte>.
    ReceptionAssembler ascii(format(1));
    ReceptionOutput asciiOut;
    ascii.feed(QByteArray("%\nO1\nX") + char(0xFF) + char(0) + "1\n%\n", asciiOut);
    EXPECT_EQ(ascii.parityErrors(), 1);
    EXPECT_EQ(asciiOut.lines, lines({"O1", "X1"}));
}

// A line without end is capped; the piece that came is kept, and the tape
// is not complete.
TEST(ReceptionAssembler, ALineWithoutEndIsCapped)
{
    ReceptionFormat f = format(1);
    f.maxLine = 1000;
    ReceptionAssembler assembler(f);
    ReceptionOutput out;
    assembler.feed("%\nO1\n", out);
    assembler.feed(QByteArray(f.maxLine + 10, 'X'), out);
    EXPECT_EQ(assembler.end(), End::LineTooLong);
    EXPECT_FALSE(assembler.complete());
    EXPECT_EQ(out.lines, QList<QByteArray>({"O1", QByteArray(f.maxLine, 'X')}));
}

// A tape that follows an end "%" on a line always read begins as if its
// own "%" line had come: its program follows, and its own "%" line (when
// the next tape brings one) ends it at once, with no program in it.
TEST(ReceptionAssembler, ATapeCanBeginAfterAnEndPercent)
{
    for (const bool ownPercent : {false, true}) {
        ReceptionAssembler assembler(format(3, 2, 0, 0, 3));
        ReceptionOutput out;
        assembler.beginAfterPercent(ConversionMode::Iso, out);
        EXPECT_EQ(assembler.phase(), ReceptionAssembler::Phase::Receiving);
        assembler.feed(tape(ownPercent ? "\n%\nO2\n" : "\nO2\nM30\n%", ConversionMode::Iso), out);
        EXPECT_EQ(assembler.end(), End::Percent);
        EXPECT_EQ(assembler.programLinesStored(), ownPercent ? 0 : 2);
    }
}

TEST(ReceptionAssembler, FinishingFromOutside)
{
    // DSR lost: the line in progress is kept and the tape closed; the
    // operator's stop keeps only complete lines and adds nothing.
    for (bool dsrLost : {true, false}) {
        ReceptionAssembler assembler(format(1, 2, 0, 0, 1));
        ReceptionOutput out;
        assembler.feed("%\nO1\nM3", out);
        assembler.finish(dsrLost, out);
        EXPECT_EQ(out.lines, dsrLost ? lines({"O1", "M3", "%"}) : lines({"O1"})) << dsrLost;
        EXPECT_TRUE(assembler.complete());
    }
}

// Noise before an EIA tape (a stray byte of either parity, a control
// character) must not decide the code: the detection starts again at the
// next byte, and nothing before the start counts as a parity error.
TEST(ReceptionAssembler, NoiseBeforeTheStartDecidesNoCode)
{
    for (const char noise : {char(0x8D), char(0x03), char(0x12), char(0x7E), char(0xA0)}) {
        const QByteArray bytes =
            QByteArray(1, noise) + tape("%\nO1234\nG01X10.\n%\n", ConversionMode::Eia);
        ReceptionAssembler assembler(format(0));
        ReceptionOutput out;
        assembler.feed(bytes, out);
        EXPECT_EQ(assembler.mode(), ConversionMode::Eia) << int(uint8_t(noise));
        EXPECT_EQ(out.lines, lines({"O1234", "G01X10."})) << int(uint8_t(noise));
        EXPECT_EQ(assembler.parityErrors(), 0) << int(uint8_t(noise));
        EXPECT_EQ(assembler.end(), End::Percent) << int(uint8_t(noise));
    }
}

// Warnings name the line of the file the operator will find the fault in:
// an added "%" line counts, the unstored "%" line of the tape and the line
// end inside a split program number do not.
TEST(ReceptionAssembler, WarningsNameTheLineOfTheFile)
{
    struct Case
    {
        const char* text;
        int seChar;
        qint64 line;
    };
    const Case cases[] = {
        {"%\nO1\nG0X1.\n%\n", 3, 2},
        {"%\nO1\nG0X1.\n%\n", 0, 3},   // "%" added at the top
        {"%\nO\n1\nG0X1.\n%\n", 3, 2}, // "O" + "1" is one line
    };
    for (const Case& c : cases) {
        QByteArray bytes = tape(c.text, ConversionMode::Iso);
        bytes[bytes.indexOf(char(0xD8))] = 'X'; // "X" without its parity bit
        ReceptionAssembler assembler(format(3, 2, 0, 0, c.seChar));
        ReceptionOutput out;
        assembler.feed(bytes, out);
        EXPECT_EQ(assembler.parityErrorLines(), QList<qint64>({c.line})) << c.text << c.seChar;
        EXPECT_EQ(out.lines.value(int(c.line) - 1), QByteArray("G0X1.")) << c.text;
    }
    // A character no program holds: the log names the line after the last one stored.
    ReceptionAssembler ended(format(3));
    ReceptionOutput out;
    ended.feed(tape("%\nO\n1\nG0X1.\n", ConversionMode::Iso) + char(0x61), out);
    EXPECT_EQ(ended.end(), End::BadCharacter);
    EXPECT_TRUE(out.log.last().endsWith(QString::fromUtf8(" 3行目\n")))
        << qPrintable(out.log.last());
}

// CAN or DC4 inside a block is a cut punch: the data are kept, no "%" is
// made up, and the end is not complete. Between blocks either ends the tape.
TEST(ReceptionAssembler, AStopInsideABlockIsNoCompleteProgram)
{
    struct Case
    {
        QByteArray bytes;
        char stop;
        QList<QByteArray> lines;
        End end;
        const char* log;
    };
    const Case cases[] = {
        {"%\nO1\nG01X1", 0x18, lines({"%", "O1", "G01X1"}), End::Cancelled,
         "  NC機よりﾌﾞﾛｯｸの途中で中止(CAN)を受信した為中断 3行目\n"},
        {"%\nO1\nG01X1", 0x14, lines({"%", "O1", "G01X1"}), End::Cancelled,
         "  NC機よりﾌﾞﾛｯｸの途中で終了(DC4)を受信した為中断 3行目\n"},
        {"%\nO1\nG01X1.\n", 0x18, lines({"%", "O1", "G01X1.", "%"}), End::StopSignal,
         "  NC機より完了（中止）信号を受信した為終了\n"},
        {"%\nO1\nG01X1.\n", 0x14, lines({"%", "O1", "G01X1.", "%"}), End::StopSignal,
         "  NC機より完了（中止）信号を受信した為終了\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes.constData()) + (c.stop == 0x18 ? " CAN" : " DC4"));
        ReceptionAssembler assembler(format(1, 2, 0, 0, 2));
        ReceptionOutput out;
        assembler.feed(c.bytes + c.stop + "G0X2.\n%\n", out);
        EXPECT_EQ(assembler.end(), c.end);
        EXPECT_EQ(out.lines, c.lines);
        EXPECT_EQ(assembler.complete(), c.end == End::StopSignal);
        EXPECT_TRUE(out.log.contains(QString::fromUtf8(c.log))) << qPrintable(out.log.join(""));
    }
}

// A TAB, DC1 or DC2 inside ISO data is dropped, and the log says so once,
// with a count at the end.
TEST(ReceptionAssembler, ControlCharactersDroppedFromIsoDataAreLogged)
{
    const Received r =
        receive(tape("%\nO1\nG0\tX1.\nG0\tX2.\x12\n%\n", ConversionMode::Iso), format(3));
    EXPECT_EQ(r.lines, lines({"O1", "G0X1.", "G0X2."}));
    EXPECT_TRUE(r.log.contains(QString::fromUtf8("  受信ﾃﾞｰﾀ中のTAB(0x09)を削除 2行目\n")))
        << qPrintable(r.log.join(QString()));
    EXPECT_TRUE(r.log.contains(QString::fromUtf8("  受信ﾃﾞｰﾀ中のTAB(0x09)を削除 計2文字\n")));
    EXPECT_TRUE(r.log.contains(QString::fromUtf8("  受信ﾃﾞｰﾀ中のDC2(0x12)を削除 3行目\n")));
}
