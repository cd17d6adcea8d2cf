// Figures of printing (see bench/README.md):
//   print_bench [lines] [font size] [font name]   a generated NC text of that
//       many lines (100,000 by default; the editor's font 12 point by default)
//       is opened in the window (offscreen) and printed
//       to a PDF file through "印刷", as an operator does (the print dialog
//       answered by a script, the preview drawn): the time until the job
//       starts (measuring, the preview), the job itself (pages drawn from the
//       window's event loop), pages and file size, the peak memory, and how
//       late a 100 ms timer of the window came at worst during the job.
#include "editor/nc_editor.h"
#include "print/print_command.h"
#include "print/scripted_print_dialogs.h"
#include "support/scripted_dialog_service.h"
#include "ui/main_form.h"

#include "proc_status.h"
#include "window_lag.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KELVRA_HOME", home.path().toLocal8Bit());
    qputenv("KELVRA_NO_DESKTOP_ACTIONS", "1");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int fontSize = argc > 2 ? QByteArray(argv[2]).toInt() : 12;
    QByteArray edit = "[Edit]\r\nFont Size=" + QByteArray::number(fontSize) + "\r\n";
    if (argc > 3)
        edit += "Font Name=" + QByteArray(argv[3]) + "\r\n";
    QFile ini(home.filePath(QStringLiteral("kelvra.INI")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(edit);
    ini.close();

    QByteArray text = "%\r\nO1000 (PRINT BENCH)\r\n";
    for (int i = 1; i <= lines - 4; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i % 1000) +
                ".125 Y-" + QByteArray::number(i % 733) + ".5 Z-1. F1200\r\n";
    text += "M30\r\n%\r\n";
    const QString file = home.filePath(QStringLiteral("BENCH.NC"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return 1;
    out.close();
    std::printf("text: %d lines, %.1f MB\n", lines, text.size() / 1e6);
    text.clear();
    text.squeeze();

    ScriptedDialogService boxes;
    TMainForm window({file}, &boxes);
    window.show();
    ScriptedPrintDialogs dialogs;
    window.printing().setDialogs(&dialogs);
    const QString pdf = home.filePath(QStringLiteral("listing.pdf"));
    window.printing().printer().setOutputFileName(pdf);
    const long rssBefore = StatusKb("VmRSS:");

    WindowLag lag;

    QSignalSpy ended(&window.printing(), &PrintCommand::jobFinished);
    int steps = 0;
    QElapsedTimer t;
    t.start();
    window.action(QStringLiteral("FilePrint"))->trigger();
    const double before = t.nsecsElapsed() / 1e9;
    if (!window.printing().running())
        return 2;
    const int pages = window.printing().job()->pageCount();
    QObject::connect(window.printing().job(), &PrintJob::progressed, [&] { ++steps; });
    lag.start();
    t.start();
    if (!ended.wait(600000))
        return 3;
    const double job = t.nsecsElapsed() / 1e9;
    if (ended.first().first().value<PrintJob::Outcome>() != PrintJob::Outcome::Printed)
        return 4;

    const QFont font = window.editor()->editorFont();
    std::printf("font: %s %d pt (drawn with %s)\n", qUtf8Printable(font.family()), font.pointSize(),
                qUtf8Printable(QFontInfo(font).family()));
    std::printf("until the job starts (measuring twice, preview of %d pages): %.2f s\n",
                dialogs.previewPages, before);
    std::printf("job: %d pages in %.2f s (%.0f pages/s), %d progress steps; PDF %.1f MB\n", pages,
                job, pages / job, steps, QFile(pdf).size() / 1e6);
    std::printf("print command in all: %.2f s\n", before + job);
    std::printf("memory: %.0f MB before printing, peak %.0f MB (VmHWM)\n", rssBefore / 1024.0,
                StatusKb("VmHWM:") / 1024.0);
    std::printf("window timer (100 ms) late at worst during the job: %lld ms\n",
                static_cast<long long>(lag.worstMs()));
    return 0;
}
