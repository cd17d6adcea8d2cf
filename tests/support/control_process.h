#pragma once

// kelvra-ncsim started from an end-to-end test: the machine control at the
// other end of a pseudo-terminal. For targets that define KELVRA_NCSIM.

#include "serial/tape_code.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <initializer_list>

// What `text` becomes on the line in the tape code `mode`; characters the
// code cannot carry are left out.
inline QByteArray EncodedForLine(const QByteArray& text, ConversionMode mode)
{
    QByteArray bytes;
    for (char c : text) {
        if (const auto b = EncodeForLine(uint8_t(c), mode))
            bytes += char(*b);
    }
    return bytes;
}

// Starts kelvra-ncsim with `arguments`, telling it to write the path of its
// line to `linkFile`; that path, or empty when the control did not come up.
inline QByteArray StartControl(QProcess& sim, const QStringList& arguments, const QString& linkFile)
{
    QFile::remove(linkFile);
    sim.start(KELVRA_NCSIM, QStringList(arguments) << "--link" << linkFile);
    if (!sim.waitForStarted())
        return {};
    for (int i = 0; i < 500 && !QFile::exists(linkFile); ++i)
        QThread::msleep(10);
    QFile file(linkFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

// Kills what still runs, so that a failed test leaves no process behind.
inline void StopProcesses(std::initializer_list<QProcess*> processes)
{
    for (QProcess* p : processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}
