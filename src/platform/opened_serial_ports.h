#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class SerialPort;

// The process-wide record of the serial devices our port objects have opened
// in this run and of those still open. The exit sweep releases what is still
// held and touches no other device; a probe counts a device we hold as taken.
// Port objects report their own opens and closes; any thread may.
namespace OpenedSerialPorts {

// `deviceNumber` is the device's st_rdev (0 when unknown).
void noteOpened(SerialPort* port, const QString& device, uint64_t deviceNumber);
void noteClosed(SerialPort* port);

// Every device opened in this run, in the order first opened.
QStringList openedThisRun();
// The devices still held open.
QStringList stillOpen();
bool holds(uint64_t deviceNumber);

// Closes every port still open (a close puts the port's settings back) and
// gives how many there were. Only while no transfer runs: the ports are
// closed from the calling thread.
int releaseAll();

} // namespace OpenedSerialPorts
