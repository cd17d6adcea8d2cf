// Figures of the file search (see bench/README.md):
//   filesearch_bench [MB] [folder]   builds a tree of NC files of MB
//       megabytes (1000 by default) in a temporary folder under `folder`
//       (the system's temporary folder by default), reads it once so it is
//       in the cache, then times the search (in a process of its own, on its
//       thread, results handed on in batches as the dialog takes them)
//       against `grep -rnF` for the same text, and prints both processes'
//       peak memory. The tree is deleted at the end.
//       Then the same search in the dialog (offscreen): the time until the
//       list holds every result, and how late a 100 ms timer of the window
//       came at worst meanwhile.
//   filesearch_bench --search <folder> <text>   one search, as timed above.
//   filesearch_bench --dialog <folder> <text>   one search in the dialog;
//       with KELVRA_BENCH_STOP_MS=<ms> it is stopped ("中止") after <ms>.
#include "filesearch/file_search.h"
#include "filesearch/file_search_runner.h"
#include "filesearch/search_files.h"
#include "platform/cp932.h"
#include "support/scripted_dialog_service.h"

#include "proc_status.h"
#include "window_lag.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QByteArray kRare = "M98 P9123";
const QByteArray kRareJapanese = Cp932::encode(QString::fromUtf8("段取り替え"));
const QByteArray kFrequent = "M01";

int searchOnce(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString text = Cp932::decode(QByteArray(argv[3]));
    QElapsedTimer clock;
    qint64 hits = 0, bytes = 0, batches = 0;
    FileSearchRunner runner;
    QObject::connect(&runner, &FileSearchRunner::found, [&](const QList<FileSearchHit>& found) {
        ++batches;
        hits += found.size();
        for (const FileSearchHit& hit : found)
            bytes += FileSearchResultLine(hit).size();
    });
    long before = 0;
    QObject::connect(&runner, &FileSearchRunner::finished, [&](const FileSearchOutcome& outcome) {
        std::printf("%lld %lld %lld %lld %lld %ld\n", hits, bytes, batches,
                    qint64(outcome.filesRead), clock.nsecsElapsed() / 1000,
                    StatusKb("VmHWM") - before);
        app.quit();
    });
    QTimer::singleShot(0, [&] {
        before = StatusKb("VmRSS");
        clock.start();
        runner.start(PlanFileSearch({text, folder, QStringLiteral("*.NC"), true, false}));
    });
    return app.exec();
}

int searchInDialog(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KELVRA_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    ScriptedDialogService boxes;
    TSearchFiles dialog(boxes);
    dialog.showFor(QRect(0, 0, 800, 600), QString());
    dialog.findChild<QComboBox*>("ComboBoxStr")->setEditText(Cp932::decode(QByteArray(argv[3])));
    dialog.findChild<QComboBox*>("ComboBoxDir")->setEditText(QString::fromLocal8Bit(argv[2]));
    dialog.findChild<QComboBox*>("ComboBoxFile")->setEditText(QStringLiteral("*.NC"));
    dialog.findChild<QCheckBox*>("CheckBoxSubDir")->setChecked(true);

    WindowLag lag;
    QElapsedTimer clock;
    QElapsedTimer sinceStop;
    QObject::connect(&dialog, &TSearchFiles::searchFinished, [&] {
        std::printf("%d %lld %lld", dialog.resultCount(), clock.nsecsElapsed() / 1000,
                    static_cast<long long>(lag.worstMs()));
        if (sinceStop.isValid())
            std::printf(" %lld", sinceStop.nsecsElapsed() / 1000);
        std::printf("\n");
        app.quit();
    });
    // With KELVRA_BENCH_STOP_MS: "中止" that long after the start; the last
    // figure is then the time from it until the dialog is idle again.
    bool stopAfter = false;
    const int stopMs = qEnvironmentVariableIntValue("KELVRA_BENCH_STOP_MS", &stopAfter);
    if (stopAfter)
        QTimer::singleShot(stopMs, [&] {
            sinceStop.start();
            dialog.findChild<QPushButton*>("CancelBtn")->click();
        });
    QTimer::singleShot(0, [&] {
        lag.start();
        clock.start();
        dialog.findChild<QPushButton*>("OKBtn")->click();
    });
    return app.exec();
}

struct Run
{
    double seconds = 0;
    double cpu = 0;
    long peakKb = 0;
    QByteArray output;
};

