// Figures of DNC runs (see bench/README.md):
//   dnc_bench lookup [MB ...]    time per call lookup on texts of these sizes
//   dnc_bench run [MB] [seconds] a run of a generated main program of MB
//                                megabytes with 10,000 subprogram calls from
//                                the window against kelvra-ncsim at 19200 baud
//                                for the given seconds: how busy the line is
//                                kept, CPU, memory and the window's lag.
#include "dnc/call_check.h"
#include "dnc/call_target.h"
#include "dnc/dnc_form.h"
#include "proc_status.h"
#include "support/accessible_press.h"
#include "support/scripted_dialog_service.h"
#include "ui/application_setup.h"
#include "ui/main_form.h"
#include "ui/status_panel_bar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The number of subprograms generate() writes after the main program, and the most M98 calls it
// puts into the main program.
constexpr int kCalls = 10000;

// A main program of about `bytes` bytes that calls each of 10,000
// subprograms once, evenly spread, then the subprograms.
QByteArray generate(qint64 bytes)
{
    QByteArray text;
    text.reserve(bytes + kCalls * 32);
    text += "O1 (MAIN)\n";
    // Bytes between two calls, at least 1. For 100 MB this is 100,000,000 / 10,000 = 10,000, so a
    // call follows the first line that reaches each multiple of 10,000 bytes.
    const qint64 every = std::max<qint64>(bytes / kCalls, 1);
    qint64 nextCall = every;
    int call = 0;
    // The main program stops once it reaches `bytes`. On a small text the calls can run out first,
    // so fewer than kCalls M98 lines appear, but all kCalls subprograms are still written.
    for (int i = 0; text.size() < bytes; ++i) {
        // The X value wraps at 100,000, which keeps the lines short and about the same length.
        text += "G01 X" + QByteArray::number(i % 100000) + ".5 Y2. F300.\n";
        if (text.size() >= nextCall && call < kCalls) {
            // Call numbers run from 10000 to 19999, the same numbers the subprogram headers below
            // get.
            text += "M98 P" + QByteArray::number(10000 + call++) + "\n";
            nextCall += every;
        }
    }
    // M30 ends the main program before the subprogram blocks start.
    text += "M30\n";
    for (int p = 0; p < kCalls; ++p)
        text += "O" + QByteArray::number(10000 + p) + "\nG00 Z5.\nG01 Z-1. F100.\nM99\n";
    return text;
}

// Adds up the user and system CPU time of the whole process, in seconds. The microsecond parts are
// summed and then divided by 1e6.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU ticks of each thread of the program, by thread id.
QHash<QString, long> threadTicks()
{
    QHash<QString, long> ticks;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Reads one stat file per thread. A thread that ended after the listing cannot be opened
        // and is skipped.
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The fields are split after the last ')' because a thread name can itself hold spaces or
        // parentheses. Fields that are missing read as 0 through value().
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the name: state is field 0, utime 11, stime 12.
        ticks[tid] = fields.value(11).toLong() + fields.value(12).toLong();
    }
    return ticks;
}

void lookup(const QList<int>& sizes)
{
    for (int mb : sizes) {
        const QByteArray bytes = generate(qint64(mb) * 1000 * 1000);
        const NcText text(bytes);
        QElapsedTimer clock;
        clock.start();
        // The program map is timed once here and then reused by every lookup, the call check and
        // the run check below.
        const ProgramMap programs = ProgramMap::fromText(text);
        const double mapMs = clock.nsecsElapsed() / 1e6;
        QList<int> callLines;
        for (int k = 0; k < text.lineCount(); ++k)
            if (text.line(k).startsWith("M98"))
                callLines.append(k);
        int found = 0;
        clock.restart();
        // Each call line is looked up 10 times. perCall divides by 10 × the number of calls, and
        // `found` is divided by 10 when printed.
        for (int round = 0; round < 10; ++round)
            for (int k : std::as_const(callLines))
                found += FindCallTarget(text, programs, k, false).line.has_value();
        const double perCall = double(clock.nsecsElapsed()) / (10.0 * callLines.size());
        clock.restart();
        const qsizetype listed = CheckCalls(text, programs, false).size();
        const double checkMs = clock.nsecsElapsed() / 1e6;
        clock.restart();
        // An empty result from CheckRun is printed as "runs", and anything else as "refused".
        const bool runnable = CheckRun(text, programs, 0, false, 9).isEmpty();
        const double runCheckMs = clock.nsecsElapsed() / 1e6;
        std::printf("%4d MB text (%d lines): program map %.0f ms once; %.0f ns per call lookup "
                    "(%d of %d calls found); \"ﾃﾞｰﾀﾁｪｯｸ\" %.0f ms (%d entries), the check "
                    "before a run %.0f ms (%s)\n",
                    mb, text.lineCount(), mapMs, perCall, found / 10, int(callLines.size()),
                    checkMs, int(listed), runCheckMs, runnable ? "runs" : "refused");
    }
}

