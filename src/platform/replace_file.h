#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QString>

// A whole file written so that a crash, a full disk or a failed write leaves
// either the old file or the new one, never a part: the bytes go to a
// temporary file in the target's folder, which is synced and renamed over
// the target, and then the folder is synced so the rename lasts too.
//
// A file replaced keeps its permissions (and its owner where we may give
// it). A symbolic link stays a link: the file it points at is replaced, or
// made where it points. A failure leaves the target as it was and no
// temporary file behind; errorString() is the system's reason. Names are
// taken by their bytes (NativePath), so any name on disk can be written.
class ReplacingFile
{
public:
    enum Option
    {
        NoOption = 0,
        // No syncs: the caller syncs the file system once after many files.
        SyncLater = 1,
        // The execute bits are added (a desktop entry).
        Executable = 2,
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit ReplacingFile(const QString& path, Options options = NoOption);
    // A file not committed is thrown away.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file; false when the target cannot be replaced.
    bool open();
    // False after a write error (the temporary file is gone then).
    bool write(QByteArrayView bytes);
    // The temporary file's name, for a writer that opens the file itself by
    // its name (the printer): it writes into the file open() made.
    QString temporaryPath() const;
    // Syncs and renames over the target.
    bool commit();
    // What was written goes; the target stays as it was.
    void cancel();

    QString errorString() const { return m_error; }

private:
    bool fail(int error);

    QString m_path;
    Options m_options;
    QByteArray m_target;    // the file replaced, links followed
    QByteArray m_temporary; // "" while none is ours
    int m_fd = -1;
    QString m_error;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ReplacingFile::Options)

// Writes `bytes` as the whole of `path` by a ReplacingFile; false with the
// system's reason in `error`.
bool ReplaceFile(const QString& path, QByteArrayView bytes, QString* error = nullptr,
                 ReplacingFile::Options options = ReplacingFile::NoOption);

// The last step alone, for a file its writer made and synced itself beside
// `to` (native names): renames it over `to` and syncs the folder. A folder
// that could not be synced leaves the file renamed, with the reason in
// `folderSyncError` (empty when it was synced).
bool RenameOver(const QByteArray& from, const QByteArray& to, QString* error = nullptr,
                QString* folderSyncError = nullptr);
