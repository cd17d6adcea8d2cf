#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the server reads of a program a control punched, and where it files it.

// The program number of a received text as it was written: "1234" of a
// first program line "O1234 (SHAFT)" or ":1234"; empty when it has none.
QString ReceivedProgramNumber(QByteArrayView text);
// The text between the first "(" and the ")" after it, read as CP932 (a
// byte that makes no character stays as its reserved character); nothing
// without one.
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
// A comment that holds a control character (TAB included) or a byte that
// makes no character is refused as it is: nothing is stripped from it.
ProgramRequest ParseProgramRequest(const QString& comment, const QString& extension);

// A request's text for the log, as it came: CP932 characters as text,
// CR, LF and TAB as \r, \n, \t, every other byte that does not print as
// \xNN and a backslash as \\.
QString EscapedRequest(QByteArrayView text);

// Why `name` cannot name a file in a machine's folder (empty, a separator,
// "..", a leading ".", a control character, too long), or empty. Names are
// as NativePath keeps them; a Shift-JIS name's bytes are read as its text.
QString ProgramNameRefusal(const QString& name);

// A name as a person reads it: a Shift-JIS name on disk decoded.
QString ShownProgramName(const QString& name);

// A program of a machine's folder, opened once and read: a job keeps these
// bytes, so what it sends is what was checked, whatever the name points at
// by then.
struct ProgramFile
{
    enum class Problem
    {
        None,
        Missing, // no regular file inside the folder by that name
        TooLarge,
        Unreadable
    };
    QString name;     // its name in the folder (NativePath: the bytes on disk)
    QString path;     // folder/name
    QByteArray bytes; // the file as read
    Problem problem = Problem::None;
    QString error; // why there is nothing to send
};

// What a job may hold of one file.
inline constexpr qint64 kMaxProgramBytes = 64 * 1024 * 1024;

// Opens and reads the file in `folder` that one of `candidates` names: an
// exact name first (its UTF-8 bytes, then its CP932 bytes), then the same
// name in other case. Opened under the folder's descriptor: a link is
// followed only while it stays inside the folder, and only regular files
// count. A file over `maxBytes` is refused, not cut.
ProgramFile ReadProgramFile(const QString& folder, const QStringList& candidates,
                            qint64 maxBytes = kMaxProgramBytes);

// The programs of a folder as ReadProgramFile finds them (no hidden files,
// nothing that leads out), by name.
struct ProgramEntry
{
    QString name; // as on disk (NativePath)
    qint64 size = 0;
    QDateTime modified;
};
QList<ProgramEntry> ListProgramFiles(const QString& folder);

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
