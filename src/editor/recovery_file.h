#pragma once

#include "platform/dialog_service.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Unsaved edits of a close that nobody could be asked about (a logout, a
// kill): the text goes to the settings folder as it stood in the editor
// (UTF-8, every character kept), with the name of the document it belonged
// to, and the next start offers it back.
namespace RecoveryFile {

struct Recovered
{
    QByteArray utf8;      // the text
    QString documentName; // the document it was, or empty for an untitled one
};

QString textPath(); // kelvra_recovered.txt
QString namePath(); // kelvra_recovered.name

// Writes the text and its document's name; false with `error`. A text an
// earlier close left and no start has taken back yet is moved aside
// (kelvra_recovered-<date>.txt), never overwritten; `keptAside` names it.
bool save(QByteArrayView utf8, const QString& documentName, QString* error,
          QString* keptAside = nullptr);
// What a close left, if anything.
std::optional<Recovered> load();
// The recovered text was taken back or declined.
void remove();

// The question of the next start: take the text back (Yes) or drop it (No).
BoxRequest OfferQuestion(const QString& documentName);

} // namespace RecoveryFile
