#include "platform/native_path.h"
#include "platform/qt_dialog_service.h"
#include "platform/termination_signals.h"
#include "ui/application_setup.h"
#include "ui/main_form.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char* argv[])
{
    // Asked before any window system is needed (a package check, a script).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelvra %s\n", KELVRA_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    if (!SetUpApplication(app))
        qWarning(
            "kelvra: Qt's Japanese translations are missing; Qt's own dialogs stay in English");

    // From the bytes left after Qt took its own options: a file name that
    // is not UTF-8 must reach the open as it was.
    const QStringList arguments = NativePath::arguments(argc, argv);

    // A kill or a logout closes the program the normal way (settings kept),
    // whatever is showing. The signals are caught before the window exists:
    // a box of the start-up (a missing file on the command line) is then
    // dismissed, and the window closes as soon as it is there.
    std::unique_ptr<TMainForm> mainForm;
    bool closeRequested = false;
    QTimer dismisser; // keeps later start-up boxes from waiting for an answer
    dismisser.setInterval(50);
    QObject::connect(&dismisser, &QTimer::timeout, [] { DismissOpenDialogs(); });
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&](int) {
        if (mainForm) {
            mainForm->requestClose(TMainForm::CloseOrigin::Signal);
            return;
        }
        closeRequested = true;
        DismissOpenDialogs();
        dismisser.start();
    });

    mainForm = std::make_unique<TMainForm>(arguments);
    // The program ends with its window, not with the last window shown: in
    // the tray the window is hidden, and a box closing then must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(mainForm.get(), &TMainForm::closedForGood, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    dismisser.stop();
    if (closeRequested) {
        // Queued before the show queues the command line's transfer, so the
        // close comes first and the transfer never starts.
        QMetaObject::invokeMethod(
            mainForm.get(), [&] { mainForm->requestClose(TMainForm::CloseOrigin::Signal); },
            Qt::QueuedConnection);
    }
    mainForm->show();
    const int result = QApplication::exec();
    const int code = result != 0 ? result : mainForm->exitCode();
    mainForm.reset();
    return code;
}
