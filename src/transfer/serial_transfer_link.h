/*
 * Adapts SerialLink to TransferLink by forwarding each call, converting between char and uint8_t
 * and turning SerialLink's wait result into a bool. The object owns the port map the serial link
 * is built over, so the map outlives every use the link makes of it.
 */
#pragma once

#include "platform/port_map.h"
#include "serial/serial_link.h"
#include "transfer/transfer_link.h"

// The transfers' line over a real serial port: the serial link of the
// transfer, with the state it needs kept alive as long as the transfer runs.
class SerialTransferLink : public TransferLink
{
public:
    SerialTransferLink(TransferState& state, const Options& options, const ActiveProfile& profile,
                       PortMap ports, TransferView& view);

    bool OpenPort(int direction) override { return m_link.OpenPort(direction); }
    bool isOpen() const override { return m_link.PortOpen(); }
    void ClosePort() override { m_link.ClosePort(); }
    void useSendCode(int code) override { m_link.ConversionMode = SendConversionMode(code); }
    bool SendChar(char c) override { return m_link.SendChar(uint8_t(c)); }
    void setHoldObserver(std::function<void(bool held)> observer) override
    {
        m_link.setHoldObserver(std::move(observer));
    }
    void discardPending() override
    {
        // Does nothing when the serial link has no port handle.
        if (SerialPort* port = m_link.PortHandle())
            port->discardOutput();
    }
    int BytesWaiting() override { return m_link.BytesWaiting(); }
    bool waitForInput(int timeoutMs) override
    {
        // True only for Ready; every other wait result reads as no input.
        return m_link.WaitForInput(timeoutMs) == SerialLink::InputWait::Ready;
    }
    bool failed() const override { return m_link.PortFailed(); }
    char ReadChar() override { return char(m_link.ReadChar()); }
    std::optional<ModemStatus> refreshLamps() override { return m_link.UpdateLamps(); }
    QByteArray readAvailable(int max) override
    {
        // The array is sized to max up front; ReadBytes fills it and the size is then cut to what
        // was read, or to empty when the count is zero or negative.
        QByteArray bytes(max, Qt::Uninitialized);
        const int n = m_link.ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), max);
        bytes.resize(n > 0 ? n : 0);
        return bytes;
    }
    bool writeRaw(char byte) override { return m_link.WriteRaw(uint8_t(byte)); }

    SerialLink& serialLink() { return m_link; }

private:
    // Declared before m_link, so it is constructed before the link and destroyed after it.
    PortMap m_ports;
    SerialLink m_link;
};
