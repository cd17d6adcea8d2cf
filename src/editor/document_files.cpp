/*
 * Reads documents into a DocumentSink and writes them back, together with the helpers the file
 * commands use. LoadDocument picks the decoding from a leading byte-order mark; otherwise it
 * streams the file as CP932 in 1 MiB pieces and sizes the sink once, after a measuring pass.
 * Saving goes through ChooseDocumentEncoding, which asks with Cp932LossQuestion only when
 * FindCp932Loss finds a character without a CP932 form. WriteDocument then turns every line end
 * into CR LF and writes through a ReplacingFile, which is cancelled on any failure and committed
 * at the end. The file also builds size texts, shown names, the recent-file list and the dialog
 * filters.
 */
#include "editor/document_files.h"

#include "platform/cp932.h"
#include "platform/dialog_service.h"
#include "platform/native_path.h"
#include "platform/replace_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Files are read, converted and written a piece at a time.
constexpr qsizetype kPiece = 1 << 20;

// Gives an already decoded QString to the sink as one UTF-8 block.
void putText(DocumentSink& sink, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sink.beginText(utf8.size());
    sink.appendText(utf8.constData(), utf8.size());
    sink.endText();
}

bool isBlankOrControl(QChar c)
{
    // Accepts every code up to 0x20: the space and the C0 controls.
    return c.unicode() <= 0x20;
}

// Reads from the file's position to its end or its first zero byte, giving
// each piece to `take`. False on a read error.
template <typename Take> bool readPieces(QFile& file, QByteArray& buffer, Take take)
{
    for (;;) {
        const qint64 got = file.read(buffer.data(), kPiece);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        const void* zero = std::memchr(buffer.constData(), 0, size_t(got));
        // A piece with a zero byte is passed only up to that byte and ends the read, so both
        // passes of streamText stop at the same place.
        take(buffer.constData(), zero ? static_cast<const char*>(zero) - buffer.constData() : got);
        if (zero)
            return true;
    }
}

// The text from the file's position on, converted to UTF-8 by `Decoder`
// (Cp932::Utf8Decoder or Cp932::Utf8Keeper). A first pass measures the
// UTF-8 size so the editor gets its room once: room grown during the load
// would hold the text twice for a moment, and more than it needs after.
template <typename Decoder> bool streamText(QFile& file, DocumentSink& sink)
{
    QByteArray buffer(kPiece, Qt::Uninitialized);
    const qint64 start = file.pos();
    qsizetype expected = qsizetype(file.size() - start);
    // A sequential file cannot be read twice, so its remaining byte count is the size given to the
    // sink.
    if (!file.isSequential()) {
        Decoder counter;
        qsizetype measured = 0;
        if (!readPieces(file, buffer, [&](const char* data, qsizetype size) {
                measured += counter.measure(data, size);
            }))
            return false;
        expected = measured + counter.measureEnd();
        // The seek back lets the second pass decode exactly the bytes that were measured.
        if (!file.seek(start))
            return false;
    }
    sink.beginText(expected);
    Decoder decoder;
    QByteArray utf8;
    const bool read = readPieces(file, buffer, [&](const char* data, qsizetype size) {
        // An ASCII piece goes to the sink unchanged only when the decoder is not waiting for the
        // rest of a character split across pieces.
        if (!decoder.waiting() && Cp932::isAscii(data, size)) {
            sink.appendText(data, size); // the same bytes in UTF-8
            return;
        }
        utf8.resize(0);
        decoder.decode(data, size, utf8);
        sink.appendText(utf8.constData(), utf8.size());
    });
    if (!read)
        return false;
    utf8.resize(0);
    // decoder.end gives the decoder's remaining output after the last piece.
    decoder.end(utf8);
    sink.appendText(utf8.constData(), utf8.size());
    sink.endText();
    return true;
}