int run(int mb, int seconds)
{
    // The settings folder points at a fresh temporary folder, so the INI files written below are
    // the ones the window reads. The folder is deleted when `home` goes out of scope.
    QTemporaryDir home;
    qputenv("KELVRA_HOME", home.path().toLocal8Bit());
    qputenv("KELVRA_NO_DESKTOP_ACTIONS", "1");
    const QString file = home.filePath("MAIN.NC");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(generate(qint64(mb) * 1000 * 1000)) < 0)
            return 1;
    }
    // The control: 1920 characters a second (19200 baud) out of a 512-byte
    // buffer; it cancels once the run has gone on for `seconds`.
    QProcess sim;
    const QString linkFile = home.filePath("line");
    const QString statsFile = home.filePath("stats");
    // The cancel limit is 1920 × seconds, so a 60-second run gives 115,200.
    sim.start(KELVRA_NCSIM, {"dnc", "--code", "ascii", "--once", "--link", linkFile, "--stats",
                             statsFile, "--cancel-after", QString::number(1920 * seconds)});
    if (!sim.waitForStarted())
        return 1;
    // Waits at most 500 × 10 ms = 5 s for the simulator to write the link file.
    for (int i = 0; i < 500 && !QFile::exists(linkFile); ++i)
        QThread::msleep(10);
    QFile line(linkFile);
    line.open(QIODevice::ReadOnly);
    // The link file holds the device path of the line. It becomes COM1 in kelvra.INI.
    const QByteArray pty = line.readAll().trimmed();
    QFile ini(home.filePath("kelvra.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Ports]\r\nCOM1=" + pty + "\r\n");
    ini.close();
    QFile profile(home.filePath("SetData1.ini"));
    profile.open(QIODevice::WriteOnly);
    profile.write("[Setting_S]\r\nDNC_Send=1\r\nCode=2\r\nSpeed=4\r\n");
    profile.close();

    QElapsedTimer wall;
    wall.start();
    // These are seconds since `wall` started. A value of -1 means the moment has not come yet.
    double dialogAt = -1, startPressedAt = -1, firstLineAt = -1;
    // Polls every 10 ms until the modal DNC form is active. It then stops itself, so it answers
    // only once: it presses Down in the focused widget and then presses 開始.
    auto* answer = new QTimer;
    answer->setInterval(10);
    QObject::connect(answer, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TDncForm*>(QApplication::activeModalWidget());
        if (!form || !form->isActiveWindow())
            return;
        answer->stop();
        dialogAt = wall.elapsed() / 1000.0;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        startPressedAt = wall.elapsed() / 1000.0;
        PressAccessible(form, QStringLiteral("開始"));
    });
    answer->start();
    // Taken before the main window exists, so it is the baseline for the memory figures.
    const long rssBefore = StatusKb("VmRSS");
    // Boxes are answered with their first button and reported below: a box
    // must not hold the figures back.
    ScriptedDialogService boxes;
    TMainForm window({"N=1", "S=" + file}, &boxes);
    window.show();

    // The window's lag: how late a 100 ms timer comes, at worst.
    QElapsedTimer tick;
    qint64 worstLagMs = 0;
    QList<qint64> lateTicks;
    QTimer lag;
    lag.setInterval(100);
    QObject::connect(&lag, &QTimer::timeout, [&] {
        // restart() returns the time since the last tick, so anything above 100 is lateness. Ticks
        // more than 30 ms late are also kept for the count printed at the end.
        const qint64 late = tick.restart() - 100;
        worstLagMs = std::max<qint64>(worstLagMs, late);
        if (late > 30)
            lateTicks.append(late);
    });

    // The status bar is found by its object name. If it is not found, firstLineAt stays -1 and no
    // run figures are taken.
    auto* statusBar = window.findChild<StatusPanelBar*>(QStringLiteral("StatusBar2"));
    double cpuAtStart = 0;
    QHash<QString, long> threadTicksAtStart;
    QList<long> rss;
    QTimer sample;
    sample.setInterval(1000);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        // Once a second, checks for the sending text in panel 2. The first time it appears, the
        // start of the run is fixed and the CPU and per-thread baselines are taken. From then on,
        // one RSS sample is added each second.
        if (firstLineAt < 0 && statusBar &&
            statusBar->panelText(2) == QStringLiteral("＜＜ 送信中 ＞＞")) {
            firstLineAt = wall.elapsed() / 1000.0;
            cpuAtStart = cpuSeconds();
            threadTicksAtStart = threadTicks();
            tick.start();
            lag.start();
        }
        if (firstLineAt >= 0)
            rss.append(StatusKb("VmRSS"));
    });
    sample.start();
    QEventLoop loop;
    // The loop ends when the simulator exits, or at the latest 600 s after the run's planned
    // length.
    QObject::connect(&sim, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot((seconds + 600) * 1000, &loop, &QEventLoop::quit);
    // The loop is skipped if the simulator has already exited. Its finished signal would then
    // never come, and the loop would wait for the timeout instead.
    if (sim.state() != QProcess::NotRunning)
        loop.exec();
    const double runSeconds = wall.elapsed() / 1000.0 - firstLineAt;
    const double cpu = cpuSeconds() - cpuAtStart;
    lag.stop();
    sample.stop();
    QFile stats(statsFile);
    stats.open(QIODevice::ReadOnly);
    const QByteArray figures = stats.readAll();
    // Returns the text after "key=" on the matching line of the simulator's stats file, or "?" if
    // no line has that key.
    auto stat = [&](const char* key) {
        for (const QByteArray& l : figures.split('\n'))
            if (l.startsWith(QByteArray(key) + "="))
                return l.mid(qstrlen(key) + 1);
        return QByteArray("?");
    };
    for (const QString& box : boxes.shownTexts())
        std::printf("box shown: %s\n", qPrintable(QString(box).replace('\n', ' ')));
    std::printf("%d MB main program, %d calls; RSS before the window %ld MB\n", mb, kCalls,
                rssBefore / 1024);
    std::printf("open, index and start dialog: %.1f s; from 開始 to the first line: %.2f s\n",
                dialogAt, firstLineAt - startPressedAt);
    std::printf("run of %.0f s at 19200 baud: line busy %.2f %% (pauses %s, bytes %s)\n",
                runSeconds, stat("busy_fraction").toDouble() * 100, stat("pauses").constData(),
                stat("bytes").constData());
    std::printf("CPU of the whole program during the run: %.2f %% of a core\n",
                cpu / runSeconds * 100);
    if (!rss.isEmpty())
        std::printf("RSS during the run: first %ld MB, highest %ld MB, last %ld MB (%d samples)\n",
                    rss.first() / 1024, *std::max_element(rss.cbegin(), rss.cend()) / 1024,
                    rss.last() / 1024, int(rss.size()));
    const QHash<QString, long> threadTicksAtEnd = threadTicks();
    // Converts clock ticks to seconds. For example, 150 ticks at 100 ticks a second over a 60 s
    // run is 1.5 / 60 = 2.5 % of a core.
    const long hz = sysconf(_SC_CLK_TCK);
    // run() executes on the main thread, so the caller's thread id is the window's thread.
    const QString guiThread = QString::number(gettid());
    double gui = 0, others = 0;
    for (auto it = threadTicksAtEnd.cbegin(); it != threadTicksAtEnd.cend(); ++it) {
        const double share =
            double(it.value() - threadTicksAtStart.value(it.key())) / hz / runSeconds * 100;
        (it.key() == guiThread ? gui : others) += share;
    }
    std::printf("  of which the window's thread %.2f %%, the other threads %.2f %%\n", gui, others);
    std::printf("window lag (a 100 ms timer, worst): %lld ms; %d of its ticks more than 30 ms "
                "late\n",
                static_cast<long long>(worstLagMs), int(lateTicks.size()));
    std::fflush(stdout);
    return 0;
}

} // namespace

