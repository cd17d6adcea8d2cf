/*
 * Splits a text into one file per program. PlanSplit finds every program start, names the file of
 * each ticked program, and refuses or flags names that cannot be used. SplitFileText builds one
 * file's bytes from that plan. FindSplitCp932Loss and ExistingSplitTargets let the caller ask the
 * user before anything is written. WriteSplit then writes the files in the plan's order. A plan's
 * line numbers index the NcText it was made from, so the plan holds only for that text. The
 * preamble goes to the first file, both in the loss check and in the write.
 */
#include "nctools/split_save.h"

#include "nctools/program_index.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

bool fitsAFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        // Control characters (C0, DEL, C1) and invisible format characters
        // (a right-to-left override would disguise the name).
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    // The 255 limit is counted in the bytes QFile::encodeName gives, which is the form the name
    // takes on disk.
    return QFile::encodeName(name).size() <= 255;
}

// A program line as a box shows it: control characters made visible, cut
// short when it runs on.
QString shownLine(QByteArrayView line)
{
    constexpr int kShown = 60;
    QString shown;
    // Reading at most 240 bytes is enough for 60 characters, because a UTF-8 character takes at
    // most four bytes. A longer line gets "…" after 60 characters.
    for (QChar c : QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), kShown * 4)))) {
        if (shown.size() >= kShown) {
            shown += QStringLiteral("…");
            break;
        }
        // Control characters are shown in caret form: 0x01 ^ 0x40 is 0x41, giving "^A", and DEL
        // 0x7F ^ 0x40 is 0x3F, giving "^?".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            shown += QLatin1Char('^');
            shown += QChar(c.unicode() ^ 0x40);
        } else {
            shown += c;
        }
    }
    return shown;
}

void appendLine(QByteArray& out, QByteArrayView line)
{
    out.append(line.data(), line.size());
    // Every line of a split file ends with CR LF, whatever line ends the text had.
    out.append("\r\n", 2);
}

} // namespace

QString SplitFileName(QByteArrayView line, int serial, const QString& extension)
{
    QByteArrayView name = WithoutLeadingBlanks(line);
    // Worked: "  O1234 (PART A)" with serial 2 and ".NC" gives "O1234 _002.NC", keeping the blank
    // before "(". ":100" with serial 0 and no extension gives "O100".
    if (const qsizetype paren = name.indexOf('('); paren >= 0)
        name = name.first(paren);
    QString base = QString::fromUtf8(name);
    if (base.startsWith(QLatin1Char(':')))
        base[0] = QLatin1Char('O');
    if (serial > 0)
        base += QStringLiteral("_%1").arg(serial, 3, 10, QLatin1Char('0'));
    const QString file = base + extension;
    // The base is checked on its own as well. A base "." with ".NC" gives "..NC", which passes the
    // check as a whole name but is refused here because its base is ".".
    return fitsAFileName(base) && fitsAFileName(file) ? file : QString();
}

SplitPlan PlanSplit(const NcText& text, const SplitOptions& options,
                    const QSet<int>& excludedStarts)
{
    SplitPlan plan;
    QList<int> starts;
    // Every program start is collected, ticked or not, so programCount and the serial numbers
    // cover the whole text.
    for (int k = 0; k < text.lineCount(); ++k)
        if (IsProgramStartLine(WithoutLeadingBlanks(text.line(k))))
            starts.append(k);
    plan.programCount = int(starts.size());
    // With no program start, the whole text counts as preamble and no part is planned.
    plan.preambleEnd = starts.isEmpty() ? text.lineCount() : starts.first();
    QHash<QString, int> seen;
    for (int i = 0; i < starts.size(); ++i) {
        if (excludedStarts.contains(starts[i]))
            continue;
        SplitPart part;
        part.startLine = starts[i];
        // A program runs up to the next start line, ticked or not, so an unticked program's lines
        // are never written into the program before it.
        part.endLine = i + 1 < starts.size() ? starts[i + 1] : text.lineCount();
        // The serial comes from the program's place among all programs. With three programs and
        // the second unticked, the files end in _001 and _003.
        part.fileName = SplitFileName(text.line(part.startLine), options.serialNumber ? i + 1 : 0,
                                      options.extension);
        if (part.fileName.isEmpty()) {
            // The line is shown 1-based. Emptying parts means a refused plan writes nothing.
            plan.refusal = QStringLiteral("%1行目のﾌﾟﾛｸﾞﾗﾑ番号はﾌｧｲﾙ名に使えません｡\n%2\n"
                                          "分割保存を中止します｡")
                               .arg(part.startLine + 1)
                               .arg(shownLine(WithoutLeadingBlanks(text.line(part.startLine))));
            plan.parts.clear();
            return plan;
        }
        // The count is tested before it rises, so a name joins duplicates once, at its second use,
        // however many programs share it.
        if (seen[part.fileName]++ == 1)
            plan.duplicates.append(part.fileName);
        plan.parts.append(part);
    }
    return plan;
}

