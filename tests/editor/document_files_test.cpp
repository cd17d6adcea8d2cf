/*
 * Exercises the editor's document file layer against real files in a temporary folder: loading
 * into a DocumentSink, writing with a chosen encoding, the collection file, the fallback line
 * reader, the recent-file list and the file-type filter texts. A load test queues answers on the
 * scripted dialog service with answer() before calling LoadDocument, then checks the text the
 * TextSink gathered, its size hint and the boxes recorded by shown(). Tests that load more than
 * once call dialogs.clear() between loads so each check sees only that load's boxes. Write tests
 * read the bytes back from disk, or through raw system calls where Qt's own listing would miss a
 * name.
 */
#include "editor/document_files.h"

#include "platform/cp932.h"
#include "platform/native_path.h"
#include "support/scripted_dialog_service.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects the text LoadDocument produces and the room it asked for.
class TextSink : public DocumentSink
{
public:
    // Clearing here means a sink reused across loads holds only the latest load's text; the hint
    // is kept so a test can compare it with the final size and see that the room was asked for
    // once.
    void beginText(qsizetype expectedBytes) override
    {
        text.clear();
        expected = expectedBytes;
    }
    void appendText(const char* utf8, qsizetype size) override { text.append(utf8, size); }
    void endText() override {}
    bool isTextEmpty() const override { return text.isEmpty(); }
    QByteArray text;
    // It stays -1 when a load never calls beginText.
    qsizetype expected = -1;
};

// Each test gets a fresh temporary folder, dialog script and sink.
class DocumentFiles : public ::testing::Test
{
protected:
    // An open failure is not checked, so a missing file reads as an empty array.
    QByteArray readBytes(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Overwrites a file of that name in the temporary folder, a.nc by default; several tests reuse
    // a.nc, so each call replaces what the last one wrote.
    QString write(const QByteArray& bytes, const char* name = "a.nc")
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
    ScriptedDialogService dialogs;
    TextSink sink;
};

} // namespace

// The second argument switches from bytes to a length, at 0.00254 per byte: 1000 gives 2.54 and
// 10000 gives 25.40; 1536 * 1024 = 1572864 bytes is 1.5 of 1048576 and shows as 1.500MB.
TEST(DocumentSize, Texts)
{
    EXPECT_EQ(FormatDocumentSize(1023, false), QStringLiteral("1023ﾊﾞｲﾄ"));
    EXPECT_EQ(FormatDocumentSize(1024, false), QStringLiteral("1.000KB"));
    EXPECT_EQ(FormatDocumentSize(1536 * 1024, false), QStringLiteral("1.500MB"));
    EXPECT_EQ(FormatDocumentSize(10000, true), QStringLiteral("25.40ﾒｰﾄﾙ"));
    EXPECT_EQ(FormatDocumentSize(1000, true), QStringLiteral("2.54ﾒｰﾄﾙ"));
}

