#pragma once

#include "platform/serial_port.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct ActiveProfile;
struct Options;
struct TransferState;
class TransferView;

// What a transfer needs of the serial line. The real one sits on the port
// opened for the transfer; tests use an in-memory one.
class TransferLink
{
public:
    virtual ~TransferLink() = default;

    // Opens and sets up the port for direction 1 (send) or 2 (reception);
    // on failure it has told the operator and logged why.
    virtual bool OpenPort(int direction) = 0;
    virtual bool isOpen() const = 0;
    virtual void ClosePort() = 0;
    // Tape code of a send by profile Code: 0 ISO, 1 EIA, anything else as is.
    virtual void useSendCode(int code) = 0;

    // True when the transfer must stop (operator, CAN while paused, line
    // check, DSR lost, a failed write).
    virtual bool SendChar(char c) = 0;
    // Told from inside SendChar when the control's DC3 has held the line for
    // a while (true) and when its DC1 lets it go again (false).
    virtual void setHoldObserver(std::function<void(bool held)>) {}
    // After a stop: drops what was sent but has not reached the line yet
    // (a device server's buffer), before the control is told.
    virtual void discardPending() {}
    virtual int BytesWaiting() = 0;
    // Blocks until a byte waits or the time is up; true when a byte waits.
    virtual bool waitForInput(int timeoutMs) = 0;
    // The device failed during this transfer (already reported and logged).
    virtual bool failed() const = 0;
    virtual char ReadChar() = 0;
    // Reads the modem lines into the DSR and CTS lamps; nothing where they
    // cannot be read.
    virtual std::optional<ModemStatus> refreshLamps() = 0;

    // A reception's own reads and writes: what is waiting, as it came off
    // the line (empty when nothing waits or the device failed), and one
    // flow-control byte written as it is, never reading input (true when the
    // transfer must stop).
    virtual QByteArray readAvailable(int max) = 0;
    virtual bool writeRaw(char byte) = 0;
};

// Makes the line a transfer talks over (not yet open), for the profile and
// options the transfer runs with.
using LinkFactory = std::function<std::unique_ptr<TransferLink>(
    TransferState& state, TransferView& view, const ActiveProfile& profile,
    const Options& options)>;