QByteArray SplitFileText(const NcText& text, const SplitPlan& plan, const SplitPart& part,
                         const SplitOptions& options, bool withPreamble)
{
    QByteArray out;
    // After a final line end the editor shows one more, empty line: it is
    // the end of the text, not a line of the program.
    const int last = text.lineCount() - 1;
    // A text ending in a line end has an empty last line, and that line is skipped. last > 0 keeps
    // the only line of a one-line text.
    const bool endsWithLineEnd = last > 0 && text.line(last).isEmpty();
    auto copy = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            if (k == last && endsWithLineEnd)
                break;
            const QByteArrayView line = WithoutLeadingBlanks(text.line(k));
            // The "%" test comes after blanks are stripped, so "  %" is dropped too. The options
            // then add their own "%" lines around the program only, not around the preamble.
            if (!line.startsWith('%'))
                appendLine(out, line);
        }
    };
    if (withPreamble)
        copy(0, plan.preambleEnd);
    if (options.percentFirst)
        appendLine(out, "%");
    copy(part.startLine, part.endLine);
    if (options.percentLast)
        appendLine(out, "%");
    return out;
}

SplitCp932Loss FindSplitCp932Loss(const NcText& text, const SplitPlan& plan,
                                  const SplitOptions& options)
{
    SplitCp932Loss loss;
    for (const SplitPart& part : plan.parts) {
        // The preamble goes to the first file, as WriteSplit writes it.
        const QByteArray fileText =
            SplitFileText(text, plan, part, options, &part == &plan.parts.first());
        const qsizetype position = FindCp932Loss(fileText);
        if (position < 0)
            continue;
        // Only the first lossy file's text and position are kept, to show where the loss is; every
        // lossy file is named.
        if (loss.fileNames.isEmpty()) {
            loss.firstText = fileText;
            loss.position = position;
        }
        loss.fileNames.append(part.fileName);
    }
    return loss;
}

QStringList ExistingSplitTargets(const SplitPlan& plan, const QString& folder)
{
    QStringList existing;
    const QDir dir(folder);
    for (const SplitPart& part : plan.parts) {
        const QString path = dir.filePath(part.fileName);
        // Two parts with a duplicate name give one path, so it is listed once.
        if (QFileInfo::exists(path) && !existing.contains(path))
            existing.append(path);
    }
    return existing;
}

SplitResult WriteSplit(const NcText& text, const SplitPlan& plan, const SplitOptions& options,
                       const QString& folder, DocumentEncoding encoding,
                       const std::function<void(int)>& progress, const std::atomic<bool>* stop)
{
    SplitResult result;
    const QDir dir(folder);
    for (const SplitPart& part : plan.parts) {
        // The flag is read only between files, so a file that has begun is finished before
        // stopping.
        if (stop && stop->load()) {
            result.stopped = true;
            break;
        }
        const QString path = dir.filePath(part.fileName);
        QString error;
        // written == 0 gives the preamble to the first part, because a failure ends the loop.
        // DocumentSync::Later leaves the flush to the single SyncFolder call below.
        if (!WriteDocument(path, SplitFileText(text, plan, part, options, result.written == 0),
                           encoding, &error, DocumentSync::Later)) {
            result.failedFile = path;
            result.error = error;
            break;
        }
        ++result.written;
        if (progress)
            progress(result.written);
    }
    // The files reach the disk together: one sync instead of one per file.
    QString error;
    // The folder is synced even after a stop, as long as something was written. A sync error is
    // recorded only when no write failed, so the first failure stays the one reported.
    if (result.written > 0 && !SyncFolder(folder, &error) && result.failedFile.isEmpty()) {
        result.failedFile = folder;
        result.error = error;
    }
    return result;
}
