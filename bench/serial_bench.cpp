// Figures of the serial link on a pseudo-terminal: CPU while waiting, raw
// SendChar throughput, and how busy an emulated 19200-baud line is kept.
//   serial_bench [cpu|throughput|line|all]

#include "app/options.h"
#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "platform/port_map.h"
#include "platform/posix_serial_port.h"
#include "profiles/profile.h"
#include "serial/serial_link.h"

#include "quiet_view.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Adds user and system CPU time of the calling thread only (RUSAGE_THREAD), so each thread must
// measure itself; for example 1 s 200000 us user plus 0 s 300000 us system gives 1.5 s.
double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Uses the steady clock, so a change of the wall clock during a run does not distort the figure.
double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A pseudo-terminal whose master end the bench plays as the control, while the link opens the
// slave path as its device.
struct Pty
{
    int master = -1;
    QString slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        char name[128];
        ptsname_r(master, name, sizeof name);
        slave = name;
    }
    ~Pty() { ::close(master); }
    // Writes one byte from the control's side, which the link then reads as input.
    void send(uint8_t b) { (void)!::write(master, &b, 1); }
};

// Members are constructed in declaration order, so control exists before state takes it, and every
// part exists before link is given references to them.
struct Bench
{
    TransferControl control;
    TransferState state{control};
    Options options;
    ActiveProfile profile;
    PortMap ports;
    QuietView view;
    SerialLink link{state, options, profile, ports, view};

    // Both directions name COM5 and the port map points COM5 at the given device, so whichever
    // direction OpenPort opens reaches the same line; each port the link creates is a
    // PosixSerialPort.
    explicit Bench(const QString& device, int speed = 4)
    {
        profile.send.Port = profile.receive.Port = "COM5";
        profile.send.Speed = profile.receive.Speed = speed;
        profile.send.Signal = 1;
        ports.setDevicePath(5, device);
        link.setPortFactory([] {
            auto port = std::make_unique<PosixSerialPort>();
            port->setLockFolder(QString()); // no lock files for a bench
            return port;
        });
    }
};

