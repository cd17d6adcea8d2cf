#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>

// Where a reception writes: a file of its own beside the target that every
// completed line is appended to as it arrives and that reaches the disk at
// least once a second, so what came survives a crash or a cut power; the
// target itself is replaced only when the reception is saved, so a failed
// reception never destroys the file the operator chose to overwrite. The
// file holds the lines joined by CR LF.
class ReceivedFile
{
public:
    ReceivedFile() = default;
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;

    // The names a working file may take, first choice first: `preferred`,
    // then "<base>.2<ext>", "<base>.3<ext>" … where `ext` is the part of the
    // name from its last dot (".part" of "O1.NC.part").
    static QString candidatePath(const QString& preferred, int attempt);

    // Creates a new file under the first free name of `preferred`'s
    // candidates; a file already there (what an earlier reception kept) is
    // never opened. False with `error` when no file can be made.
    bool begin(const QString& preferred, QString* error);
    bool isOpen() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    qint64 lines() const { return m_lines; }

    // Appends one line (CP932 bytes, no line end); written through to the
    // system at once and to the disk at least every `syncInterval`. False
    // with `error` when the write failed; the file then ends with the last
    // whole line.
    bool appendLine(const QByteArray& line, QString* error);
    // Forces what was written onto the disk.
    bool sync(QString* error);
    void setSyncInterval(std::chrono::milliseconds interval) { m_syncInterval = interval; }
    int syncs() const { return m_syncs; }

    // Syncs, closes and moves the file to `target`, replacing a file there
    // and taking over its permissions; a symbolic link is written through.
    // The same path keeps it where it is. False with `error`; the written
    // file is then kept where it was.
    bool commitTo(const QString& target, QString* error);
    // Why the folder of the committed file could not be synced (the file is
    // there, but a power cut may still undo the rename); empty when it was.
    const QString& folderSyncError() const { return m_folderSyncError; }
    // Closes and removes the file if begin() made it (a stopped reception).
    void discard();
    // Closes the file and leaves it where it is.
    void close();

private:
    bool writeAll(const char* data, qsizetype size, QString* error);

    int m_fd = -1;
    bool m_created = false; // begin() made the file: only then may it be removed
    QString m_path;
    qint64 m_lines = 0;
    qint64 m_size = 0; // bytes of whole lines in the file
    std::chrono::milliseconds m_syncInterval{1000};
    std::chrono::steady_clock::time_point m_lastSync;
    bool m_unsynced = false;
    int m_syncs = 0;
    QString m_folderSyncError;
};

// The file a reception's target names in the end: the file a symbolic link
// points to (the link stays), otherwise the target itself.
QString ResolvedReceptionTarget(const QString& target);

// What tells one state of a file from another: a file saved, replaced or
// touched since the stamp was taken has another stamp.
struct FileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

// A free name beside `target` for data that must not replace it:
// "<target>.<tag>-<yyyyMMdd-HHmmss>", with "-2", "-3" … when taken.
QString AsidePath(const QString& target, const QString& tag, const QDateTime& when);
