#pragma once

#include "app/options.h"
#include "common/transfer_state.h"
#include "platform/port_map.h"
#include "platform/posix_serial_port.h"
#include "profiles/profile.h"
#include "serial/serial_link.h"
#include "support/memory_serial_port.h"
#include "support/pty_pair.h"
#include "support/recording_clock.h"
#include "support/transfer_fakes.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A serial link on COM5 with a recording view and no real sleeps; the port
// is an in-memory line or a pseudo-terminal.
class LinkFixture : public ::testing::Test
{
protected:
    LinkFixture()
    {
        profile.send.Port = "COM5";
        profile.receive.Port = "COM5";
        // Never the machine's own serial ports: a test picks a line first.
        link.setPortFactory([] {
            ADD_FAILURE() << "no line chosen: useMemoryLine() or usePty()";
            return std::make_unique<MemorySerialPort>(std::make_shared<MemoryLine>());
        });
    }

    std::shared_ptr<MemoryLine> useMemoryLine(const QString& device = "/dev/ttyUSB4")
    {
        auto line = std::make_shared<MemoryLine>();
        line->devices.insert(device);
        ports.setDevicePath(5, PortMap::defaultDevice(5));
        link.setPortFactory([line] { return std::make_unique<MemorySerialPort>(line); });
        return line;
    }

    void usePty(const PtyPair& pty, int port = 5)
    {
        ports.setDevicePath(port, pty.slavePath());
        const QString lockFolder = locks.path();
        link.setPortFactory([lockFolder] {
            auto port = std::make_unique<PosixSerialPort>();
            port->setLockFolder(lockFolder);
            return port;
        });
    }

    // The log's messages without their date and time.
    QStringList logMessages() const
    {
        QStringList messages;
        for (const QString& line : state.LogText.split('\n', Qt::SkipEmptyParts))
            messages.append(line.mid(19));
        return messages;
    }

    TransferControl control;
    RecordingClock clock;
    TransferState state{control, clock};
    Options options;
    ActiveProfile profile;
    PortMap ports;
    RecordingTransferView view;
    QTemporaryDir locks;
    SerialLink link{state, options, profile, ports, view};
};
