/*
 * Maps each rebuild trigger to its delay, decides whether a rebuild that is due runs, and spots
 * index entries whose line has changed. cancelWait ends a pending wait by marking the rebuild
 * done.
 */
#include "nctools/index_scan.h"

namespace IndexScan {

int DelayAfter(Trigger trigger, bool autoIndexOff)
{
    switch (trigger) {
    case Trigger::Load:
        return 1;
    case Trigger::Open:
        return 100;
    case Trigger::Save:
        return 1000;
    case Trigger::Edit:
        return autoIndexOff ? -1 : 1000;
    }
    return -1;
}

bool ShouldRebuild(bool autoIndexOff, QByteArrayView text)
{
    return !autoIndexOff && HasProgramNumberMark(text);
}

bool IsStale(const ProgramIndexEntry& entry, int lineCount, QStringView lineText)
{
    const int line = entry.line - 1;
    return line < 0 || line >= lineCount || lineText != entry.text;
}

} // namespace IndexScan

bool IndexScanState::cancelWait()
{
    if (!waitingForIndexScan || IndexScanDone)
        return false;
    IndexScanDone = true;
    waitingForIndexScan = false;
    return true;
}
