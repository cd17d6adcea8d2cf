// A model of a USB serial adapter, driven by the real per-character send
// path (SerialLink::SendChar, with its DC3/DC1 check before every
// character), to compare how the port hands characters to an adapter (see
// bench/README.md):
//   usb_adapter_bench [KB]
// The adapter: a write reaches the chip at the next USB frame (1 ms, full
// speed); the chip's FIFO (256 bytes) drains at the line rate; the output
// count the driver reports is what the chip has not taken yet; input reaches
// the program when the latency timer next fires (every 16 ms, or every 1 ms
// in low-latency mode; a byte waits for the next tick, the whole period at
// worst). The control holds 256 bytes, says DC3 with 32 bytes of room left
// and DC1 at half, and works off 40 % of the line rate. Time is simulated:
// the port's waits move the model's clock instead of sleeping. The paced
// strategy is the port's own decision (NextPaceStep, as PosixSerialPort
// takes it), so a change to it shows in the table.
#include "app/options.h"
#include "common/transfer_control.h"
#include "common/transfer_state.h"
#include "platform/port_map.h"
#include "platform/write_pacer.h"
#include "profiles/profile.h"
#include "serial/serial_link.h"
#include "serial/tape_code.h"

#include "quiet_view.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

namespace {

using Micro = double; // simulated microseconds

struct Model
{
    // Settings of a run.
    int baud = 19200;
    int bitsPerChar = 10;
    bool paced = false;         // the new strategy; otherwise drain to an empty count
    Micro inputLatency = 16000; // the adapter's latency timer
    Micro frame = 1000;         // USB frame: when a write reaches the chip
    int fifoSize = 256;
    int controlBuffer = 256; // 0: a control that takes everything at once
    int dc3Room = 32;
    double controlRate = 0.4; // of the line rate

    // State.
    Micro now = 0;
    std::deque<Micro> usb; // written, reaching the chip at these times
    int fifo = 0;
    Micro txUntil = 0; // the character on the wire leaves then
    Micro busy = 0;    // time the line carried characters
    double fill = 0;   // the control's buffer
    bool held = false; // the control has said DC3
    int afterDc3 = 0, worstAfterDc3 = 0, overruns = 0, dc3s = 0;
    int worstBeforeSeen = 0; // of those, the most that came before the program could see the DC3
    std::deque<std::pair<Micro, uint8_t>> toHost; // the control's bytes, visible then
    std::deque<uint8_t> input;
    WritePacer pacer;
    WritePacer::Clock::time_point origin{};

    Micro charTime() const { return 1e6 * bitsPerChar / baud; }
    // A byte the chip has received at `t` reaches the program at the latency
    // timer's next tick.
    Micro delivered(Micro t) const
    {
        const Micro phase = 0.37 * inputLatency; // the timer does not run in step with the line
        return phase + std::ceil((t - phase) / inputLatency) * inputLatency;
    }
    WritePacer::Clock::time_point at(Micro t) const
    {
        return origin + std::chrono::nanoseconds(qint64(t * 1000));
    }

