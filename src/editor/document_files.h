#pragma once

#include "platform/dialog_service.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
struct Configuration;

inline constexpr quint32 kUnknownFileSize = 0xFFFFFFFFu;
inline const QString kUntitledName = QStringLiteral("無題");

// Where LoadDocument puts the text: UTF-8 bytes, appended in pieces.
class DocumentSink
{
public:
    virtual ~DocumentSink() = default;
    virtual void beginText(qsizetype expectedBytes) = 0;
    virtual void appendText(const char* utf8, qsizetype size) = 0;
    virtual void endText() = 0;
    virtual bool isTextEmpty() const = 0;
};

struct LoadResult
{
    bool loaded = true;     // false: the file could not be read (reported)
    quint64 size = 0;       // the file's byte size; kUnknownFileSize if unreadable
    bool markFound = false; // a UTF-16 or UTF-8 byte-order mark
};

// Reads a file into `sink`: byte-order marks are asked about, plain text is
// taken as the system code page up to the first zero byte, and a file that
// gives no text is offered to the line reader. A file that cannot be opened
// or read to its end is reported and leaves the editor empty, never holding
// part of the file as if it were all of it.
LoadResult LoadDocument(DocumentSink& sink, const QString& path, DialogService& dialogs);

// The line reader of files that are not plain text: pieces of at most 499
// bytes up to a line feed, CR before LF dropped, blank pieces skipped, each
// piece cut at a zero byte.
QStringList ReadLinesFallback(const QString& path);

// Appends a document's text to the command line's collection file: system
// code page, CR LF line ends, ending in a line end so the next file's first
// line never joins its last. False with `error` when it cannot be written.
bool AppendToCollection(const QString& path, const QString& text, QString* error);

// How a document is written. CR LF line ends in every case.
enum class DocumentEncoding
{
    // The system code page, no mark. Nothing is written when the text holds
    // something CP932 cannot (see FindCp932Loss).
    Cp932,
    // The same with the operator's consent to lose: characters CP932 cannot
    // hold become "?".
    Cp932Replacing,
    // UTF-8 after the mark EF BB BF: every character stays. LoadDocument
    // recognises the mark (and asks before reading such a file).
    Utf8WithMark,
};

// When a written file reaches the disk: before WriteDocument returns, or
// when the caller syncs the file system after writing many (SyncFolder).
enum class DocumentSync
{
    EachFile,
    Later,
};

// Writes the text (UTF-8 as the editor holds it, any line ends). Replaces
// the file only when all of it was written; on failure `error` says why.
bool WriteDocument(const QString& path, QByteArrayView utf8Text, DocumentEncoding encoding,
                   QString* error = nullptr, DocumentSync sync = DocumentSync::EachFile);
// Puts what was written with DocumentSync::Later into `folder` on the disk.
bool SyncFolder(const QString& folder, QString* error = nullptr);
// The same as DocumentEncoding::Cp932.
bool WriteDocument(const QString& path, QByteArrayView utf8Text, QString* error = nullptr);

// UTF-8 position in the text of the first character that CP932 cannot hold
// exactly (a character it has no code for, or a kept byte that would join
// its neighbour), or -1 when the whole text can be written in CP932.
qsizetype FindCp932Loss(QByteArrayView utf8Text);
inline bool CanWriteCp932(QByteArrayView utf8Text)
{
    return FindCp932Loss(utf8Text) < 0;
}

// The question before writing a text that CP932 cannot hold (a warning
// with Yes, No and Cancel, at the main window's left + 50, top + 50). It
// names the document, the line and the first such character.
BoxRequest Cp932LossQuestion(const QString& documentName, QByteArrayView utf8Text,
                             qsizetype lossPosition);
// Yes: Utf8WithMark; No: Cp932Replacing; Cancel (or the box closed):
// nothing, the document is not written.
std::optional<DocumentEncoding> EncodingForAnswer(int button);
// Cp932 when the text allows it, else what the operator answers to
// Cp932LossQuestion; nothing when the save is cancelled.
std::optional<DocumentEncoding> ChooseDocumentEncoding(DialogService& dialogs,
                                                       const QString& documentName,
                                                       QByteArrayView utf8Text);

// The size panel text without its "ｻｲｽﾞ : " prefix.
QString FormatDocumentSize(double bytes, bool metres);

// Byte size of a file; kUnknownFileSize when it cannot be opened.
quint32 GetFileSizeOf(const QString& path);

// A path as the window shows it: a name whose bytes are not UTF-8 (a
// Shift-JIS name) reads as Shift-JIS, and a byte that makes no character
// there shows as \xNN rather than as a character no font draws.
QString ShownFileName(const QString& path);

// Folder of a document: "/nc/a.nc" gives "/nc", "/a.nc" gives "/".
QString DataFolderOf(const QString& path);

// The filter text of the file dialogs ("NC文章(...)|*.NC;...|...").
QString BuildFileTypeFilter(const QString& user1Name, const QString& user1Mask,
                            const QString& user2Name, const QString& user2Mask);
// Default extension of the save dialog for a filter index (1..7); `upper`
// for a change inside the dialog. A null string leaves it unchanged.
QString DefaultExtensionFor(int filterIndex, bool upper, const QString& user1Mask,
                            const QString& user2Mask);

// Recent files: five places, most recent first, "" for a free place.
void AddRecentFile(QStringList& recent, const QString& path);
struct RecentMenuItem
{
    bool visible = false;
    bool enabled = false;
    QString caption;
};
RecentMenuItem RecentMenuItemFor(int place, const QString& path); // place 1..5

// User-defined extension: "nc2" and ".nc2" give "*.nc2"; texts holding "*."
// stay as typed.
QString NormalizeExtension(const QString& text);
