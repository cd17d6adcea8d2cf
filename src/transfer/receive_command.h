#pragma once

#include "platform/dialog_service.h"

#include <QString>
#include <QStringList>

// The editor shows a reception's lines in blocks of this many; the file holds
// them all.
inline constexpr qint64 kReceivedLinesShown = 1000;

// The log lines a reception starts with (LogText is replaced by them): an
// OSP reception names the folder the file goes to, the others the file.
QStringList ReceiveLogOpening(bool osp, const QString& fileOrFolder);

// Asked when the operator closes the window while a reception runs: a close
// keeps what came, but the control may still be punching.
BoxRequest StopReceptionQuestion();
