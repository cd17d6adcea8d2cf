#pragma once

#include <QString>

// UUCP lock files (/var/lock/LCK..ttyUSB0): the convention serial programs
// use to keep out of each other's ports. The file holds the owner's process
// id, as ten-character text or (older programs) four binary bytes.
namespace UucpLock {

inline constexpr const char* kDefaultFolder = "/var/lock";

// The lock file of `device` in `folder`: LCK.. and the device's real path
// below /dev, with "/" as "_" (LCK..pts_5 for /dev/pts/5).
QString path(const QString& folder, const QString& device);

// The process that holds the lock file at `lockFile`: its id while it runs,
// 0 when there is no lock or its owner is gone (or is this process), -1 when
// the file exists but cannot be read (counts as held).
long long liveOwner(const QString& lockFile);

} // namespace UucpLock
