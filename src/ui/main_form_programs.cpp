// Split save and selective send: the program list with check marks.
#include "ui/main_form.h"

#include "editor/nc_editor.h"
#include "platform/clock.h"
#include "platform/desktop_services.h"

#include <QTimer>

QList<TReadForm::Entry> TMainForm::programEntries(bool forSend) const
{
    QList<TReadForm::Entry> entries;
    if (!m_programIndex.isEmpty()) {
        for (const ProgramIndexEntry& e : m_programIndex.entries())
            entries.append({forSend ? e.text : e.display(), e.line - 1});
        return entries;
    }
    if (!forSend)
        return entries;
    // Without an index a send offers the lines that begin a program, the last
    // line of the text apart.
    for (int k = 0; k + 1 < RichEdit1->lineCount(); ++k) {
        const QString line = RichEdit1->lineText(k);
        if (IsProgramStartLine(line))
            entries.append({line, k});
    }
    return entries;
}

TReadForm& TMainForm::readForm()
{
    if (!ReadForm) {
        ReadForm = new TReadForm(*m_dialogs, this);
        connect(ReadForm, &TReadForm::sendChosen, this, &TMainForm::sendChosenPrograms);
        connect(ReadForm, &TReadForm::sendCancelled, this, &TMainForm::selectiveSendCancelled);
        connect(ReadForm, &TReadForm::splitClosed, this, [this] { RichEdit1->setFocus(); });
    }
    return *ReadForm;
}

void TMainForm::opSaveClick()
{
    if (RichEdit1->isEmptyText() || (ReadForm && ReadForm->busy()))
        return;
    // The list is the text's programs as they are now: after a reception
    // the index has not been rebuilt yet.
    rebuildProgramIndexNow();
    m_windowGeometry = frameGeometry();
    readForm().openSplit(programEntries(false), m_windowGeometry,
                         {RichEdit1->utf8View().toByteArray(), SaveDialog1.fileName});
}

void TMainForm::chooseProgramsToSend(SendJob job)
{
    if (ReadForm && ReadForm->busy()) { // a split is still being written
        selectiveSendCancelled();
        return;
    }
    // The list and the send come from the same text: the editor is read-only
    // from here on, and the index is rebuilt before the list is filled.
    rebuildProgramIndexNow();
    m_selectiveJob = std::move(job);
    m_windowGeometry = frameGeometry();
    readForm().openSend(programEntries(true), m_windowGeometry);
}

void TMainForm::sendChosenPrograms(const QSet<int>& excludedStarts)
{
    SendJob job = std::move(m_selectiveJob);
    job.excludedProgramStarts = excludedStarts;
    startSend(std::move(job));
}

// The send face closed without a send: the window is unlocked as after a
// stopped transfer.
void TMainForm::selectiveSendCancelled()
{
    m_selectiveJob = {};
    m_lastOutcome = {};
    desktop().setScreenSaverActive(true);
    RichEdit1->setFocus();
    Timer1->start(m_clock->waitMs(2000));
}
