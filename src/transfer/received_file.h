#pragma once

#include <QByteArray>
#include <QString>

// Where a reception writes: a file beside the target that every completed
// line is appended to as it arrives, so what came survives a crash or a cut
// power; the target itself is replaced only when the reception is saved, so
// a failed reception never destroys the file the operator chose to
// overwrite. The file holds the lines joined by CR LF.
class ReceivedFile
{
public:
    ReceivedFile() = default;
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;

    // The file being written for `target`: `target` + ".part".
    static QString partPathFor(const QString& target);

    // Creates (or empties) `path`. False with `error` when it cannot.
    bool begin(const QString& path, QString* error);
    bool isOpen() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    qint64 lines() const { return m_lines; }

    // Appends one line (CP932 bytes, no line end); written through to the
    // system at once. False with `error` when the write failed.
    bool appendLine(const QByteArray& line, QString* error);
    // Forces what was written onto the disk.
    bool sync(QString* error);

    // Syncs, closes and moves the file to `target`, replacing a file there
    // (the same path keeps it where it is). False with `error`; the written
    // file is then kept where it was.
    bool commitTo(const QString& target, QString* error);
    // Closes and removes the file (a stopped reception).
    void discard();
    // Closes the file and leaves it where it is.
    void close();

private:
    bool writeAll(const char* data, qsizetype size, QString* error);

    int m_fd = -1;
    bool m_created = false; // begin() made the file: only then may it be removed
    QString m_path;
    qint64 m_lines = 0;
};
