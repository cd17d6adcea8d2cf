#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What the server reads of a program a control punched, and where it files it.

// The program number of a received text as it was written: "1234" of a
// first program line "O1234 (SHAFT)" or ":1234"; empty when it has none.
QString ReceivedProgramNumber(QByteArrayView text);
// The text between the first "(" and the ")" after it; nothing without one.
std::optional<QString> FirstComment(QByteArrayView text);

// What a remote request asks for, from its first comment: "(O1234)",
// "(1234)", "(PRG=1234)", "(PART-A.NC)", each optionally as "(DNC …)".
struct ProgramRequest
{
    bool dnc = false;
    QString wanted;         // as the request wrote it
    QStringList candidates; // file names in the machine's folder, best first
    QString refusal;        // why nothing is sent; empty when the request is good
};
ProgramRequest ParseProgramRequest(const QString& comment, const QString& extension);

// Why `name` cannot name a file in a machine's folder (empty, a separator,
// "..", a leading ".", a control character, too long), or empty.
QString ProgramNameRefusal(const QString& name);

// The file in `folder` that one of `candidates` names: an exact name first,
// then the same name in other case. Only regular files that lie inside the
// folder count. Empty, with `why`, when there is none.
QString FindProgramFile(const QString& folder, const QStringList& candidates, QString* why);

// "20261213-142501"
QString FilingStamp(const QDateTime& when);

// Where a staged reception ended up.
struct FilingResult
{
    QString path;         // the file as filed; empty when it could not be
    QString previousKept; // where the file that had the name went (old/…)
    QString error;
};
// Moves `staged` into `folder` as `name`. A file that already has the name is
// never overwritten: it moves to folder/old/<name>.<stamp> first.
FilingResult FileProgram(const QString& staged, const QString& folder, const QString& name,
                         const QDateTime& when);
// Keeps an incomplete reception as folder/incomplete/<name>.<stamp>.
FilingResult KeepIncomplete(const QString& staged, const QString& folder, const QString& name,
                            const QDateTime& when);