    void step(Micro until)
    {
        const Micro dt = 5;
        while (now < until) {
            now = std::min(until, now + dt);
            while (!usb.empty() && usb.front() <= now && fifo < fifoSize) {
                usb.pop_front();
                ++fifo;
            }
            if (txUntil <= now && fifo > 0) { // the next character goes onto the wire
                --fifo;
                const Micro start = std::max(txUntil, now - dt);
                txUntil = start + charTime();
                busy += charTime();
                arrive(txUntil);
            }
            if (controlBuffer > 0) {
                fill = std::max(0.0, fill - controlRate * baud / bitsPerChar * dt / 1e6);
                if (held && fill <= controlBuffer / 2) {
                    held = false;
                    toHost.push_back({delivered(now + charTime()), 0x11});
                }
            }
            while (!toHost.empty() && toHost.front().first <= now) {
                if (toHost.front().second == 0x13 && held)
                    worstBeforeSeen = std::max(worstBeforeSeen, afterDc3);
                input.push_back(toHost.front().second);
                toHost.pop_front();
            }
        }
    }
    void arrive(Micro when)
    {
        if (controlBuffer <= 0)
            return;
        if (held)
            worstAfterDc3 = std::max(worstAfterDc3, ++afterDc3);
        if (fill + 1 > controlBuffer)
            ++overruns;
        else
            fill += 1;
        if (!held && fill >= controlBuffer - dc3Room) {
            held = true;
            afterDc3 = 0;
            ++dc3s;
            toHost.push_back({delivered(when + charTime()), 0x13});
        }
    }
};

class ModelPort : public SerialPort
{
public:
    explicit ModelPort(Model& m) : m(m) {}
    bool open(const QString&) override { return m_open = true; }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }
    OpenError openError() const override { return OpenError::None; }
    bool readSettings(LineSettings* s) override { return (*s = m_settings, true); }
    bool writeSettings(const LineSettings& s) override
    {
        m_settings = s;
        m.pacer.setLine(m.baud, m.bitsPerChar);
        return true;
    }
    bool supportsOneAndHalfStopBits() const override { return false; }
    bool readTimeouts(PortTimeouts* t) override { return (*t = {}, true); }
    bool writeTimeouts(const PortTimeouts&) override { return true; }
    bool setQueueSizes(int, int) override { return true; }
    bool purge() override { return true; }
    bool raiseDtr() override { return true; }
    bool raiseRts() override { return true; }
    int inputWaiting() override { return int(m.input.size()); }
    int outputWaiting() override { return int(m.usb.size()); }
    ReadResult readByte(uint8_t* b) override
    {
        if (m.input.empty() && waitForInput(3000) != WaitResult::Ready)
            return ReadResult::TimedOut;
        *b = m.input.front();
        m.input.pop_front();
        return ReadResult::Byte;
    }
    int readAvailable(uint8_t* buffer, int max) override
    {
        int n = 0;
        while (n < max && !m.input.empty()) {
            buffer[n++] = m.input.front();
            m.input.pop_front();
        }
        return n;
    }
    WriteResult writeByte(uint8_t) override
    {
        // At the next frame after the write.
        const Micro frameStart = (int(m.now / m.frame) + 1) * m.frame;
        m.usb.push_back(frameStart);
        if (m.paced)
            m.pacer.written(m.at(m.now));
        return WriteResult::Written;
    }
    WaitResult waitForInput(int timeoutMs) override
    {
        const Micro until = m.now + timeoutMs * 1000.0;
        while (m.input.empty() && m.now < until)
            m.step(std::min(until, m.now + 50));
        return m.input.empty() ? WaitResult::TimedOut : WaitResult::Ready;
    }
    WaitResult waitForWritable(int) override { return WaitResult::Ready; }
    WaitResult waitForDrained(int timeoutMs) override
    {
        const Micro until = m.now + timeoutMs * 1000.0;
        // Paced: the port's own decision, its waits spent on the model's clock.
        HeldLineNap held;
        for (;;) {
            Micro wait = 5;
            if (m.paced) {
                const PaceStep step = NextPaceStep(m.pacer, m.at(m.now), outputWaiting(), held);
                if (step.wait.count() <= 0)
                    return WaitResult::Ready;
                held = step.nap;
                wait = step.wait.count() / 1000.0;
            } else if (m.usb.empty()) {
                return WaitResult::Ready;
            }
            if (m.now >= until)
                return WaitResult::TimedOut;
            m.step(std::min(until, m.now + wait));
        }
    }
    std::optional<ModemStatus> modemStatus() override { return std::nullopt; }
    bool lost() const override { return false; }
    QString errorString() const override { return {}; }

private:
    Model& m;
    bool m_open = false;
    LineSettings m_settings;
};

struct Result
{
    double lineBusy = 0;
    int afterDc3 = 0, beforeSeen = 0, overruns = 0, dc3s = 0;
};

Result run(Model model, const QByteArray& text)
{
    TransferControl control;
    TransferState state{control};
    Options options;
    options.op13 = "Y"; // no line checks: the model has no modem lines
    ActiveProfile profile;
    profile.send.Port = "COM1";
    profile.send.Speed = model.baud == 4800 ? 1 : model.baud == 9600 ? 2 : 4;
    profile.send.Signal = 1;
    PortMap ports;
    ports.setDevicePath(1, "/model");
    QuietView view;
    SerialLink link{state, options, profile, ports, view};
    link.setPortFactory([&model] { return std::make_unique<ModelPort>(model); });
    state.TransferDirection = 1;
    if (!link.OpenPort(1))
        return {};
    link.ConversionMode = ConversionMode::Plain;
    const Micro start = model.now;
    for (char c : text)
        if (link.SendChar(uint8_t(c)))
            break;
    model.step(model.now + 300000); // the rest leaves the FIFO
    const Micro end = std::max(model.txUntil, start + 1);
    Result r;
    r.lineBusy = 100.0 * model.busy / (end - start);
    r.afterDc3 = model.worstAfterDc3;
    r.beforeSeen = model.worstBeforeSeen;
    r.overruns = model.overruns;
    r.dc3s = model.dc3s;
    link.ClosePort();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int kb = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    QByteArray text;
    for (int i = 0; text.size() < kb * 1024; ++i)
        text += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i % 1000) + ".5\n";

    std::printf("%-6s %-6s %-7s %-8s | %12s | %10s %12s %9s %5s\n", "baud", "frame", "latency",
                "strategy", "line busy %", "after DC3", "before seen", "overruns", "DC3s");
    for (int baud : {4800, 9600, 19200}) {
        for (double frame : {1000.0, 125.0}) {
            for (double latency : {16000.0, 1000.0}) {
                for (bool paced : {false, true}) {
                    Model m;
                    m.baud = baud;
                    m.bitsPerChar = 10;
                    m.inputLatency = latency;
                    m.frame = frame;
                    m.paced = paced;
                    // Line busy with a control that takes everything, then the
                    // flow with one that must pause the send.
                    Model fast = m;
                    fast.controlBuffer = 0;
                    const Result busy = run(fast, text);
                    const Result flow = run(m, text);
                    std::printf("%-6d %-6s %-7s %-8s | %12.1f | %10d %12d %9d %5d\n", baud,
                                frame > 125 ? "1 ms" : "125 us", latency > 1000 ? "16 ms" : "1 ms",
                                paced ? "paced" : "drain", busy.lineBusy, flow.afterDc3,
                                flow.beforeSeen, flow.overruns, flow.dc3s);
                }
            }
        }
    }
    return 0;
}
