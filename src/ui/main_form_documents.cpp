// The document commands: new, open, recent files, drop, save, save as.
#include "ui/main_form.h"

#include "editor/document_commands.h"
#include "editor/document_files.h"
#include "editor/nc_editor.h"
#include "editor/user_form.h"
#include "nctools/index_scan.h"
#include "platform/dialog_service.h"
#include "platform/native_path.h"
#include "ui/status_panel_bar.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

namespace {

// The title of the save dialog that SaveChangesPrompt opens from New, Open, a recent file and a
// drop.
const QString kSaveTitle = QStringLiteral("ﾃﾞｰﾀ保存");

} // namespace

// Every question goes through the dialog service. The button value returned is what the closing
// sequence and the prompts here compare with BoxButton::Yes.
int TMainForm::askBox(const BoxRequest& box)
{
    return m_dialogs->showBox(box);
}

// Returns false and writes nothing when the operator declines the encoding question, which
// ChooseDocumentEncoding returns as nullopt. A failed write is reported with the path and the
// error. The modified flag is left to the callers.
bool TMainForm::writeDocumentFile(const QString& path)
{
    // A text Shift-JIS cannot hold is written only as the operator decides.
    const QByteArrayView text = RichEdit1->utf8View();
    const std::optional<DocumentEncoding> encoding = ChooseDocumentEncoding(*m_dialogs, path, text);
    if (!encoding)
        return false;
    QString error;
    if (!WriteDocument(path, text, *encoding, &error)) {
        m_dialogs->messageDialog(path + QStringLiteral(" に書き込めません\n") + error,
                                 BoxIcon::Error, BoxButton::Yes);
        return false;
    }
    return true;
}

bool TMainForm::isModified() const
{
    return RichEdit1->isModified();
}

void TMainForm::setModifiedOff()
{
    RichEdit1->setModified(false);
}

// Clears only the text and the program index; the document name and the modified flag stay as they
// were.
void TMainForm::emptyEditor()
{
    RichEdit1->clearText();
    m_programIndex.clear();
}

