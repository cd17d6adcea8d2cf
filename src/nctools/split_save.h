#pragma once

#include "editor/document_files.h"
#include "nctools/nc_text.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Split save: one file per program of a text, named after its program
// number, into one folder.
//
// A program begins at every line whose first character after its leading
// blanks and control characters is "O", ":" or "L", and runs to the next
// such line. Lines before the first program are the preamble; they go once
// to the top of the first file written. Every line is written without its
// leading blanks, lines that begin with "%" are left out, and every line
// ends with CR LF.

struct SplitOptions
{
    bool percentFirst = false; // a "%" line before each program
    bool percentLast = false;  // and after it
    bool serialNumber = false; // "_001", "_002" … after the name
    QString extension;         // ".NC": the document's, with its dot; empty for none
};

// One program of the text and the file it goes to.
struct SplitPart
{
    int startLine = 0; // 0-based program-start line
    int endLine = 0;   // the line after its last one
    QString fileName;  // without the folder
};

struct SplitPlan
{
    int preambleEnd = 0;    // lines [0, preambleEnd) come before the first program
    int programCount = 0;   // every program of the text, ticked or not
    QList<SplitPart> parts; // the programs to write, in text order
    QString refusal;        // why nothing can be written; empty when all is well
    QStringList duplicates; // names that more than one program would write
};

// The file name for a program-start line (`line` as the editor holds it):
// the line without its leading blanks, up to its first "(" (trailing blanks
// stay), a leading ":" read as "O", then "_<n>" with three digits when
// `serial` > 0, then the extension. Empty when the name cannot be a file
// name of its own: empty, "." or "..", a path separator or any of
// \ : * ? " < > |, a control character, or more than 255 bytes.
QString SplitFileName(QByteArrayView line, int serial, const QString& extension);

// Plans the split of `text` (UTF-8, as the editor holds it). The programs
// whose start lines are in `excludedStarts` are not written. A ticked
// program whose line makes no file name refuses the whole split, naming the
// line.
SplitPlan PlanSplit(const NcText& text, const SplitOptions& options,
                    const QSet<int>& excludedStarts);

// The bytes of one file (UTF-8): the preamble when `withPreamble`, then the
// program's lines.
QByteArray SplitFileText(const NcText& text, const SplitPlan& plan, const SplitPart& part,
                         const SplitOptions& options, bool withPreamble);

// The files of `plan` whose text CP932 cannot hold exactly (see
// FindCp932Loss), for the question before the split is written: it names
// the split files, not the document they come from.
struct SplitCp932Loss
{
    QStringList fileNames;   // every such file, in the plan's order; empty when none
    QByteArray firstText;    // the first one's text (UTF-8)
    qsizetype position = -1; // of its first such character in firstText
};
SplitCp932Loss FindSplitCp932Loss(const NcText& text, const SplitPlan& plan,
                                  const SplitOptions& options);

// The targets of `plan` in `folder` that exist already.
QStringList ExistingSplitTargets(const SplitPlan& plan, const QString& folder);

struct SplitResult
{
    int written = 0;
    QString failedFile; // the file that could not be written; empty when none
    QString error;      // the system's reason
    bool stopped = false;
};

// Writes the files of `plan` into `folder`, each replaced only when all of
// it was written. Stops at the first file that fails, or when `stop` is set;
// `progress` hears the number of files done after each.
SplitResult WriteSplit(const NcText& text, const SplitPlan& plan, const SplitOptions& options,
                       const QString& folder, DocumentEncoding encoding,
                       const std::function<void(int)>& progress = {},
                       const std::atomic<bool>* stop = nullptr);
