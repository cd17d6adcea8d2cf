#pragma once

#include "common/log_line.h"

#include <QString>

class TransferView;

// Transfer logs: kind 1 send (kelvra_S.log), 2 reception (kelvra_R.log),
// 3 DNC run (kelvra_D.log). Each transfer of a kind replaces its file.

// Writes `text` as CP932 bytes, LF line ends as given, replacing the file.
// False when the kind is not 1, 2 or 3 or the file cannot be written.
bool WriteTransferLog(const QString& text, int kind, QString* error = nullptr);

// Writes the log of a transfer that ends; when it cannot be written the
// operator is told (the operator must know the log is missing, not find an
// old one later). Nothing is written for an empty text.
void WriteTransferLogOrTell(const QString& text, int kind, TransferView& view);

// Reads a log file back as text; false when it does not exist.
bool ReadTransferLog(int kind, QString* text);