// The wait cursor is restored before the early return, and the load reports its own failures. Only
// the main document updates the formatting rectangle and DataFolder and clears the index;
// RichEdit2 skips all of these. The result tells a failure (nullopt) apart from an empty file (0).
std::optional<quint64> TMainForm::LoadDocument(NcEditor* editor, const QString& path,
                                               bool mainDocument)
{
    NcEditorSink sink(*editor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const LoadResult result = ::LoadDocument(sink, path, *m_dialogs);
    QApplication::restoreOverrideCursor();
    if (!result.loaded)
        return std::nullopt;
    if (mainDocument) {
        setFormattingRectangle();
        m_config.DataFolder = DataFolderOf(path);
        clearProgramIndex();
    }
    // A non-empty file starts the index scan after the load delay. An empty one leaves the editor
    // cleared and starts no scan.
    if (result.size != 0)
        Timer4->start(IndexScan::DelayAfter(IndexScan::Trigger::Load, m_config.options.op18));
    else
        editor->clearText();
    return result.size;
}

// The size panel is filled from the editor's byte length, since no file size is known for a
// recovered text.
void TMainForm::showRecoveredText()
{
    // Only a text taken back leaves the editor modified at start-up.
    if (!isModified())
        return;
    SetEditorStatus(0, FormatDocumentSize(double(RichEdit1->byteLength())));
    setTitle(4);
    SetEditorStatus(4, QStringLiteral("<変更>"));
}

// Also keeps the byte count in m_documentSize. Whether the size is formatted one way or the other
// follows whether op3 is yes.
QString TMainForm::FormatDocumentSize(double bytes)
{
    m_documentSize = bytes;
    return ::FormatDocumentSize(bytes, Options::isYes(m_config.options.op3));
}

// Returns whether the caller may go on. Every path ends in goOn(), so the operator's answer and
// the result of the save do not decide it; only the close sequence does. Example: New is clicked
// with no close pending, so closing is false. A window close arrives while the question shows,
// which dismisses the box and leaves a close pending, so goOn() is false and New stops where it
// is.
bool TMainForm::SaveChangesPrompt(const QString& name, const QString& dialogTitle)
{
    const bool closing = m_closeSequence.pending();
    auto goOn = [&] { return closing || !m_closeSequence.pending(); };
    if (askBox(SaveChangesQuestion(name, false)) != BoxButton::Yes)
        return goOn();
    SaveDialog1.title = dialogTitle;
    const FileDialogAnswer answer =
        m_dialogs->fileDialog(SaveDialogRequest(SaveDialog1, m_config.DataFolder));
    if (!answer.accepted)
        return goOn();
    // The chosen path is kept in the dialog even if the write fails, so the next save offers it
    // again.
    SaveDialog1.fileName = answer.path;
    if (!writeDocumentFile(answer.path))
        return goOn();
    // The title and the modified flag change only after the file has been written.
    setTitle(1);
    setModifiedOff();
    return goOn();
}

void TMainForm::AddRecentFile(const QString& path)
{
    ::AddRecentFile(m_config.RecentFiles, path);
    RebuildRecentMenu();
}

void TMainForm::RebuildRecentMenu()
{
    // Places 1 to 5 map to the actions MenuFile0 to MenuFile4 and to list index place-1. value()
    // gives an empty string past the end of the list, and RecentMenuItemFor then decides how that
    // item shows.
    for (int place = 1; place <= 5; ++place) {
        QAction* item = action(QStringLiteral("MenuFile") + QString::number(place - 1));
        const RecentMenuItem shown =
            RecentMenuItemFor(place, m_config.RecentFiles.value(place - 1));
        item->setVisible(shown.visible);
        item->setEnabled(shown.enabled);
        item->setText(shown.caption);
    }
}

// This is New. If the save prompt returns false, the old text stays. Otherwise the name goes back
// to kUntitledName, the status and size panels are reset, and the index and program letter are
// cleared.
void TMainForm::open1Click()
{
    setFormattingRectangle();
    if (isModified() && !SaveChangesPrompt(m_documentName, kSaveTitle))
        return;
    emptyEditor();
    m_documentName = kUntitledName;
    SaveDialog1.fileName = kUntitledName;
    setTitle(2);
    SetEditorStatus(4, QString());
    ShowCaretPosition();
    StatusBar1->setPanelText(0, QStringLiteral("ｻｲｽﾞ"));
    setModifiedOff();
    clearProgramIndex();
    m_programLetter.clear();
}

// If the load fails, the name, title and recent list stay as they were. Clearing the modified flag
// last keeps the load's own insertion from counting as an edit.
bool TMainForm::openDocument(const QString& path)
{
    const std::optional<quint64> size = LoadDocument(RichEdit1, path, true);
    if (!size)
        return false; // reported; the document stays as it was named
    SetEditorStatus(0, FormatDocumentSize(double(*size)));
    m_documentName = path;
    SaveDialog1.fileName = path;
    setTitle(1);
    SetEditorStatus(4, QString());
    ShowCaretPosition();
    AddRecentFile(path);
    setModifiedOff();
    return true;
}

void TMainForm::FileOpenClick()
{
    if (isModified() && !SaveChangesPrompt(m_documentName, kSaveTitle))
        return;
    openChosenDocument();
}

// The missing-folder message does not stop the command; the file dialog still opens afterwards.
bool TMainForm::openChosenDocument()
{
    const OpenDialogPlan plan =
        OpenDialogRequest(m_activeProfile.general.DirPath_Sub, m_config.DataFolder,
                          m_fileTypeFilter, m_config.FileTypeIndex);
    if (!plan.missingFolderMessage.isEmpty())
        m_dialogs->messageDialog(plan.missingFolderMessage, BoxIcon::Error, BoxButton::Yes);
    const FileDialogAnswer answer = m_dialogs->fileDialog(plan.request);
    if (!answer.accepted)
        return false;
    if (!IsExistingFile(answer.path)) {
        m_dialogs->messageDialog(QStringLiteral("呼出ﾃﾞｰﾀ\n") + answer.path +
                                     QStringLiteral("が見つかりません｡"),
                                 BoxIcon::Error, BoxButton::Yes);
        return false;
    }
    if (!openDocument(answer.path))
        return false;
    // Gives the scan timer, which the load may have started, the delay meant for an open.
    Timer4->setInterval(IndexScan::DelayAfter(IndexScan::Trigger::Open, m_config.options.op18));
    // The filter chosen is remembered only after a successful open, and the next dialog starts
    // with it.
    m_config.FileTypeIndex = answer.filterIndex;
    return true;
}

void TMainForm::MenuFile0Click()
{
    // The five recent items share this slot. Their Tag is 1-based, so Tag 3 opens RecentFiles[2],
    // and a Tag past the list gives an empty path, which is passed over.
    auto* item = qobject_cast<QAction*>(sender());
    if (!item)
        return;
    const QString path = m_config.RecentFiles.value(item->property("Tag").toInt() - 1);
    if (isModified() && !SaveChangesPrompt(m_documentName, kSaveTitle))
        return;
    // A file that has gone is passed over; its entry stays.
    if (path.isEmpty() || !IsExistingFile(path))
        return;
    if (openDocument(path))
        Timer4->setInterval(IndexScan::DelayAfter(IndexScan::Trigger::Open, m_config.options.op18));
}

// Any drag that carries URLs is accepted here; which ones are used is decided in dropEvent.
void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Only the first URL is used, and a URL that is not local is ignored without a message.
    if (urls.isEmpty() || urls.size() > 2 || !urls.first().isLocalFile())
        return;
    // By its bytes: Qt's own decoding loses those of a Shift-JIS name.
    const QUrl& url = urls.first();
    // With no host, the path comes from the raw percent-decoded bytes. A URL with a host goes
    // through toLocalFile().
    const QString path = url.host().isEmpty() ? NativePath::decode(QByteArray::fromPercentEncoding(
                                                    url.path(QUrl::FullyEncoded).toLatin1()))
                                              : url.toLocalFile();
    if (isModified() && !SaveChangesPrompt(SaveDialog1.fileName, kSaveTitle))
        return;
    openDocument(path);
}

