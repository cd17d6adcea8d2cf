// Find and replace on a large generated NC text in the main window: a
// forward find from the start to the only hit at the end, replace all of a
// word with many hits (time, memory, undo steps), the one undo that
// restores the text, and the program-number rebuild that follows.
//
//   find_bench [megabytes=150] [hits=1000000] [folder=/tmp]
//
// The text holds `hits` lines with "G01" spread evenly over it (the other
// lines move with G00, G02 or G03) and "M30" only on its last line. The
// file is generated in `folder` and removed at the end; the window runs in a
// process of its own so that its memory figures are its own.

#include "../proc_status.h"
#include "editor/find_replace_dialog.h"
#include "editor/nc_editor.h"
#include "support/scripted_dialog_service.h"
#include "support/temp_home.h"
#include "ui/main_form.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// Lets VmHWM measure the peak of what follows.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Calls `line` for each line of the text; `hit` says whether it gets G01.
void eachLine(qint64 target, const std::function<void(const QByteArray&)>& line,
              const std::function<bool(qint64)>& hit)
{
    static const char* const moves[] = {"G00", "G02", "G03"};
    qint64 size = 0;
    int program = 1000;
    for (qint64 n = 0; size < target; ++n) {
        QByteArray text;
        if (n % 3500 == 0)
            text += "O" + QByteArray::number(program++) + " (SHAFT)\r\n";
        text += "N" + QByteArray::number(n % 100000) + " " + (hit(n) ? "G01" : moves[n % 3]) +
                " X" + QByteArray::number(n % 997) + ".125 Y-" + QByteArray::number(n % 541) +
                ".5 Z2. F1200\r\n";
        size += text.size();
        line(text);
    }
}

void generate(const QString& path, qint64 megabytes, qint64 hits)
{
    const qint64 target = megabytes * 1000 * 1000;
    qint64 lines = 0;
    eachLine(
        target, [&](const QByteArray&) { ++lines; }, [](qint64) { return false; });
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray chunk;
    // Line n is a hit when the share of hits passes a whole number there.
    eachLine(
        target,
        [&](const QByteArray& text) {
            chunk += text;
            if (chunk.size() > (1 << 20)) {
                out.write(chunk);
                chunk.clear();
            }
        },
        [&](qint64 n) { return (n + 1) * hits / lines > n * hits / lines; });
    out.write(chunk + "M30\r\n");
}

QByteArray digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

void run(const QString& path, qint64 hits)
{
    TempHome home;
    ScriptedDialogService boxes;
    boxes.setDefaultAnswer(BoxButton::Ok);
    const long start = StatusKb("VmRSS:");
    TMainForm window({path}, &boxes);
    window.resize(900, 700);
    window.show();
    QCoreApplication::processEvents();
    NcEditor* editor = window.editor();
    const qint64 size = editor->byteLength();
    const QByteArray original = digest(editor->utf8View());
    window.Timer4Timer();
    std::printf("\n== %.1f MB, %d lines, %lld hits of G01; window and text %ld MB (VmRSS)\n",
                size / 1e6, editor->lineCount(), (long long)hits,
                (StatusKb("VmRSS:") - start) / 1024);

    // Find forwards from the start: the only M30 is on the last line.
    window.FindDoClick();
    auto* find = window.findChild<FindReplaceDialog*>(QStringLiteral("FindDialog1"));
    find->findChild<QLineEdit*>(QStringLiteral("SearchText"))->setText(QStringLiteral("m30"));
    editor->setCaretPosition(0);
    QElapsedTimer timer;
    timer.start();
    find->findChild<QPushButton*>(QStringLiteral("FindNextButton"))->click();
    const double found = timer.nsecsElapsed() / 1e6;
    std::printf("find from the start to the hit at the end: %.1f ms (found at %lld of %lld)\n",
                found, (long long)editor->selectionStartPosition(), (long long)size);
    // Again, now that the text is one block in memory.
    editor->setCaretPosition(0);
    timer.restart();
    window.FindNextClick();
    std::printf("the same find again (F3): %.1f ms\n", timer.nsecsElapsed() / 1e6);
    find->reject();

    // Replace all G01 by G01X: a million edits, one undo step.
    window.ReplaceClick();
    auto* replace = window.findChild<FindReplaceDialog*>(QStringLiteral("ReplaceDialog1"));
    replace->findChild<QLineEdit*>(QStringLiteral("SearchText"))->setText(QStringLiteral("g01"));
    replace->findChild<QLineEdit*>(QStringLiteral("ReplaceText"))->setText(QStringLiteral("g01x"));
    QCoreApplication::processEvents();
    const long before = StatusKb("VmRSS:");
    resetPeak();
    timer.restart();
    replace->findChild<QPushButton*>(QStringLiteral("ReplaceAllButton"))->click();
    const qint64 replaced = timer.elapsed();
    QCoreApplication::processEvents();
    const qint64 told = timer.elapsed();
    const long peak = StatusKb("VmHWM:");
    const long after = StatusKb("VmRSS:");
    std::printf("replace all: %lld ms (%lld ms until the window has taken the change), "
                "%lld bytes more, box \"%s\"\n",
                (long long)replaced, (long long)told, (long long)(editor->byteLength() - size),
                boxes.shown().isEmpty() ? "" : qPrintable(boxes.shown().last().text));
    std::printf("memory: %ld MB before, peak %ld MB (+%ld MB, %.2f x the text), "
                "after %ld MB (+%ld MB held by the undo step)\n",
                before / 1024, peak / 1024, (peak - before) / 1024,
                (peak - before) * 1024.0 / double(size), after / 1024, (after - before) / 1024);

    timer.restart();
    window.Timer4Timer();
    std::printf("program-number rebuild after it: %lld ms, %d programs\n",
                (long long)timer.elapsed(), window.programIndex().size());

    timer.restart();
    window.EditUndoClick();
    const qint64 undone = timer.elapsed();
    QCoreApplication::processEvents();
    std::printf("one undo: %lld ms; text restored: %s; more to undo: %s\n", (long long)undone,
                digest(editor->utf8View()) == original ? "yes" : "NO",
                editor->isUndoAvailable() ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 150;
    const qint64 hits = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1000000;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/tmp");
    const QString path = folder + QStringLiteral("/kelvra_find_bench.nc");
    generate(path, megabytes, hits);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QApplication app(argc, argv);
        run(path, hits);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    QFile::remove(path);
    return 0;
}