// 1-based line of a UTF-8 position; CR LF, LF and CR each end a line.
int lineOfPosition(QByteArrayView utf8, qsizetype position)
{
    int line = 1;
    for (qsizetype i = 0; i < position && i < utf8.size(); ++i) {
        if (utf8[i] == '\n' || (utf8[i] == '\r' && (i + 1 >= utf8.size() || utf8[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// The character at a UTF-8 position as the question shows it.
QString describeCharacter(QByteArrayView utf8, qsizetype position)
{
    qsizetype end = position + 1;
    // end moves past UTF-8 continuation bytes (10xxxxxx), so the whole character starting at
    // position is taken.
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        ++end;
    const QString character = QString::fromUtf8(utf8.sliced(position, end - position));
    const char32_t code = character.toUcs4().value(0);
    // A code that Cp932::isRawByte accepts is shown as its offset from kRawByteBase in hex. Any
    // other character is shown with its code point, e.g. "「A」(U+0041)".
    if (Cp932::isRawByte(code))
        return QStringLiteral("ﾊﾞｲﾄ ") +
               QStringLiteral("%1").arg(uint(code - Cp932::kRawByteBase), 2, 16).toUpper() +
               QStringLiteral("(後の文字とつながります)");
    return QStringLiteral("「") + character + QStringLiteral("」(U+") +
           QStringLiteral("%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper() +
           QLatin1Char(')');
}

} // namespace

LoadResult LoadDocument(DocumentSink& sink, const QString& path, DialogService& dialogs)
{
    LoadResult result;
    // The sink is emptied first, so an earlier text does not remain when the file cannot be read
    // or the load is declined.
    sink.beginText(0);
    sink.endText();

    QFile file;
    QString openError;
    // When the open itself failed, openError is shown in place of the file's error string. The
    // sink is emptied again and the size set to kUnknownFileSize.
    const auto unreadable = [&] {
        dialogs.messageDialog(QStringLiteral("呼出ﾃﾞｰﾀ\n") + NativePath::displayText(path) +
                                  QStringLiteral("が読み込めません｡\n") +
                                  (openError.isEmpty() ? file.errorString() : openError),
                              BoxIcon::Error, BoxButton::Yes);
        sink.beginText(0);
        sink.endText();
        result.loaded = false;
        result.size = kUnknownFileSize;
        return result;
    };
    // By its bytes: a name that is not UTF-8 opens too.
    if (!NativePath::open(file, path, QIODevice::ReadOnly, &openError)) {
        return unreadable();
    } else {
        result.size = quint64(file.size());
        // Only the first bytes choose the branch, and peek leaves the file position at the start.
        const QByteArray head = file.peek(3);
        const auto b0 = head.size() > 0 ? static_cast<unsigned char>(head[0]) : 0;
        const auto b1 = head.size() > 1 ? static_cast<unsigned char>(head[1]) : 0;
        if (b0 == 0xFE && b1 == 0xFF) {
            // markFound keeps the fallback question below from being asked for a marked file, also
            // when its load is declined.
            result.markFound = true;
            if (dialogs.messageDialog(
                    QStringLiteral("Unicode(Big Endian)ファイルです。\n読込には時間が掛かります。\n"
                                   "読込後はUnicode(Big "
                                   "Endian)ファイルではありません。\n読込を開始しますか？"),
                    BoxIcon::Warning, BoxButton::Yes | BoxButton::No) == BoxButton::Yes) {
                // The two mark bytes are skipped, the text is cut at its first NUL, and blanks and
                // controls are trimmed from both ends. The little-endian branch cuts at the NUL
                // but does not trim.
                QString text =
                    QStringDecoder(QStringDecoder::Utf16BE).decode(file.readAll().mid(2));
                text.truncate(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
                qsizetype from = 0, to = text.size();
                while (from < to && isBlankOrControl(text.at(from)))
                    ++from;
                while (to > from && isBlankOrControl(text.at(to - 1)))
                    --to;
                putText(sink, text.mid(from, to - from));
            }
        } else if (b0 == 0xFF && b1 == 0xFE) {
            result.markFound = true;
            if (dialogs.messageDialog(
                    QStringLiteral("Unicode(Little Endian)ファイルです。\n"
                                   "読込後はUnicode(Little "
                                   "Endian)ファイルではありません。\n読込を開始しますか？"),
                    BoxIcon::Warning, BoxButton::Yes | BoxButton::No) == BoxButton::Yes) {
                QString text =
                    QStringDecoder(QStringDecoder::Utf16LE).decode(file.readAll().mid(2));
                text.truncate(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
                putText(sink, text);
            }
        } else if (b0 == 0xEF && b1 == 0xBB) {
            result.markFound = true;
            if (dialogs.messageDialog(
                    QStringLiteral(
                        "Unicode(UTF-8)ファイルです。\n"
                        "読込後はUnicode(UTF-8)ファイルではありません。\n読込を開始しますか？"),
                    BoxIcon::Warning, BoxButton::Yes | BoxButton::No) == BoxButton::Yes) {
                // Read as UTF-8 without its mark: taking the bytes as they
                // are would put the mark into the text. Bytes that are not
                // UTF-8 are kept (as their reserved characters).
                file.seek(head.size() > 2 && static_cast<unsigned char>(head[2]) == 0xBF ? 3 : 2);
                if (!streamText<Cp932::Utf8Keeper>(file, sink))
                    return unreadable();
            }
        } else {
            // Plain text in the system code page, streamed in pieces.
            if (!streamText<Cp932::Utf8Decoder>(file, sink))
                return unreadable();
        }
    }

    // An empty result with no mark, as from an empty file or one starting with a zero byte, brings
    // the fallback question. Yes reads the file with ReadLinesFallback and ends every line with CR
    // LF.
    if (sink.isTextEmpty() && !result.markFound) {
        if (dialogs.messageDialog(
                QStringLiteral(
                    "ﾌｧｲﾙ形式が違います｡\nそのまま読み込みは可能ですが､"
                    "ﾃﾞｰﾀの一部読み込めない可能性が有ります｡\n読み込み開始は「はい(Y)」"),
                BoxIcon::Warning, BoxButton::Yes | BoxButton::No) == BoxButton::Yes) {
            const QStringList lines = ReadLinesFallback(path);
            if (!lines.isEmpty())
                putText(sink, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        }
    }
    return result;
}

bool AppendToCollection(const QString& path, const QString& text, QString* error)
{
    // Example: "A\rB" becomes "A\nB", then "A\nB\n", then "A\r\nB\r\n" before encoding. An empty
    // text still opens the file for appending and writes nothing.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!lines.isEmpty() && !lines.endsWith(QLatin1Char('\n')))
        lines += QLatin1Char('\n');
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = Cp932::encode(lines);
    QFile file(path);
    // A short write or a failed flush counts as a failure and reports the file's error string.
    if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QStringList ReadLinesFallback(const QString& path)
{
    QStringList lines;
    QFile file;
    if (!NativePath::open(file, path, QIODevice::ReadOnly, nullptr))
        return lines;
    QByteArray bytes = file.readAll();
    // Text mode: CR LF reads as LF.
    bytes.replace("\r\n", "\n");
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    while (pos < size) {
        qsizetype end = pos;
        // Lines are cut into pieces of at most 499 bytes, and a line feed joins its piece only
        // within that limit. Example: a 1000-byte line gives pieces of 499, 499 and 2 bytes, which
        // become three lines.
        while (end < size && end - pos < 499 && bytes.at(end) != '\n')
            ++end;
        if (end < size && end - pos < 499 && bytes.at(end) == '\n')
            ++end; // the line feed belongs to the piece
        QByteArray piece = bytes.mid(pos, end - pos);
        pos = end;
        // A zero byte cuts only its own piece; later pieces are still read. Empty pieces, blank
        // lines included, are skipped.
        const qsizetype zero = piece.indexOf('\0');
        if (zero >= 0)
            piece.truncate(zero);
        if (piece.endsWith('\n'))
            piece.chop(1);
        if (piece.isEmpty())
            continue;
        lines.append(Cp932::decode(piece));
    }
    return lines;
}

bool WriteDocument(const QString& path, QByteArrayView utf8Text, QString* error)
{
    // The short form writes exact CP932, so a character without a CP932 form fails the save.
    return WriteDocument(path, utf8Text, DocumentEncoding::Cp932, error);
}

bool SyncFolder(const QString& folder, QString* error)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system that holds the folder. The error text is taken from
    // errno before close can change it.
    if (fd < 0 || ::syncfs(fd) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool WriteDocument(const QString& path, QByteArrayView text, DocumentEncoding encoding,
                   QString* error, DocumentSync sync)
{
    ReplacingFile file(path, sync == DocumentSync::Later ? ReplacingFile::SyncLater
                                                         : ReplacingFile::NoOption);
    // Every failure stores its reason, cancels the replacing file and returns false.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        file.cancel();
        return false;
    };
    if (!file.open())
        return fail(file.errorString());
    // Exact mode fails on a character it cannot encode, while Replacing mode replaces it.
    // Utf8WithMark writes the mark once, in front of the first piece.
    Cp932::Encoder encoder(encoding == DocumentEncoding::Cp932 ? Cp932::Encoder::Mode::Exact
                                                               : Cp932::Encoder::Mode::Replacing);
    Cp932::Utf8Writer utf8Writer;
    const bool utf8 = encoding == DocumentEncoding::Utf8WithMark;
    QByteArray lines, out;
    if (utf8)
        out = QByteArrayLiteral("\xEF\xBB\xBF");
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // A piece ends after about kPiece bytes, moved forward past continuation bytes so no
        // character is split. It is also moved past an LF that follows a closing CR, so CR LF does
        // not become two line ends.
        qsizetype end = std::min(n, i + kPiece);
        while (end < n && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end; // whole UTF-8 sequences
        if (end < n && text[end - 1] == '\r' && text[end] == '\n')
            ++end; // CR LF together
        lines.resize(0);
        // CR LF, a lone CR and a lone LF each become CR LF. Example: "A\rB\nC\r\n" becomes
        // "A\r\nB\r\nC\r\n".
        for (qsizetype k = i; k < end; ++k) {
            const char c = text[k];
            if (c == '\r') {
                lines.append("\r\n", 2);
                if (k + 1 < end && text[k + 1] == '\n')
                    ++k;
            } else if (c == '\n') {
                lines.append("\r\n", 2);
            } else {
                lines.append(c);
            }
        }
        if (utf8) {
            utf8Writer.write(lines, out);
        } else if (!encoder.encode(lines, out)) {
            // Nothing is written; the operator chooses another way.
            const qsizetype at = FindCp932Loss(text);
            return fail(QString::number(lineOfPosition(text, at)) +
                        QStringLiteral("行目に Shift-JIS で保存できない文字が有ります｡ ") +
                        describeCharacter(text, at));
        }
        if (!file.write(out))
            return fail(file.errorString());
        out.resize(0);
        i = end;
    }
    if (utf8) {
        utf8Writer.end(out);
        if (!file.write(out))
            return fail(file.errorString());
    }
    // Only a successful commit makes the save succeed.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

qsizetype FindCp932Loss(QByteArrayView utf8Text)
{
    // The exact encoder only checks here. ChooseDocumentEncoding treats a negative position as no
    // loss.
    Cp932::Encoder encoder(Cp932::Encoder::Mode::Exact);
    encoder.check(utf8Text);
    return encoder.lossPosition();
}

BoxRequest Cp932LossQuestion(const QString& documentName, QByteArrayView utf8Text,
                             qsizetype lossPosition)
{
    BoxRequest box;
    box.kind = BoxRequest::Kind::MessageDialog;
    box.icon = BoxIcon::Warning;
    box.caption = captionForIcon(box.icon);
    box.buttons = BoxButton::Yes | BoxButton::No | BoxButton::Cancel;
    // The three answers map through EncodingForAnswer: Yes to UTF-8 with mark, No to CP932 with
    // replacement, Cancel to no save.
    box.text = documentName + QStringLiteral(" には Shift-JIS で保存できない文字が有ります｡\n") +
               QString::number(lineOfPosition(utf8Text, lossPosition)) + QStringLiteral("行目 ") +
               describeCharacter(utf8Text, lossPosition) +
               QStringLiteral("\nUTF-8(BOM付)で保存すれば全ての文字がそのまま残ります｡\n"
                              "UTF-8で保存は「はい(Y)」､\n"
                              "Shift-JISで保存(保存できない文字は「?」になります)は「いいえ(N)」､\n"
                              "保存しない場合は「キャンセル」");
    return box;
}

std::optional<DocumentEncoding> EncodingForAnswer(int button)
{
    // Any other button value, Cancel included, means nothing is saved.
    switch (button) {
    case BoxButton::Yes:
        return DocumentEncoding::Utf8WithMark;
    case BoxButton::No:
        return DocumentEncoding::Cp932Replacing;
    default:
        return std::nullopt;
    }
}

std::optional<DocumentEncoding>
ChooseDocumentEncoding(DialogService& dialogs, const QString& documentName, QByteArrayView utf8Text)
{
    const qsizetype loss = FindCp932Loss(utf8Text);
    // Text that CP932 can hold is saved as CP932 without a question.
    if (loss < 0)
        return DocumentEncoding::Cp932;
    return EncodingForAnswer(dialogs.showBox(Cp932LossQuestion(documentName, utf8Text, loss)));
}

QString FormatDocumentSize(double bytes, bool metres)
{
    // Example: 1000 bytes in metres give "2.54ﾒｰﾄﾙ". Otherwise 1023 bytes give "1023ﾊﾞｲﾄ", 1536
    // give "1.500KB" and 1048576 give "1.000MB".
    if (metres)
        return QString::number(bytes * 0.00254, 'f', 2) + QStringLiteral("ﾒｰﾄﾙ");
    if (bytes < 1024)
        return QString::number(bytes, 'f', 0) + QStringLiteral("ﾊﾞｲﾄ");
    const double kb = bytes / 1024;
    if (kb < 1024)
        return QString::number(kb, 'f', 3) + QStringLiteral("KB");
    return QString::number(kb / 1024, 'f', 3) + QStringLiteral("MB");
}

quint32 GetFileSizeOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives kUnknownFileSize.
    if (!file.open(QIODevice::ReadOnly))
        return kUnknownFileSize;
    return quint32(file.size());
}

QString ShownFileName(const QString& path)
{
    const QString text = NativePath::displayText(path);
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        // Each code that Cp932::isRawByte accepts becomes "\x" followed by its offset from
        // kRawByteBase in upper-case hex, without padding.
        if (Cp932::isRawByte(c.unicode()))
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode() - Cp932::kRawByteBase, 16).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString DataFolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString BuildFileTypeFilter(const QString& user1Name, const QString& user1Mask,
                            const QString& user2Name, const QString& user2Mask)
{
    // Builds seven name|mask pairs in this order: NC, text, the two user types, all files, OSP and
    // no extension. DefaultExtensionFor numbers them from 1 in the same order, and the last pair
    // has an empty mask.
    return QStringLiteral("NC文章(*.nc;*.nc1;*.nc0)|*.NC;*.NC1;*.NC0|") +
           QStringLiteral("ﾃｷｽﾄ(*.txt)|*.TXT|") + user1Name + QLatin1Char('(') + user1Mask +
           QStringLiteral(")|") + user1Mask + QLatin1Char('|') + user2Name + QLatin1Char('(') +
           user2Mask + QStringLiteral(")|") + user2Mask + QLatin1Char('|') +
           QStringLiteral("すべて表示(*.*)|*.*|") +
           QStringLiteral(
               "OSP用(*.MIN;*.SUB;*.SDF;*.RBT;*.SSB;*.RPD)|*.MIN;*.SUB;*.SDF;*.RBT;*.SSB;*.RPD|") +
           QStringLiteral("拡張子無し    |");
}

QString DefaultExtensionFor(int filterIndex, bool upper, const QString& user1Mask,
                            const QString& user2Mask)
{
    // Index 5 (all files) also gets the NC extension, 7 gives an empty extension, and any other
    // index gives a null string.
    switch (filterIndex) {
    case 1:
    case 5:
        return upper ? QStringLiteral("NC") : QStringLiteral("nc");
    case 2:
        return upper ? QStringLiteral("TXT") : QStringLiteral("txt");
    case 3:
        return user1Mask;
    case 4:
        return user2Mask;
    case 6:
        return QStringLiteral("MIN");
    case 7:
        return QStringLiteral("");
    default:
        return QString();
    }
}

void AddRecentFile(QStringList& recent, const QString& path)
{
    // The list is padded to five places so that the search and removeAt stay in range.
    while (recent.size() < 5)
        recent.append(QString());
    // A path already in the list, compared without case, moves to the front; a new path drops the
    // fifth entry. Example: [a,b,c,d,e] with "C" gives [C,a,b,d,e], and with "f" gives
    // [f,a,b,c,d].
    qsizetype at = 4;
    for (qsizetype i = 0; i < 5; ++i) {
        if (recent.at(i).compare(path, Qt::CaseInsensitive) == 0) {
            at = i;
            break;
        }
    }
    recent.removeAt(at);
    recent.prepend(path);
    // Entries beyond five, brought in by a longer list, are cut.
    while (recent.size() > 5)
        recent.removeLast();
}

RecentMenuItem RecentMenuItemFor(int place, const QString& path)
{
    // A filled place shows "&n name", so n is its menu mnemonic. An empty first place shows the
    // heading with the second flag false, and any other empty place has both flags false.
    if (!path.isEmpty())
        return {true, true,
                QLatin1Char('&') + QString::number(place) + QLatin1Char(' ') + ShownFileName(path)};
    if (place == 1)
        return {true, false, QStringLiteral("最近使ったﾌｧｲﾙ")};
    return {false, false, QString()};
}

QString NormalizeExtension(const QString& text)
{
    // Examples: "*.nc" stays as it is, while ".nc" and "nc" both become "*.nc".
    if (text.contains(QStringLiteral("*.")))
        return text;
    if (text.contains(QLatin1Char('.')))
        return QLatin1Char('*') + text;
    return QStringLiteral("*.") + text;
}