TEST_F(DocumentFiles, PlainTextIsReadAsTheSystemCodePageUpToAZeroByte)
{
    // The zero byte and the "junk" after it count in result.size but never reach the text, and
    // plain CP932 asks no question.
    const QByteArray bytes = Cp932::encode(QStringLiteral("O1 (加工)\r\nM30\r\n")) + '\0' + "junk";
    const LoadResult result = LoadDocument(sink, write(bytes), dialogs);
    EXPECT_EQ(result.size, quint64(bytes.size()));
    EXPECT_FALSE(result.markFound);
    EXPECT_EQ(QString::fromUtf8(sink.text), QStringLiteral("O1 (加工)\r\nM30\r\n"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(DocumentFiles, ByteOrderMarks)
{
    struct Case
    {
        QByteArray bytes;
        int answer;
        QString expected;
        const char* question;
    };
    const QString text = QStringLiteral("  O1 (加工)\r\n");
    // The UTF-16 copies are built by hand, each after its own mark, so the loader gets raw bytes
    // in both byte orders.
    QByteArray be("\xFE\xFF", 2), le("\xFF\xFE", 2);
    for (QChar c : text) {
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // Big-endian input loses its leading spaces and line end while little-endian keeps the text
    // whole; answering No to the UTF-8 question leaves the sink with no text.
    const Case cases[] = {
        {be, BoxButton::Yes, QStringLiteral("O1 (加工)"), "Unicode(Big Endian)"}, // trimmed
        {le, BoxButton::Yes, text, "Unicode(Little Endian)"},
        {utf8, BoxButton::Yes, text, "Unicode(UTF-8)"}, // decoded, mark dropped
        {utf8, BoxButton::No, QString(), "Unicode(UTF-8)"},
    };
    // Each case queues exactly one answer, and exactly one warning box must appear, its text
    // starting with the encoding's name.
    for (const Case& c : cases) {
        dialogs.clear();
        dialogs.answer(c.answer);
        const LoadResult result = LoadDocument(sink, write(c.bytes), dialogs);
        EXPECT_TRUE(result.markFound);
        EXPECT_EQ(QString::fromUtf8(sink.text), c.expected) << c.question;
        ASSERT_EQ(dialogs.shown().size(), 1) << c.question; // no second question
        EXPECT_TRUE(dialogs.shown().first().text.startsWith(QString::fromLatin1(c.question)));
        EXPECT_EQ(dialogs.shown().first().icon, BoxIcon::Warning);
    }
}

TEST_F(DocumentFiles, EmptyOrUnreadableFileOffersTheLineReader)
{
    // An empty file answers Yes to the format question; its size is 0 and no text arrives.
    dialogs.answer(BoxButton::Yes);
    LoadResult result = LoadDocument(sink, write(QByteArray()), dialogs);
    EXPECT_EQ(result.size, 0u);
    EXPECT_TRUE(sink.text.isEmpty());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown().first().text.startsWith(QStringLiteral("ﾌｧｲﾙ形式が違います｡")));

    // A file starting with a zero byte: the line reader recovers the lines.
    dialogs.clear();
    dialogs.answer(BoxButton::Yes);
    // The line holding the zero byte and the blank line are gone, and the lone LF after M30 comes
    // out as CR LF.
    LoadDocument(sink, write(QByteArray("\0x", 2) + "\nO1\r\n\r\nM30\n"), dialogs);
    EXPECT_EQ(sink.text, QByteArray("O1\r\nM30\r\n"));

    dialogs.clear();
    // A missing file gives kUnknownFileSize and loaded false, with the one box naming it
    // unreadable.
    result = LoadDocument(sink, m_dir.filePath(QStringLiteral("missing.nc")), dialogs);
    EXPECT_EQ(result.size, kUnknownFileSize);
    EXPECT_EQ(dialogs.shown().size(), 1);
    // It is reported as unreadable, not offered as a file of another format.
    EXPECT_FALSE(result.loaded);
    EXPECT_TRUE(dialogs.shown().first().text.startsWith(QStringLiteral("呼出ﾃﾞｰﾀ\n")));
}

TEST_F(DocumentFiles, AReadErrorLeavesNoPartOfTheFileBehind)
{
    // Old text is placed first so the test shows a failed load empties the sink instead of leaving
    // old or partial text.
    sink.text = "old text";
    // A folder opens but cannot be read: a read error in the middle of a load.
    const LoadResult result = LoadDocument(sink, m_dir.path(), dialogs);
    EXPECT_FALSE(result.loaded);
    EXPECT_TRUE(sink.text.isEmpty());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown().first().text.contains(QStringLiteral("が読み込めません｡")));
}

TEST_F(DocumentFiles, CollectionFileGetsEachTextEndingInALineEnd)
{
    const QString collection = m_dir.filePath(QStringLiteral("kelvra.tmp"));
    // The first text ends without a line end and uses LF; the collection gets CR LF and a closing
    // line end, so the second text starts on its own line.
    ASSERT_TRUE(AppendToCollection(collection, QStringLiteral("O1\nM30"), nullptr));
    ASSERT_TRUE(AppendToCollection(collection, QStringLiteral("O2\r\nM30\r\n"), nullptr));
    QFile f(collection);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("O1\r\nM30\r\nO2\r\nM30\r\n"));
    QString error;
    // Appending to a folder fails and fills the error text.
    EXPECT_FALSE(AppendToCollection(m_dir.path(), QStringLiteral("x"), &error)) << "a folder";
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DocumentFiles, FallbackReaderPiecesAndBlankLines)
{
    // 1200 X's split into pieces of 499, 499 and 202 (499 + 499 + 202 = 1200); the two blank lines
    // after it are dropped, leaving four lines.
    const QByteArray longLine(1200, 'X');
    const QStringList lines = ReadLinesFallback(write(longLine + "\r\n\r\n\nN10\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].size(), 499);
    EXPECT_EQ(lines[1].size(), 499);
    EXPECT_EQ(lines[2].size(), 202);
    EXPECT_EQ(lines[3], QStringLiteral("N10"));
}

TEST_F(DocumentFiles, WriteUsesCrLfAndTheSystemCodePage)
{
    const QString path = m_dir.filePath(QStringLiteral("out.nc"));
    // LF, CR LF and a lone CR all become CR LF, while the last line, which had none, gets none
    // added.
    ASSERT_TRUE(WriteDocument(path, QStringLiteral("O1 (加工)\nN1\r\nN2\rM30").toUtf8()));
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), Cp932::encode(QStringLiteral("O1 (加工)\r\nN1\r\nN2\r\nM30")));
    // GetFileSizeOf matches the written size and gives kUnknownFileSize for a missing file; a
    // missing folder makes the write fail.
    EXPECT_EQ(GetFileSizeOf(path), quint32(f.size()));
    EXPECT_EQ(GetFileSizeOf(m_dir.filePath(QStringLiteral("none"))), kUnknownFileSize);
    EXPECT_FALSE(WriteDocument(m_dir.filePath(QStringLiteral("no/such/dir/x.nc")), "A"));
}

// Files written now or synced later alike (the split save writes many):
// a replaced file keeps its mode, and a link stays a link to the new text.
TEST_F(DocumentFiles, AReplacedFileKeepsItsModeAndItsLink)
{
    // Each sync mode rebuilds the mode-0600 target and the relative link, so the second pass
    // starts from the same state.
    for (const DocumentSync sync : {DocumentSync::EachFile, DocumentSync::Later}) {
        SCOPED_TRACE(sync == DocumentSync::Later ? "synced later" : "synced at once");
        const QString real = write("old", "real.nc");
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
        const QString link = m_dir.filePath(QStringLiteral("O1.nc"));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QStringLiteral("real.nc"), link));

        QString error;
        // The write goes through the link; afterwards the link must still be a link, the target
        // must hold the new text and keep mode 0600.
        ASSERT_TRUE(WriteDocument(link, "O1\n", DocumentEncoding::Cp932, &error, sync))
            << error.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(readBytes(real), QByteArray("O1\r\n"));
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST(RecentFiles, MostRecentFirstFivePlaces)
{
    // Five empty slots; additions go to the front.
    QStringList recent(5);
    for (const char* p : {"/a", "/b", "/c", "/d", "/e"})
        AddRecentFile(recent, QString::fromLatin1(p));
    // Matching ignores case: after /a to /e the list is e, d, c, b, a, and "/C" replaces "c" at
    // the front with the new spelling.
    AddRecentFile(recent, QStringLiteral("/C")); // same path, other case: moves up
    EXPECT_EQ(recent, (QStringList{"/C", "/e", "/d", "/b", "/a"}));
    // With five places full, "/f" drops the last one, "/a".
    AddRecentFile(recent, QStringLiteral("/f")); // a sixth pushes out the fifth
    EXPECT_EQ(recent, (QStringList{"/f", "/C", "/e", "/d", "/b"}));

    // A caption is the slot number with an accelerator, then the path; an empty first slot stays
    // visible but disabled under a fixed caption, while other empty slots are hidden.
    EXPECT_EQ(RecentMenuItemFor(2, QStringLiteral("/x.nc")).caption, QStringLiteral("&2 /x.nc"));
    const RecentMenuItem none = RecentMenuItemFor(1, QString());
    EXPECT_TRUE(none.visible);
    EXPECT_FALSE(none.enabled);
    EXPECT_EQ(none.caption, QStringLiteral("最近使ったﾌｧｲﾙ"));
    EXPECT_FALSE(RecentMenuItemFor(3, QString()).visible);
}

TEST(FileTypes, FilterExtensionsAndFolder)
{
    // The two user-supplied name and pattern pairs sit between the built-in text types and the
    // show-all entry, every field separated by "|".
    EXPECT_EQ(BuildFileTypeFilter(QStringLiteral("U1"), QStringLiteral("*.abc"),
                                  QStringLiteral("U2"), QStringLiteral("*.*")),
              QStringLiteral(
                  "NC文章(*.nc;*.nc1;*.nc0)|*.NC;*.NC1;*.NC0|ﾃｷｽﾄ(*.txt)|*.TXT|"
                  "U1(*.abc)|*.abc|U2(*.*)|*.*|すべて表示(*.*)|*.*|"
                  "OSP用(*.MIN;*.SUB;*.SDF;*.RBT;*.SSB;*.RPD)|*.MIN;*.SUB;*.SDF;*.RBT;*.SSB;*.RPD|"
                  "拡張子無し    |"));
    // Index 1 gives "nc" and index 2 with true gives "TXT"; index 9 lies past the filter's entries
    // and gives a null string.
    EXPECT_EQ(DefaultExtensionFor(1, false, {}, {}), QStringLiteral("nc"));
    EXPECT_EQ(DefaultExtensionFor(2, true, {}, {}), QStringLiteral("TXT"));
    EXPECT_TRUE(DefaultExtensionFor(9, true, {}, {}).isNull());
    // Bare, dotted and starred forms all normalize to "*.abc"; an empty one gives "*.".
    for (const char* typed : {"abc", ".abc", "*.abc"})
        EXPECT_EQ(NormalizeExtension(QString::fromLatin1(typed)), QStringLiteral("*.abc"));
    EXPECT_EQ(NormalizeExtension(QString()), QStringLiteral("*."));
    // A file at the top keeps "/" as its folder rather than an empty string.
    EXPECT_EQ(DataFolderOf(QStringLiteral("/nc/a.nc")), QStringLiteral("/nc"));
    EXPECT_EQ(DataFolderOf(QStringLiteral("/a.nc")), QStringLiteral("/"));
}

// A CP932 file that holds bytes which are not CP932 text (a comment typed on
// another system, a stray byte) is written back byte for byte, also where
// such a byte falls on the border between two pieces of the read.
TEST_F(DocumentFiles, BytesThatAreNotCp932TextSurviveLoadAndSave)
{
    // In the last two files the lone byte after piece.first lands at offset 1048575, the final
    // byte of the first mebibyte.
    const QByteArray piece(1 << 20, 'N');
    const QByteArray files[] = {
        "O1 (\x85\x40 \xFD\xFE\xFF \x80\xA0)\r\nM30 \x81",
        "(\x82\xA0\xEF\xBB\xBF)\r\n\x1A\x1C\x7F\r\n",
        piece.first(piece.size() - 1) + "\x8A\xDB\r\n" + piece + "\x81\r\nM30\r\n",
        piece.first(piece.size() - 1) + "\x81\r\n\x85\r\n",
    };
    for (const QByteArray& bytes : files) {
        const QString path = write(bytes);
        LoadDocument(sink, path, dialogs);
        EXPECT_TRUE(dialogs.shown().isEmpty());
        // The size hint given at beginText must equal the final text length.
        EXPECT_EQ(sink.expected, sink.text.size()) << "the editor is given its room once";
        EXPECT_TRUE(CanWriteCp932(sink.text));
        ASSERT_TRUE(WriteDocument(path, sink.text));
        EXPECT_TRUE(readBytes(path) == bytes) << bytes.left(60).toHex().constData();
    }
}

// A file named in Shift-JIS bytes (not UTF-8) loads, and a save goes back to
// that very name: no second file beside it.
TEST_F(DocumentFiles, ANameThatIsNotUtf8LoadsAndSavesUnderItsOwnBytes)
{
    // The name is built from raw bytes and created with O_EXCL, so Qt's name encoding plays no
    // part and the file is new.
    const QByteArray name = QFile::encodeName(m_dir.path()) + "/\x83\x65\x83\x58\x83\x67.NC";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "O1\r\nM30\r\n", 9), 9);
    ::close(fd);
    const QString path = NativePath::decode(name);
    const LoadResult result = LoadDocument(sink, path, dialogs);
    EXPECT_TRUE(result.loaded);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(sink.text, "O1\r\nM30\r\n");
    EXPECT_EQ(ReadLinesFallback(path), QStringList({"O1", "M30"}));

    QString error;
    ASSERT_TRUE(WriteDocument(path, QByteArray("O2\r\n"), &error)) << error.toStdString();
    // Counted by the system: Qt's listing leaves such names out.
    int entries = 0;
    if (DIR* folder = ::opendir(QFile::encodeName(m_dir.path()).constData())) {
        // Counts every entry except "." and "..": a name starting with '.' counts only when it has
        // a second character and is not "..".
        while (const dirent* e = ::readdir(folder))
            entries += e->d_name[0] != '.' || (e->d_name[1] && std::strcmp(e->d_name, ".."));
        ::closedir(folder);
    }
    // One entry means the save replaced the file under its own bytes; reading four bytes back
    // confirms the new text.
    EXPECT_EQ(entries, 1);
    const int again = ::open(name.constData(), O_RDONLY);
    ASSERT_GE(again, 0);
    char bytes[16] = {};
    EXPECT_EQ(::read(again, bytes, sizeof bytes), 4);
    ::close(again);
    EXPECT_STREQ(bytes, "O2\r\n");
    ::unlink(name.constData()); // QTemporaryDir removes by Qt's names, which miss it
}

