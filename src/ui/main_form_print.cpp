// Printing: "印刷設(ﾌﾟﾘﾝﾀ)" and "印刷" (the menu items and the toolbar button).
#include "ui/main_form.h"

#include "editor/nc_editor.h"
#include "print/print_command.h"

#include <QFileInfo>

// The PrintCommand is made on first use with the print settings and the dialog service, parented
// to the window. Later calls reuse it, so its settings dialog and running state carry over.
PrintCommand& TMainForm::printing()
{
    if (!m_printing)
        m_printing = new PrintCommand(m_config.print, *m_dialogs, this);
    return *m_printing;
}

void TMainForm::PrintSettingClick()
{
    m_windowGeometry = frameGeometry();
    printing().showSettings(m_windowGeometry);
}

void TMainForm::FilePrintClick()
{
    // Nothing is printed for an empty text, or while a print is still running.
    if (RichEdit1->isEmptyText() || printing().running())
        return;
    PrintRequest request;
    request.text = RichEdit1->utf8View().toByteArray();
    if (RichEdit1->hasSelectedText()) {
        // The request always carries the whole text. A selection adds its start and its length in
        // bytes.
        request.selectionStart = RichEdit1->selectionStartPosition();
        request.selectionLength = RichEdit1->selectionEndPosition() - request.selectionStart;
    }
    request.documentPath = m_documentName;
    request.jobTitle = QFileInfo(SaveDialog1.fileName).fileName();
    request.font = RichEdit1->editorFont();
    printing().print(request);
}
