// Figures of split save (see bench/README.md):
//   split_bench [MB] [programs]   a generated text of MB megabytes (150 by
//       default) holding that many programs (10,000 by default) is opened in
//       the window (offscreen) and split into one file per program: the time
//       to open the list (index rebuilt, list filled), the check before
//       writing (on the window's thread), the writing (on its own thread),
//       how many progress steps the window showed, and how late a 100 ms
//       timer of the window came at worst meanwhile.
#include "nctools/read_form.h"
#include "support/scripted_dialog_service.h"
#include "ui/application_setup.h"
#include "ui/main_form.h"

#include "window_lag.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KELVRA_HOME", home.path().toLocal8Bit());
    qputenv("KELVRA_NO_DESKTOP_ACTIONS", "1");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 150;
    const int programs = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;

    // Programs of equal size, each a header, moves and an end.
    const qint64 bytes = megabytes * 1000 * 1000;
    const qint64 perProgram = bytes / programs;
    QByteArray text;
    text.reserve(bytes + programs * 64);
    text += "%\r\n";
    for (int p = 0; p < programs; ++p) {
        const qint64 end = text.size() + perProgram;
        text += "O" + QByteArray::number(10000 + p) + " (PART " + QByteArray::number(p) + ")\r\n";
        for (int i = 0; text.size() < end; ++i)
            text += "  G01 X" + QByteArray::number(i % 1000) + ".5 Y2. F300.\r\n";
        text += "M99\r\n";
    }
    text += "%\r\n";
    const QString file = home.filePath("BIG.NC");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return 1;
    out.close();
    std::printf("text: %.1f MB, %d programs\n", text.size() / 1e6, programs);
    text.clear();
    text.squeeze();

    ScriptedDialogService boxes;
    QElapsedTimer t;
    t.start();
    TMainForm window({file}, &boxes);
    window.show();
    std::printf("open: %.2f s\n", t.nsecsElapsed() / 1e9);

    t.start();
    window.opSaveClick();
    auto* form = window.findChild<TReadForm*>();
    std::printf("list opened (index rebuilt, %d entries): %.2f s\n", form->CheckListBox1->count(),
                t.nsecsElapsed() / 1e9);

    const QString folder = home.filePath("split");
    QDir().mkpath(folder);
    boxes.answerFile(folder);
    int steps = 0;
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&] { ++steps; });
    WindowLag lag;
    lag.start();

    t.start();
    form->Button1Click();
    const double check = t.nsecsElapsed() / 1e9;
    QElapsedTimer writing;
    writing.start();
    if (!QTest::qWaitFor([&] { return !form->isVisible(); }, 600000))
        return 2;
    const double written = writing.nsecsElapsed() / 1e9;
    std::printf("check before writing (window thread): %.2f s\n", check);
    std::printf("writing %d files (own thread): %.2f s; %d progress steps shown\n",
                int(QDir(folder).entryList(QDir::Files).size()), written, steps);
    std::printf("split in all: %.2f s\n", check + written);
    std::printf("window timer (100 ms) late at worst while writing: %lld ms\n",
                static_cast<long long>(lag.worstMs()));
    return 0;
}
