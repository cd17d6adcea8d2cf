#pragma once

#include "nctools/program_index.h"

#include <QByteArrayView>
#include <QStringView>

// When and whether the program-number index of the editor text is rebuilt.
// The rebuild timer (Timer4) is armed after a load, an open, a save and
// typing; the rebuild itself runs only for a text that holds a program
// number, and not at all while the automatic rebuild is off (ono_op, op18).
namespace IndexScan {

enum class Trigger
{
    Load, // a document was loaded: at once
    Open, // opened through the dialog or a recent file: 100 ms
    Save, // saved: 1 s
    Edit, // the operator typed: 1 s after the last key
};

// Milliseconds until the rebuild; -1 when the trigger arms nothing.
int DelayAfter(Trigger trigger, bool autoIndexOff);

// Whether a rebuild that is due runs.
bool ShouldRebuild(bool autoIndexOff, QByteArrayView text);

// An index entry whose line no longer reads as it did at the scan (edited,
// or past the end of the text) is stale; a jump to it is refused and the
// entry removed. `lineText` is the text of the entry's line now (ignored
// when the line is past the end).
bool IsStale(const ProgramIndexEntry& entry, int lineCount, QStringView lineText);

} // namespace IndexScan

// The state of the rebuild that callers (a DNC run, the send while hidden in
// the tray) may wait for.
struct IndexScanState
{
    bool IndexScanDone = false;       // no rebuild is pending
    bool waitingForIndexScan = false; // someone waits for IndexScanDone
    int ScanLineCount = 0;            // lines of the text at the last rebuild

    void scanned(int lineCount)
    {
        IndexScanDone = true;
        ScanLineCount = lineCount;
    }
    // The abort button: true when it ends a wait for the rebuild.
    bool cancelWait();
    // Whether "中止" is offered while a rebuild runs: only while someone
    // waits for it, since that wait is all it can end. The rebuild itself
    // runs through on the window's thread.
    bool abortOffered() const { return waitingForIndexScan && !IndexScanDone; }
};