// Runs a program with its output read through a pipe (grep takes output to
// /dev/null as a hint to stop at the first match).
Run runProcess(const std::vector<std::string>& args, bool cLocale)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!cLocale || (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0))
            env.emplace_back(*e);
    }
    if (cLocale)
        env.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        std::abort();
    close(pipeFds[1]);
    // The peak as the process's own memory counts it (what wait4 gives
    // would include this process's memory from before the exec): read
    // while it runs; the last reading is the program's, not this one's.
    std::atomic<bool> ended{false};
    std::thread watch([&] {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        while (!ended) {
            if (FILE* f = std::fopen(status.c_str(), "r")) {
                char line[256];
                while (std::fgets(line, sizeof line, f)) {
                    long kb;
                    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1)
                        run.peakKb = kb;
                }
                std::fclose(f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, n);
    close(pipeFds[0]);
    int status;
    rusage usage;
    waitid(P_PID, id_t(pid), nullptr, WEXITED | WNOWAIT); // a zombie keeps its pid for the watch
    ended = true;
    watch.join();
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// An NC program of about `size` bytes: moves, with a Japanese comment now
// and then, and the given texts at random lines.
QByteArray ncFile(QRandomGenerator& random, qint64 size, int fileNumber)
{
    static const QByteArray comment = Cp932::encode(QString::fromUtf8("(表面仕上げ ﾂｰﾙ交換)\r\n"));
    QByteArray text;
    text.reserve(size + 256);
    text += "%\r\nO" + QByteArray::number(1000 + fileNumber % 8000) + "\r\n";
    char line[96];
    for (int n = 1; text.size() < size; ++n) {
        if (n % 10 == 0) {
            text += comment;
            continue;
        }
        if (n % 400 == 7) {
            text += kFrequent + "\r\n";
            continue;
        }
        const int len =
            std::snprintf(line, sizeof line, "N%05d G01 X%d.%03d Y-%d.%03d F%d\r\n", n % 100000,
                          random.bounded(1000), random.bounded(1000), random.bounded(1000),
                          random.bounded(1000), 100 * random.bounded(1, 30));
        text.append(line, len);
        if (random.bounded(200000) == 0)
            text += kRare + "\r\n";
        if (random.bounded(200000) == 0)
            text += "(" + kRareJapanese + ")\r\n";
    }
    text += "M30\r\n%\r\n";
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--search")
        return searchOnce(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--dialog")
        return searchInDialog(argc, argv);

    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    QTemporaryDir tree(base + "/kelvra-filesearch-bench-XXXXXX");
    if (!tree.isValid())
        return 1;
    char selfPath[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    if (selfLength <= 0)
        return 1;
    const std::string self(selfPath, size_t(selfLength));

    // 16 folders of 8 subfolders, files of 100 KB to 4 MB.
    QRandomGenerator random(9);
    const qint64 total = megabytes * 1000 * 1000;
    qint64 written = 0;
    int files = 0;
    QElapsedTimer clock;
    clock.start();
    while (written < total) {
        const QString folder = tree.path() + QStringLiteral("/AREA%1/M%2 (%3)")
                                                 .arg(files % 16, 2, 10, QLatin1Char('0'))
                                                 .arg(files / 16 % 8)
                                                 .arg(files % 3);
        QDir().mkpath(folder);
        const qint64 size = std::min<qint64>(random.bounded(100'000, 4'000'000), total - written);
        const QByteArray bytes = ncFile(random, size, files);
        QFile out(folder + QStringLiteral("/O%1.NC").arg(files, 5, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 1;
        written += bytes.size();
        ++files;
    }
    std::printf("tree: %.0f MB in %d files, made in %.1f s\n", written / 1e6, files,
                clock.nsecsElapsed() / 1e9);

    const std::string root = tree.path().toStdString();
    const auto grep = [&](const QByteArray& text, const std::string& folder) {
        return runProcess({"grep", "-rnF", "--", text.toStdString(), folder}, true);
    };
    const auto ours = [&](const QByteArray& text, const std::string& folder) {
        return runProcess({self, "--search", folder, text.toStdString()}, false);
    };
    grep(kRare, root); // into the cache
    ours(kRare, root);

    for (const QByteArray& text : {kRare, kRareJapanese, kFrequent}) {
        std::vector<double> grepTimes, ourTimes, grepCpu, ourCpu;
        long grepPeak = 0, ourPeak = 0;
        qint64 grepLines = 0;
        QList<QByteArray> ourFigures;
        for (int round = 0; round < 5; ++round) {
            const Run g = grep(text, root);
            const Run o = ours(text, root);
            grepTimes.push_back(g.seconds);
            ourTimes.push_back(o.seconds);
            grepCpu.push_back(g.cpu);
            ourCpu.push_back(o.cpu);
            grepPeak = std::max(grepPeak, g.peakKb);
            ourPeak = std::max(ourPeak, o.peakKb);
            grepLines = g.output.count('\n');
            ourFigures = o.output.trimmed().split(' ');
        }
        const double g = median(grepTimes), o = median(ourTimes);
        std::printf("\"%s\": grep -rnF %lld lines, %.3f s (cpu %.3f s, peak %ld KB); "
                    "search %s results in %s batches, %.3f s (cpu %.3f s, peak %ld KB); "
                    "ratio %.2f\n",
                    qUtf8Printable(Cp932::decode(text)), grepLines, g, median(grepCpu), grepPeak,
                    ourFigures.value(0).constData(), ourFigures.value(2).constData(), o,
                    median(ourCpu), ourPeak, o / g);
    }

    for (const QByteArray& text : {kRare, kFrequent}) {
        const Run run = runProcess({self, "--dialog", root, text.toStdString()}, false);
        const QList<QByteArray> figures = run.output.trimmed().split(' ');
        std::printf("in the dialog, \"%s\": %s results listed in %.3f s; the window's 100 ms "
                    "timer late by %s ms at worst; peak %ld KB\n",
                    text.constData(), figures.value(0).constData(),
                    figures.value(1).toLongLong() / 1e6, figures.value(2).constData(), run.peakKb);
    }

    // Memory stays flat: the peak of one folder's search against the tree's.
    const std::string one = (tree.path() + "/AREA00").toStdString();
    const Run small = ours(kFrequent, one);
    const Run whole = ours(kFrequent, root);
    std::printf("peak memory of the search process (\"%s\"): %ld KB over 1/16 of the tree, "
                "%ld KB over all of it; above what it held before the search: %s KB and %s KB\n",
                kFrequent.constData(), small.peakKb, whole.peakKb,
                small.output.trimmed().split(' ').value(5).constData(),
                whole.output.trimmed().split(' ').value(5).constData());
    return 0;
}
