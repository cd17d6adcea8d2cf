// End to end: the program, started with a settings folder of its own and
// closed by SIGTERM without having used a port, opens no device on its way
// out (strace is the witness).
#include "support/temp_home.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

QByteArray procFile(qint64 pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray statusField(const QByteArray& status, const QByteArray& field)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed();
    return QByteArray();
}

// The process that `parent` started, once it runs `name`; 0 if none.
qint64 childNamed(qint64 parent, const QByteArray& name)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray status = procFile(pid, "status");
        if (statusField(status, "PPid").toLongLong() == parent &&
            statusField(status, "Name") == name)
            return pid;
    }
    return 0;
}

// The program handles SIGTERM (its window is up and will close normally).
bool catchesTerm(qint64 pid)
{
    bool ok = false;
    const qulonglong caught = statusField(procFile(pid, "status"), "SigCgt").toULongLong(&ok, 16);
    return ok && (caught & (1ULL << (SIGTERM - 1)));
}

// Harmless nodes a runtime may open; never a terminal or serial line.
bool harmless(const QString& path)
{
    static const QStringList nodes = {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"};
    return nodes.contains(path) || path.startsWith("/dev/shm/");
}

} // namespace

TEST(ExitEndToEnd, AProgramThatUsedNoPortOpensNoDeviceWhenClosed)
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";

    TempHome home;
    QProcess traced;
    traced.setProcessEnvironment(home.programEnvironment());
    const QString trace = home.file("trace");
    traced.start(strace, {"-f", "-qq", "-e", "trace=open,openat", "-o", trace, KELVRA_PROGRAM});
    ASSERT_TRUE(traced.waitForStarted());

    qint64 program = 0;
    for (int i = 0; i < 3000 && traced.state() == QProcess::Running; ++i) {
        if (!program)
            program = childNamed(traced.processId(), "kelvra");
        if (program && catchesTerm(program))
            break;
        QThread::msleep(10);
    }
    if (!program && traced.state() != QProcess::Running)
        GTEST_SKIP() << "strace cannot trace here: " << traced.readAllStandardError().toStdString();
    ASSERT_TRUE(program && catchesTerm(program)) << "the program did not come up";

    ASSERT_EQ(::kill(pid_t(program), SIGTERM), 0);
    ASSERT_TRUE(traced.waitForFinished(30000));
    EXPECT_EQ(traced.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(traced.exitCode(), 0) << "closed the normal way";
    EXPECT_TRUE(QFile::exists(home.file("kelvra.INI"))) << "the close path ran";

    QFile log(trace);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString calls = QString::fromLocal8Bit(log.readAll());
    ASSERT_TRUE(calls.contains("openat(")) << "strace saw the program";
    static const QRegularExpression opened(R"(open(?:at)?\((?:[^,]*, )?"(/dev/[^"]*)\")");
    QStringList devices;
    for (auto it = opened.globalMatch(calls); it.hasNext();) {
        const QString path = it.next().captured(1);
        if (!harmless(path))
            devices.append(path);
    }
    EXPECT_TRUE(devices.isEmpty()) << devices.join(' ').toStdString();
}
