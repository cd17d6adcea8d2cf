/*
 * Appends one machine's log text to a file as CP932 and keeps the newest lines in memory for
 * recent(). Each append takes the mutex, records each line and passes it to the listener, and
 * rotates the file when the write would pass the size limit. It then writes and flushes, reopening
 * the file whenever it is closed.
 */
#include "server/machine_log.h"

#include "platform/cp932.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

MachineLog::MachineLog(const QString& path, qint64 rotateBytes)
    : m_path(path), m_rotateBytes(rotateBytes)
{
}

bool MachineLog::openFile()
{
    // The file opens on the first write, and opens again after rotate() or a failed write has
    // closed it.
    if (m_file.isOpen())
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_file.setFileName(m_path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void MachineLog::rotate()
{
    m_file.close();
    // With five kept files, .5 is deleted, .4 down to .1 each move up by one, and the live file
    // becomes .1.
    QFile::remove(m_path + QStringLiteral(".%1").arg(kKeptFiles));
    for (int n = kKeptFiles - 1; n >= 1; --n)
        QFile::rename(m_path + QStringLiteral(".%1").arg(n),
                      m_path + QStringLiteral(".%1").arg(n + 1));
    QFile::rename(m_path, m_path + QStringLiteral(".1"));
}

bool MachineLog::append(const QString& text)
{
    if (text.isEmpty())
        return true;
    const QByteArray bytes = Cp932::encode(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        m_recent.append(line);
        if (m_listener)
            m_listener(line);
    }
    // Trims to the newest lines: holding 205 lines with a limit of 200 removes the oldest 5.
    if (m_recent.size() > kRecentLines)
        m_recent.remove(0, m_recent.size() - kRecentLines);

    // Only a non-empty file rotates. At a 10 MB limit, a file 100 bytes short of 10 MB plus a
    // 200-byte write rotates, but one oversized write into an empty file goes in whole.
    if (m_file.isOpen() && m_file.size() > 0 && m_file.size() + bytes.size() > m_rotateBytes)
        rotate();
    const bool written = openFile() && m_file.write(bytes) == bytes.size() && m_file.flush();
    if (!written && !m_failing)
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(m_path),
                     qPrintable(m_file.errorString()));
    m_failing = !written;
    if (!written)
        m_file.close(); // opened afresh by the next line
    return written;
}

QStringList MachineLog::recent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recent;
}
