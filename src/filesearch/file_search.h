#pragma once

#include "filesearch/file_mask.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The file search: every line of the files under a folder that holds a
// text, as "<path>(<line>): <text>". Files are CP932 text; the text is
// found where it stands on whole characters (case-sensitive).

// What the operator asked for.
struct FileSearchQuery
{
    QString text;
    QString folder;
    QString masks; // separated by ";"
    bool subfolders = false;
    bool firstHitOnly = false; // one result per file: its first matching line
};

// The query made ready on the window's thread; the masks are checked here
// once, so a malformed one is told once and not for every file.
struct FileSearchPlan
{
    QByteArray pattern; // the text in CP932; empty when CP932 cannot hold it
    QString folder;     // without a trailing separator
    QList<FileMask> masks;
    QStringList malformedMasks;
    bool subfolders = false;
    bool firstHitOnly = false;
    qsizetype maxHits = 1'000'000; // the search stops there; the list would not help beyond
};
FileSearchPlan PlanFileSearch(const FileSearchQuery& query);

struct FileSearchHit
{
    QString path;
    qint64 line = 0; // 1-based
    QString text;    // the line as read, decoded; at most kShownBytes of it
    int width = 0;   // of the result line as shown, when measured
};

// "<path>(<line>): <text>"
QString FileSearchResultLine(const FileSearchHit& hit);

// A file or folder that could not be read, and why.
struct FileSearchProblem
{
    QString path;
    QString reason;
};

struct FileSearchOutcome
{
    bool cancelled = false;
    bool tooManyHits = false; // stopped at FileSearchPlan::maxHits
    qint64 filesRead = 0;
    QList<FileSearchProblem> unreadable; // in the order met
};

// Where the results go; called on the searching thread.
class FileSearchSink
{
public:
    virtual ~FileSearchSink() = default;
    virtual void found(FileSearchHit&& hit) = 0;
    // Called between pieces of work, so results held back can be passed on.
    virtual void idle() {}
};

// Runs the plan: for each mask in turn the whole tree anew (a file that
// matches two masks is read twice), the entries of each folder in byte
// order of their names, subfolders where they stand. Only regular files are
// read; a folder met again (a symbolic link back up the tree) is not entered
// again; pseudo file systems (/proc, /sys and the like) are left alone.
// Files are read in pieces, never mapped, so a file that shrinks meanwhile
// is merely read to its new end. Stops soon after `cancel` is set.
FileSearchOutcome RunFileSearch(const FileSearchPlan& plan, FileSearchSink& sink,
                                const std::atomic<bool>& cancel);

// The box texts of the search.
QString MalformedMaskMessage(const QString& mask);
QString UnreadableFilesMessage(const QList<FileSearchProblem>& unreadable);
inline const QString kTooManyHitsMessage =
    QStringLiteral("検索結果が多すぎるため､最初の 1000000 件で検索を終了しました｡");

// The search of one file's bytes, read in pieces of a fixed buffer: lines
// end at CR LF, CR or LF; a match counts only where it begins on a
// character of CP932 text (not on the second byte of a double-byte
// character). One result per line. A line longer than the buffer is still
// searched whole, and shown by its beginning.
class LineSearch
{
public:
    static constexpr qsizetype kDefaultBufferSize = 256 * 1024;
    static constexpr qsizetype kShownBytes = 4096; // of a result line's text

    // Bytes read into `into` (at most `room`); 0 at the end; -1 with errno
    // set on a failure.
    using Reader = std::function<qsizetype(char* into, qsizetype room)>;
    // A matching line; false stops the search of this file.
    using OnHit = std::function<bool(qint64 line, QByteArrayView text)>;

    // The buffer is never smaller than what a result shows, and more.
    LineSearch(QByteArray pattern, bool firstHitOnly, qsizetype bufferSize = kDefaultBufferSize);
    ~LineSearch();
    // 0, or the errno of the read that failed (the hits before it stand).
    int run(const Reader& read, const OnHit& onHit, const std::atomic<bool>* cancel = nullptr);

private:
    class Finder;
    bool startsCharacter(qsizetype lineStart, qsizetype at) const;
    qsizetype cutBefore(qsizetype lineStart, qsizetype limit) const;

    QByteArray m_pattern;
    bool m_firstHitOnly = false;
    QByteArray m_buffer;
    std::unique_ptr<Finder> m_finder;
};

// The upper-casing of the search text and the masks as they are typed:
// every letter that has a single upper-case form takes it.
QString SearchInputUpperCase(const QString& text);

// Where the folder-browse dialog opens: the folder typed, when it exists,
// else the profile's folder, when it exists, else `fallback`.
QString BrowseStartFolder(const QString& typed, const QString& profileFolder,
                          const QString& fallback);