// Writes to m_documentName as it is. The size shown is then read back from the file on disk, and
// the index scan restarts after the save delay.
bool TMainForm::saveDocument()
{
    if (!writeDocumentFile(m_documentName))
        return false;
    SaveDialog1.fileName = m_documentName;
    setTitle(1);
    SetEditorStatus(4, QString());
    setModifiedOff();
    SetEditorStatus(0, FormatDocumentSize(double(GetFileSizeOf(m_documentName))));
    Timer4->start(IndexScan::DelayAfter(IndexScan::Trigger::Save, m_config.options.op18));
    return true;
}

void TMainForm::FileSaveClick()
{
    // An unmodified document is not written again.
    if (!isModified())
        return;
    // An untitled document has no file yet: ask for one rather than writing
    // a file called 無題 into whatever the current folder is.
    if (m_documentName == kUntitledName) {
        FileSaveAsClick();
        return;
    }
    saveDocument();
}

// m_documentName takes the new path before the write, because saveDocument writes to that name.
// The filter index and the recent list change only after a successful write.
void TMainForm::FileSaveAsClick()
{
    SaveDialog1.filter = m_fileTypeFilter;
    SaveDialog1.filterIndex = m_config.FileTypeIndex;
    const FileDialogAnswer answer =
        m_dialogs->fileDialog(SaveDialogRequest(SaveDialog1, m_config.DataFolder));
    if (!answer.accepted)
        return;
    SaveDialog1TypeChange(answer.filterIndex); // the type chosen in the dialog
    m_documentName = answer.path;
    SaveDialog1.fileName = answer.path;
    if (!saveDocument())
        return;
    m_config.FileTypeIndex = answer.filterIndex;
    AddRecentFile(answer.path);
}

// True only when the document ends up unmodified. A cancelled dialog, a declined encoding or a
// failed write all leave it modified and give false, which keeps the window open in
// askToSaveBeforeClosing.
bool TMainForm::saveDocumentAs(const QString& dialogTitle)
{
    SaveDialog1.title = dialogTitle;
    FileSaveAsClick();
    return !isModified();
}

// A null extension leaves the previous default suffix in place.
void TMainForm::SaveDialog1TypeChange(int filterIndex)
{
    const QString ext =
        DefaultExtensionFor(filterIndex, true, m_config.User1_Mask, m_config.User2_Mask);
    if (!ext.isNull())
        SaveDialog1.defaultSuffix = ext;
}

// The filter is rebuilt from the user names and masks after showFor returns, so the next file
// dialog uses what was set in the form.
void TMainForm::User_opClick()
{
    m_windowGeometry = frameGeometry();
    User->showFor(m_windowGeometry);
    m_fileTypeFilter = BuildFileTypeFilter(m_config.User1_Name, m_config.User1_Mask,
                                           m_config.User2_Name, m_config.User2_Mask);
}
