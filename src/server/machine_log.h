#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// One machine's log file, logs/<machine>.log in the settings folder: every
// transfer's lines and the server's decisions, appended as they come and
// never emptied by the next transfer. At 10 MB the file moves to .1 (.1 to
// .2 …), keeping five. Lines come from the transfer's thread and the
// server's alike.
class MachineLog
{
public:
    static constexpr qint64 kRotateBytes = 10 * 1024 * 1024;
    static constexpr int kKeptFiles = 5;
    static constexpr int kRecentLines = 200;

    explicit MachineLog(const QString& path, qint64 rotateBytes = kRotateBytes);

    // Appends `text` (whole lines, "\n" ends) as CP932; false when the disk
    // refused it (told once on stderr until a write succeeds again).
    bool append(const QString& text);
    // The newest lines, oldest first.
    QStringList recent() const;
    QString path() const { return m_path; }
    // Told each line as it is appended (on the appending thread); set before
    // any line comes.
    void setListener(std::function<void(const QString& line)> listener)
    {
        m_listener = std::move(listener);
    }

private:
    bool openFile();
    void rotate();

    const QString m_path;
    const qint64 m_rotateBytes;
    mutable std::mutex m_mutex;
    QFile m_file;
    QStringList m_recent;
    std::function<void(const QString& line)> m_listener;
    bool m_failing = false;
};
