// Figures of the communication settings dialog (see bench/README.md):
//   settings_bench [rounds] [processes]
//       with COM1 … COM30 mapped to pseudo-terminals (a third of them held
//       open by another process) and, as on a busy desktop, that many other
//       processes (300 by default) with 60 open device files each (/dev/null:
//       the worst case, every one is looked at): the device list
//       of the port map, the probe of the 30 ports, and the dialog's opening
//       on the window's thread, from the call until its event loop runs,
//       each as min / median / max.
#include "platform/port_map.h"
#include "platform/serial_device_probe.h"
#include "profiles/setdata_form.h"
#include "support/pty_pair.h"
#include "support/recording_desktop_services.h"
#include "support/scripted_dialog_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Figures
{
    std::vector<double> ms;

    void add(const QElapsedTimer& t) { ms.push_back(t.nsecsElapsed() / 1e6); }
    void print(const char* what)
    {
        std::sort(ms.begin(), ms.end());
        std::printf("%-44s min %7.2f ms   median %7.2f ms   max %7.2f ms\n", what, ms.front(),
                    ms[ms.size() / 2], ms.back());
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int crowd = argc > 2 ? std::max(0, std::atoi(argv[2])) : 300;

    std::vector<std::unique_ptr<PtyPair>> lines;
    PortMap ports;
    QStringList devices;
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        lines.push_back(std::make_unique<PtyPair>());
        if (!lines.back()->ok()) {
            std::fprintf(stderr, "no pseudo-terminal for COM%d\n", n);
            return 1;
        }
        ports.setDevicePath(n, lines.back()->slavePath());
        devices.append(lines.back()->slavePath());
    }
    // Another program holds every third port, as a busy machine PC would.
    QStringList held;
    for (int n = 0; n < devices.size(); n += 3)
        held.append(QStringLiteral("exec {fd}<>%1").arg(devices[n]));
    auto countProcesses = [] {
        int n = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
            n += entry.toInt() > 0;
        return n;
    };
    const int before = countProcesses();
    QProcess holder; // the shell becomes the sleep that holds the ports
    holder.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"), held.join(QStringLiteral("; ")) + "; exec sleep 600"});
    holder.waitForStarted();
    // The crowd, ended with its starter: each process keeps 60 files open,
    // none of them a port.
    QProcess crowdStarter;
    crowdStarter.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "trap 'kill $(jobs -p); exit' TERM; "
             "for i in $(seq %1); do bash -c 'for j in $(seq 60); do exec {fd}</dev/null; "
             "done; exec sleep 600' & done; wait")
             .arg(crowd)});
    crowdStarter.waitForStarted();
    // Every one of them running before anything is measured.
    QElapsedTimer settling;
    settling.start();
    while (countProcesses() < before + 2 + crowd && settling.elapsed() < 60000)
        QThread::msleep(50);
    QThread::msleep(200); // their last descriptors
    const int processes = countProcesses();
    std::printf("processes on the machine: %d\n", processes);

    Figures list, probe, open;
    double firstOpen = 0;
    int usable = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const int choices = ListSerialDevices().size();
        list.add(t);
        if (r == 0)
            std::printf("devices offered by the port map: %d\n", choices);

        t.start();
        const QList<bool> free = ProbeSystemSerialPorts(devices);
        probe.add(t);
        usable = int(std::count(free.begin(), free.end(), true));
    }
    std::printf("ports usable: %d of %d (every third held by another process)\n", usable,
                int(devices.size()));

    ScriptedDialogService dialogs;
    RecordingDesktopServices desktop;
    TSetdataForm form(dialogs, desktop);
    for (int r = 0; r < rounds; ++r) {
        TSetdataForm::Context context;
        context.profileName = QStringLiteral("bench");
        context.profile.receive.Port = QStringLiteral("COM1");
        context.profile.send.Port = QStringLiteral("COM2");
        context.ports = ports;
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(0, &form, [&] {
            if (r == 0)
                firstOpen = t.nsecsElapsed() / 1e6;
            else
                open.add(t);
            form.done(QDialog::Rejected);
        });
        form.showFor(QRect(0, 0, 800, 600), context);
    }

    list.print("device list of the port map:");
    probe.print("probe of 30 ports:");
    std::printf("dialog's first open (builds its pages):      %7.2f ms\n", firstOpen);
    if (!open.ms.empty())
        open.print("dialog open (window thread, until it runs):");
    holder.kill();
    holder.waitForFinished();
    crowdStarter.terminate();
    crowdStarter.waitForFinished();
    return 0;
}
