// File search: the dialog, and a result opened in the editor at its line.
#include "ui/main_form.h"

#include "editor/nc_editor.h"
#include "filesearch/search_files.h"
#include "nctools/index_scan.h"

#include <QTimer>

void TMainForm::FileSearchClick()
{
    m_windowGeometry = frameGeometry();
    if (!SearchFiles) {
        SearchFiles = new TSearchFiles(*m_dialogs, this);
        connect(SearchFiles, &TSearchFiles::openRequested, this, &TMainForm::openFileSearchHit);
    }
    SearchFiles->showFor(m_windowGeometry, m_activeProfile.general.DirPath_Sub);
}

void TMainForm::openFileSearchHit(const QString& path, qint64 line)
{
    // As the program's own open: unsaved edits asked about first, then the
    // file as the document; the dialog stays when the file cannot be read.
    if (isModified() && !SaveChangesPrompt(SaveDialog1.fileName, QStringLiteral("ﾃﾞｰﾀ保存")))
        return;
    if (!openDocument(path))
        return;
    Timer4->setInterval(IndexScan::DelayAfter(IndexScan::Trigger::Open, m_config.options.op18));
    // The caret at the start of the hit's line (the file may have become
    // shorter since the search).
    const int target = int(std::clamp<qint64>(line - 1, 0, RichEdit1->lineCount() - 1));
    RichEdit1->setCaretPosition(RichEdit1->lineStart(target));
    ScrollCaretLine(RichEdit1->caretPosition(), 0);
    ShowCaretPosition();
    SearchFiles->close();
    RichEdit1->setFocus();
}