// "Ø" (diameter) is no CP932 character: a plain save refuses and leaves the
// file alone; the operator is asked and can keep it as UTF-8 with a mark,
// which loads back with every character, or agree to "?", or cancel.
TEST_F(DocumentFiles, TextThatCp932CannotHoldIsNeverWrittenLossilyUnasked)
{
    const QByteArray text = QStringLiteral("O1\r\nN10 (ドリル Ø10)\r\nM30\r\n").toUtf8();
    const QString path = write("old");
    QString error;
    EXPECT_FALSE(WriteDocument(path, text, &error));
    EXPECT_EQ(readBytes(path), QByteArray("old"));
    EXPECT_TRUE(error.contains(QStringLiteral("2行目"))) << qPrintable(error);
    EXPECT_EQ(FindCp932Loss(text), text.indexOf("\xC3\x98"));

    // The question is a Yes/No/Cancel warning naming the path, the line and the character with its
    // code point.
    const BoxRequest box =
        Cp932LossQuestion(QStringLiteral("/nc/O1.NC"), text, FindCp932Loss(text));
    EXPECT_EQ(box.kind, BoxRequest::Kind::MessageDialog);
    EXPECT_EQ(box.icon, BoxIcon::Warning);
    EXPECT_EQ(box.caption, QStringLiteral("警告"));
    EXPECT_EQ(box.buttons, BoxButton::Yes | BoxButton::No | BoxButton::Cancel);
    EXPECT_TRUE(box.atOwnerOffset);
    EXPECT_TRUE(box.text.startsWith(
        QStringLiteral("/nc/O1.NC には Shift-JIS で保存できない文字が有ります｡\n"
                       "2行目 「Ø」(U+00D8)\n")))
        << qPrintable(box.text);

    struct Case
    {
        int answer;
        std::optional<DocumentEncoding> encoding;
        QByteArray file;
    };
    // Yes keeps the text as UTF-8 behind a mark, No writes CP932 with "?" for the character, and
    // Cancel returns no encoding and leaves "old".
    const Case cases[] = {
        {BoxButton::Yes, DocumentEncoding::Utf8WithMark, "\xEF\xBB\xBF" + text},
        {BoxButton::No, DocumentEncoding::Cp932Replacing,
         Cp932::encode(QStringLiteral("O1\r\nN10 (ドリル ?10)\r\nM30\r\n"))},
        {BoxButton::Cancel, std::nullopt, "old"},
    };
    for (const Case& c : cases) {
        write("old");
        dialogs.clear();
        dialogs.answer(c.answer);
        const std::optional<DocumentEncoding> chosen = ChooseDocumentEncoding(dialogs, path, text);
        EXPECT_EQ(chosen, c.encoding);
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown().first().text,
                  Cp932LossQuestion(path, text, FindCp932Loss(text)).text);
        // Only a chosen encoding is written, so the Cancel case checks the file was left alone.
        if (chosen) {
            ASSERT_TRUE(WriteDocument(path, text, *chosen));
        }
        EXPECT_EQ(readBytes(path), c.file);
    }

    // The UTF-8 file loads back (after its question) with the "Ø".
    write("\xEF\xBB\xBF" + text);
    dialogs.clear();
    // Yes answers the byte order mark question on the way back in.
    dialogs.answer(BoxButton::Yes);
    LoadDocument(sink, m_dir.filePath(QStringLiteral("a.nc")), dialogs);
    EXPECT_EQ(sink.text, text);

    // A text CP932 can hold is not asked about.
    dialogs.clear();
    // Text CP932 can hold returns Cp932 without a box.
    EXPECT_EQ(ChooseDocumentEncoding(dialogs, path, "O1 (\xE5\x8A\xA0)\r\n"),
              DocumentEncoding::Cp932);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A UTF-8 file with bytes that are not UTF-8 keeps them when saved as UTF-8
// again, and a CP932 save gives them back as the bytes they were.
TEST_F(DocumentFiles, Utf8FileKeepsBytesThatAreNotUtf8)
{
    // Valid UTF-8 is mixed with bytes that are not UTF-8; a UTF-8 save must return them unchanged
    // behind the mark.
    const QByteArray body = QStringLiteral("(Ø) ").toUtf8() + "\xFF\x85\xC3 \xE3\x81\r\n";
    const QString path = write("\xEF\xBB\xBF" + body);
    dialogs.answer(BoxButton::Yes);
    LoadDocument(sink, path, dialogs);
    EXPECT_EQ(sink.expected, sink.text.size());
    ASSERT_TRUE(WriteDocument(path, sink.text, DocumentEncoding::Utf8WithMark));
    EXPECT_EQ(readBytes(path), "\xEF\xBB\xBF" + body);
    // The replacing CP932 save turns "Ø" into "?" but writes the other bytes back as they were.
    ASSERT_TRUE(WriteDocument(path, sink.text, DocumentEncoding::Cp932Replacing));
    EXPECT_EQ(readBytes(path), QByteArray("(?) \xFF\x85\xC3 \xE3\x81\r\n"));
}