// Measures CPU use during three kinds of waiting, each lasting several seconds, so a busy wait
// would show as a large share of a core.
void cpuFigures()
{
    const double span = 5.0;
    {
        Pty pty;
        Bench b(pty.slave);
        b.state.TransferDirection = 1;
        if (!b.link.OpenPort(1))
            return;
        b.link.ConversionMode = ConversionMode::Iso;
        pty.send(0x93); // the control pauses the send
        double cpu = 0, wall = 0;
        // The sender thread times itself because threadCpuSeconds counts only the calling thread,
        // while the main thread sleeps for span seconds.
        std::thread sender([&] {
            const double c0 = threadCpuSeconds();
            const auto t0 = SteadyClock::now();
            b.link.SendChar('G');
            cpu = threadCpuSeconds() - c0;
            wall = secondsSince(t0);
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(span));
        // Lets the paused SendChar finish, so the sender's wall time comes out at about span
        // seconds.
        pty.send(0x11);
        // cpu and wall are read only after join, which makes the thread's writes visible here.
        sender.join();
        std::printf(
            "SendChar paused by the control: %.2f s waited, CPU %.4f s = %.3f %% of a core\n", wall,
            cpu, 100.0 * cpu / wall);
    }
    {
        Pty pty;
        Bench b(pty.slave);
        if (!b.link.OpenPort(2))
            return;
        const double c0 = threadCpuSeconds();
        const auto t0 = SteadyClock::now();
        b.link.ReadChar(); // nothing comes: returns after the 3 s read time-out
        b.link.ReadChar();
        // Both ReadChar calls are timed together, so by the time-out above about 6 s pass.
        const double cpu = threadCpuSeconds() - c0, wall = secondsSince(t0);
        std::printf(
            "ReadChar waiting for input:     %.2f s waited, CPU %.4f s = %.3f %% of a core\n", wall,
            cpu, 100.0 * cpu / wall);

        const double c1 = threadCpuSeconds();
        const auto t1 = SteadyClock::now();
        // Ends after span seconds, on an abort request, or when the wait reports Failed.
        while (secondsSince(t1) < span && !b.state.abortRequested()) {
            // A transfer's waiting loop, abort checked per slice.
            if (b.link.WaitForInput() == SerialLink::InputWait::Failed) {
                std::puts("the line failed while waiting");
                break;
            }
        }
        const double cpu1 = threadCpuSeconds() - c1, wall1 = secondsSince(t1);
        std::printf(
            "Waiting loop (WaitForInput):    %.2f s waited, CPU %.4f s = %.3f %% of a core\n",
            wall1, cpu1, 100.0 * cpu1 / wall1);
    }
}

// Drives SendChar as fast as the link allows while a reader thread drains the master, giving raw
// characters per second and CPU per character.
void throughputFigure()
{
    Pty pty;
    Bench b(pty.slave);
    b.state.TransferDirection = 1;
    if (!b.link.OpenPort(1))
        return;
    b.link.ConversionMode = ConversionMode::Iso;
    std::atomic<bool> done{false};
    std::atomic<long> received{0};
    std::thread reader([&] { // a control that takes everything at once
        char buffer[65536];
        // The 50 ms poll time-out bounds how long the reader takes to notice done.
        while (!done) {
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                // Take what came in batches, as a UART's FIFO would.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
                if (n > 0)
                    received += n;
            }
        }
    });
    const QByteArray line = "N1234G01X-123.456Y78.9F1500\n";
    const long total = 2'000'000;
    const double c0 = threadCpuSeconds();
    const auto t0 = SteadyClock::now();
    long sent = 0;
    // The total is checked only between whole lines, so the last line is always sent in full: 28
    // chars a line, 71428 lines give 1,999,984 and one more line makes 2,000,012; a stop sets sent
    // to total to end both loops.
    while (sent < total) {
        for (char c : line) {
            if (b.link.SendChar(uint8_t(c))) {
                std::printf("send stopped\n");
                sent = total;
                break;
            }
            ++sent;
        }
    }
    // Taken before waiting for the reader, so the drain time is not counted in the send figures.
    const double wall = secondsSince(t0), cpu = threadCpuSeconds() - c0;
    // Gives the reader up to 5 s more to receive what was sent.
    while (received < sent && secondsSince(t0) < wall + 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
    reader.join();
    std::printf("SendChar to a pty, nobody pausing: %ld chars in %.2f s = %.0f chars/s "
                "(%.2f us CPU per char; %ld arrived)\n",
                sent, wall, sent / wall, 1e6 * cpu / sent, long(received));
}

// Runs kelvra-ncsim as a control at 1920 chars/s on a line it names in linkFile, then sends a
// program of about 15 kB and prints the simulator's stats.
void lineFigure()
{
    QTemporaryDir dir;
    const QString linkFile = dir.filePath("line"), statsFile = dir.filePath("stats");
    QProcess sim;
    sim.start(KELVRA_NCSIM, {"dnc", "--rate", "1920", "--once", "--link", linkFile, "--stats",
                             statsFile, "--start-delay", "50"});
    if (!sim.waitForStarted())
        return;
    // Polls up to 500 times at 10 ms, about 5 s, for the simulator to write linkFile.
    for (int i = 0; i < 500 && !QFile::exists(linkFile); ++i)
        QThread::msleep(10);
    QFile f(linkFile);
    if (!f.open(QIODevice::ReadOnly)) {
        std::puts("kelvra-ncsim did not tell its line");
        return;
    }
    Bench b(QString::fromLocal8Bit(f.readAll().trimmed()));
    b.state.TransferDirection = 1;
    if (!b.link.OpenPort(1))
        return;
    b.link.ConversionMode = ConversionMode::Iso;
    // Waits in 100 ms slices until the control sends its start signal; Failed gives up.
    for (;;) {
        const SerialLink::InputWait wait = b.link.WaitForInput(100);
        if (wait == SerialLink::InputWait::Ready)
            break;
        if (wait == SerialLink::InputWait::Failed) {
            std::puts("the line failed before the control's start signal");
            return;
        }
    }
    b.link.ReadChar(); // DC1: go

    QByteArray program = "%\n";
    // Each line is numbered by the current program size, and lines are added until the size
    // reaches 15000, so the program ends a little above that plus the end lines.
    while (program.size() < 15000)
        program += "N" + QByteArray::number(program.size()) + "G01X12.345Y-6.789F800\n";
    program += "M30\n%";
    const double c0 = threadCpuSeconds();
    const auto t0 = SteadyClock::now();
    for (char c : program)
        if (b.link.SendChar(uint8_t(c))) {
            std::printf("send stopped\n");
            break;
        }
    const double wall = secondsSince(t0), cpu = threadCpuSeconds() - c0;
    // The port is closed first, then the simulator gets up to 30 s to finish and write its stats
    // file.
    b.link.ClosePort();
    sim.waitForFinished(30000);
    QFile stats(statsFile);
    stats.open(QIODevice::ReadOnly);
    const QByteArray figures = stats.readAll();
    std::printf("DNC at 1920 chars/s (19200 baud) into kelvra-ncsim, %lld chars in %.2f s, sender "
                "CPU %.3f %%:\n%s",
                qlonglong(program.size()), wall, 100.0 * cpu / wall, figures.constData());
}

} // namespace

int main(int argc, char** argv)
{
    // An unknown argument runs no figure and still returns 0.
    const QByteArray what = argc > 1 ? argv[1] : "all";
    if (what == "cpu" || what == "all")
        cpuFigures();
    if (what == "throughput" || what == "all")
        throughputFigure();
    if (what == "line" || what == "all")
        lineFigure();
    return 0;
}