// Tells which events keep the window busy for long (KELVRA_BENCH_SLOW=ms).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        // Read once, at the first event. If it is unset or not positive, events pass straight
        // through without timing.
        static const int slowMs = qEnvironmentVariableIntValue("KELVRA_BENCH_SLOW");
        if (slowMs <= 0)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        // Only events whose delivery took at least slowMs are reported, on stderr.
        if (clock.elapsed() >= slowMs)
            std::fprintf(stderr, "slow event %d to %s (%s): %lld ms\n", type,
                         receiver->metaObject()->className(), qPrintable(receiver->objectName()),
                         static_cast<long long>(clock.elapsed()));
        return result;
    }
};

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    SetUpApplication(app);
    const QStringList args = QApplication::arguments().mid(1);
    // With no argument, "all" is used. An unknown first argument runs neither part and returns 0.
    const QString what = args.value(0, QStringLiteral("all"));
    if (what == QLatin1String("lookup") || what == QLatin1String("all")) {
        QList<int> sizes;
        for (const QString& a : args.mid(1))
            sizes.append(a.toInt());
        // Under "all", the size arguments are ignored. Lookup with no sizes falls back to 1 MB and
        // 100 MB.
        if (what == QLatin1String("all") || sizes.isEmpty())
            sizes = {1, 100};
        lookup(sizes);
    }
    if (what == QLatin1String("run") || what == QLatin1String("all")) {
        // Only "run" takes the megabytes and seconds from the arguments (defaults 100 and 60).
        // "all" always uses 100 MB for 60 s.
        const int mb = what == QLatin1String("run") ? args.value(1, "100").toInt() : 100;
        const int seconds = what == QLatin1String("run") ? args.value(2, "60").toInt() : 60;
        return run(mb, seconds);
    }
    return 0;
}
