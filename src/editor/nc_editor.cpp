#include "editor/nc_editor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Only the "before" notifications: the widget's own handling of the "after"
// ones costs time in proportion to the text's length on every keystroke.
constexpr long kModEvents = QsciScintillaBase::SC_MOD_INSERTCHECK |
                            QsciScintillaBase::SC_MOD_BEFOREINSERT |
                            QsciScintillaBase::SC_MOD_BEFOREDELETE;

// The widget's own accessible interface turns the caret's byte position into
// a character offset counted from the start of the text on every UI update
// (each repaint after a scroll or caret move) and on every change: in a large
// text that cost grows with how far in the caret is. A plain editable-text
// interface keeps the editor reachable without that scan.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(NcEditor::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::EditableText);
    return nullptr;
}

// Bytes the first character of `text` takes once inserted: a line end is
// inserted as CR LF.
qsizetype leadBytes(const QString& text)
{
    if (text.isEmpty())
        return 0;
    if (text.at(0) == QLatin1Char('\r') || text.at(0) == QLatin1Char('\n'))
        return 2;
    const qsizetype units = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(units).toUtf8().size();
}

bool carriesLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(),
                       [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

NcEditor::NcEditor(QWidget* parent) : QsciScintilla(parent)
{
    // Before any interface for this widget is created and cached.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setUtf8(true);
    newDocument(0);
    for (int margin = 0; margin < 5; ++margin)
        setMarginWidth(margin, 0);
    setWrapMode(QsciScintilla::WrapNone);
    setEolMode(QsciScintilla::EolWindows);
    setTabWidth(8);
    // Only what is visible gets laid out; keeps large texts cheap.
    SendScintilla(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    SendScintilla(SCI_SETMODEVENTMASK, kModEvents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &NcEditor::onModified);
}

void NcEditor::newDocument(qsizetype bytes)
{
    // No style bytes: plain NC text needs no highlighting, and they would
    // double the memory of a large text.
    // Room to spare: the text pointer and the first keystrokes then need no
    // second copy of a large text.
    const long doc = SendScintilla(SCI_CREATEDOCUMENT, static_cast<unsigned long>(bytes + 65536),
                                   long(SC_DOCUMENTOPTION_STYLES_NONE));
    SendScintilla(SCI_SETDOCPOINTER, 0, reinterpret_cast<void*>(doc));
    SendScintilla(SCI_RELEASEDOCUMENT, 0, reinterpret_cast<void*>(doc));
    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    SendScintilla(SCI_SETEOLMODE, SC_EOL_CRLF);
    m_firstChangedLine = -1;
}

void NcEditor::clearText()
{
    newDocument(0);
    applyStyle();
}

void NcEditor::setPlainText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    beginLoad(bytes.size());
    appendUtf8(bytes.constData(), bytes.size());
    endLoad();
}

QString NcEditor::plainText() const
{
    return text();
}

qsizetype NcEditor::byteLength() const
{
    return qsizetype(SendScintilla(SCI_GETLENGTH));
}

QByteArrayView NcEditor::utf8View()
{
    const char* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return QByteArrayView(data, byteLength());
}

QByteArrayView NcEditor::utf8Range(qsizetype position, qsizetype length) const
{
    if (length <= 0)
        return QByteArrayView();
    const char* data = reinterpret_cast<const char*>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(position), long(length)));
    return QByteArrayView(data, length);
}

void NcEditor::beginLoad(qsizetype expectedBytes)
{
    m_loading = true;
    newDocument(expectedBytes);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0);
    SendScintilla(SCI_SETMODEVENTMASK, 0);
}

void NcEditor::appendUtf8(const char* data, qsizetype size)
{
    if (size > 0)
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(size), data);
}

void NcEditor::endLoad()
{
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_SETMODEVENTMASK, kModEvents);
    SendScintilla(SCI_GOTOPOS, 0);
    m_firstChangedLine = -1;
    m_loading = false;
    applyStyle();
}

void NcEditor::appendShown(QByteArrayView utf8, bool undoable)
{
    if (utf8.isEmpty())
        return;
    const bool readOnly = isReadOnly();
    m_loading = true;
    SendScintilla(SCI_SETREADONLY, 0);
    if (!undoable)
        SendScintilla(SCI_SETUNDOCOLLECTION, 0);
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(utf8.size()), utf8.data());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    SendScintilla(SCI_SETREADONLY, long(readOnly));
    m_loading = false;
    SendScintilla(SCI_GOTOPOS, SendScintilla(SCI_GETLENGTH));
}

int NcEditor::lineCount() const
{
    return int(SendScintilla(SCI_GETLINECOUNT));
}

QString NcEditor::lineText(int line) const
{
    if (line < 0 || line >= lineCount())
        return QString();
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, line);
    auto* data =
        reinterpret_cast<const char*>(SendScintilla(SCI_GETRANGEPOINTER, start, end - start));
    return QString::fromUtf8(data, end - start);
}

qsizetype NcEditor::lineStart(int line) const
{
    return qsizetype(SendScintilla(SCI_POSITIONFROMLINE, line));
}

int NcEditor::lineOfPosition(qsizetype position) const
{
    return int(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
}

qsizetype NcEditor::caretPosition() const
{
    return qsizetype(SendScintilla(SCI_GETCURRENTPOS));
}

void NcEditor::setCaretPosition(qsizetype position)
{
    SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(position));
}

int NcEditor::caretLine() const
{
    return lineOfPosition(caretPosition());
}

int NcEditor::caretColumn() const
{
    const long start = SendScintilla(SCI_POSITIONFROMLINE, caretLine());
    return int(SendScintilla(SCI_COUNTCHARACTERS, start, long(caretPosition())));
}

QString NcEditor::characterAtCaret() const
{
    const long pos = long(caretPosition());
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, caretLine());
    if (pos >= end)
        return QString();
    const long next = SendScintilla(SCI_POSITIONAFTER, pos);
    auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETRANGEPOINTER, pos, next - pos));
    return QString::fromUtf8(data, next - pos);
}

qsizetype NcEditor::selectionStartPosition() const
{
    return qsizetype(SendScintilla(SCI_GETSELECTIONSTART));
}

qsizetype NcEditor::selectionEndPosition() const
{
    return qsizetype(SendScintilla(SCI_GETSELECTIONEND));
}

void NcEditor::selectRange(qsizetype anchor, qsizetype caret)
{
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(anchor), long(caret));
}

void NcEditor::replaceSelection(const QString& text)
{
    replaceSelectedText(text);
}

void NcEditor::replaceMatches(const QList<qsizetype>& matches, qsizetype matchLength,
                              QByteArrayView replacement)
{
    if (matches.isEmpty())
        return;
    const int firstLine = lineOfPosition(matches.first());
    static const char nothing[] = "";
    const char* bytes = replacement.isEmpty() ? nothing : replacement.data();
    // No notification per replacement: a million of them would cost more
    // than the replacing itself, and the limit check must not cut one.
    SendScintilla(SCI_SETMODEVENTMASK, 0);
    SendScintilla(SCI_BEGINUNDOACTION);
    const qsizetype growth = replacement.size() - matchLength;
    qsizetype shift = 0;
    for (qsizetype at : matches) {
        const long start = long(at + shift);
        SendScintilla(SCI_SETTARGETRANGE, static_cast<unsigned long>(start),
                      long(start + matchLength));
        SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(replacement.size()), bytes);
        shift += growth;
    }
    SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_SETMODEVENTMASK, kModEvents);
    noteChange(firstLine);
}

void NcEditor::scrollLineToSecond(int line)
{
    SendScintilla(SCI_SETFIRSTVISIBLELINE, std::max(line - 1, 0));
}

int NcEditor::firstVisibleLine() const
{
    return int(SendScintilla(SCI_GETFIRSTVISIBLELINE));
}

void NcEditor::setCaretShape(int width, int height)
{
    Q_UNUSED(height); // the caret always spans the line
    if (width <= 0) {
        SendScintilla(SCI_SETCARETSTYLE, CARETSTYLE_LINE);
        SendScintilla(SCI_SETCARETWIDTH, 1);
    } else {
        // A block caret: the closest the widget has to a half-height-wide one.
        SendScintilla(SCI_SETCARETSTYLE, CARETSTYLE_BLOCK);
    }
}

void NcEditor::setSideMargins(int pixels)
{
    SendScintilla(SCI_SETMARGINLEFT, 0, long(pixels));
    SendScintilla(SCI_SETMARGINRIGHT, 0, long(pixels));
}

void NcEditor::setTextColors(const QColor& text, const QColor& background)
{
    m_textColor = text;
    m_background = background;
    applyStyle();
}

void NcEditor::setEditorFont(const QFont& font)
{
    m_font = font;
    applyStyle();
}

void NcEditor::applyStyle()
{
    // The widget measures text in a font made from the family name alone
    // (passed through Latin-1) but draws it in that font completed from the
    // widget's own. For a family that is not installed or not Latin-1 (the
    // default "ＭＳ ゴシック") those are two faces: long lines, measured in
    // pieces, show gaps where the pieces join and the caret drifts off its
    // character. Naming the face Qt resolved, in UTF-8, gives both the same.
    const QFontInfo resolved(m_font);
    QFont drawn(resolved.family());
    drawn.setPointSizeF(resolved.pointSizeF());
    drawn.setWeight(m_font.weight());
    drawn.setItalic(m_font.italic());
    QWidget::setFont(drawn);
    const QByteArray family = resolved.family().toUtf8();
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, family.constData());
    SendScintilla(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT,
                  long(std::lround(resolved.pointSizeF() * int(SC_FONT_SIZE_MULTIPLIER))));
    // A negative weight is taken as Qt's own weight.
    SendScintilla(SCI_STYLESETWEIGHT, STYLE_DEFAULT, -long(m_font.weight()));
    SendScintilla(SCI_STYLESETITALIC, STYLE_DEFAULT, long(m_font.italic()));
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, m_textColor);
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, m_background);
    SendScintilla(SCI_STYLECLEARALL);
    setCaretForegroundColor(m_textColor);
    setSelectionBackgroundColor(m_textColor);
    setSelectionForegroundColor(m_background);
}

void NcEditor::onModified(int position, int type, const char* text, int length, int, int, int, int,
                          int, int)
{
    if (m_loading)
        return;
    if (type & SC_MOD_INSERTCHECK) {
        qsizetype room = std::max<qsizetype>(m_textLimit - byteLength(), 0);
        if (length > room) {
            // Cut on a character boundary.
            while (text && room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80)
                --room;
            static const char nothing[] = "";
            const QByteArray kept = room > 0 && text ? QByteArray(text, room) : QByteArray();
            SendScintilla(SCI_CHANGEINSERTION, static_cast<unsigned long>(kept.size()),
                          kept.isEmpty() ? nothing : kept.constData());
        }
        return;
    }
    if ((type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) && length > 0)
        noteChange(lineOfPosition(position));
}

void NcEditor::noteChange(int line)
{
    if (m_firstChangedLine < 0 || line < m_firstChangedLine)
        m_firstChangedLine = line;
    // Told once the change is done, for all changes of one command.
    if (!m_editPending) {
        m_editPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_editPending = false;
                emit textEdited();
            },
            Qt::QueuedConnection);
    }
}

void NcEditor::keyPressEvent(QKeyEvent* event)
{
    if (beforeKey)
        beforeKey(event);
    QKeyEvent* handled = event;
    std::optional<QKeyEvent> changed;
    const QString typed = event->text();
    if (typedCharFilter && typed.size() == 1) {
        const QChar replaced = typedCharFilter(typed.at(0));
        if (replaced != typed.at(0)) {
            changed.emplace(event->type(), event->key(), event->modifiers(), QString(replaced),
                            event->isAutoRepeat(), ushort(event->count()));
            handled = &*changed;
        }
    }
    if (keyFitsLimit(*handled))
        QsciScintilla::keyPressEvent(handled);
    else
        event->accept(); // refused whole: no change, no undo step, not modified
    syncSelectionState();
    if (afterKey)
        afterKey(event);
}

void NcEditor::keyReleaseEvent(QKeyEvent* event)
{
    QsciScintilla::keyReleaseEvent(event);
    if (beforeKey)
        beforeKey(event);
    if (afterKey)
        afterKey(event);
}

void NcEditor::mousePressEvent(QMouseEvent* event)
{
    QsciScintilla::mousePressEvent(event);
    emit mouseButtonEvent();
}

void NcEditor::mouseReleaseEvent(QMouseEvent* event)
{
    QsciScintilla::mouseReleaseEvent(event);
    emit mouseButtonEvent();
}

void NcEditor::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QsciScintilla::wheelEvent(event);
        return;
    }
    event->accept();
    emit wheelTurned(delta);
}

void NcEditor::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_popup && m_popupEnabled)
        m_popup->popup(event->globalPos());
    event->accept();
}

qsizetype NcEditor::roomAfterRemoving(qsizetype removedBytes) const
{
    return m_textLimit - (byteLength() - removedBytes);
}

qsizetype NcEditor::selectedBytes() const
{
    return selectionEndPosition() - selectionStartPosition();
}

bool NcEditor::keyFitsLimit(const QKeyEvent& event) const
{
    if (isReadOnly())
        return true;
    if (event.matches(QKeySequence::Paste))
        return pasteFitsLimit();
    const Qt::KeyboardModifiers commandKeys =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (commandKeys)
            return true;
        // A line end is never cut in half.
        return 2 <= roomAfterRemoving(selectedBytes());
    }
    const QString text = event.text();
    if (text.isEmpty() || (text.at(0) < QLatin1Char(' ') && text.at(0) != QLatin1Char('\t')) ||
        text.at(0) == QChar(0x7F))
        return true; // a command key, not typing
    qsizetype removed = selectedBytes();
    if (removed == 0 && overwriteMode()) {
        // Overtyping replaces the character at the caret, if any.
        const long pos = long(caretPosition());
        if (pos < SendScintilla(SCI_GETLINEENDPOSITION, caretLine()))
            removed = SendScintilla(SCI_POSITIONAFTER, pos) - pos;
    }
    return leadBytes(text) <= roomAfterRemoving(removed);
}

bool NcEditor::pasteFitsLimit() const
{
    const QString text = QApplication::clipboard()->text();
    return text.isEmpty() || leadBytes(text) <= roomAfterRemoving(selectedBytes());
}

void NcEditor::paste()
{
    if (!isReadOnly() && !pasteFitsLimit())
        return;
    QsciScintilla::paste();
    syncSelectionState();
}

void NcEditor::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    if (!isReadOnly() && !commit.isEmpty() &&
        leadBytes(commit) > roomAfterRemoving(selectedBytes())) {
        // Keep the composition going, drop what no longer fits.
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        QsciScintilla::inputMethodEvent(&kept);
        event->accept();
    } else {
        QsciScintilla::inputMethodEvent(event);
    }
    syncSelectionState();
}

// The widget keeps a cached answer to "is anything selected" that typing over
// a selection never updates: cut and copy would stay enabled with nothing
// selected, and no selection change would be told.
void NcEditor::syncSelectionState()
{
    const bool selected = SendScintilla(SCI_GETSELECTIONEMPTY) == 0;
    if (selected != QsciScintilla::hasSelectedText())
        emit QSCN_SELCHANGED(selected);
}

// Local files dropped here belong to the window, which opens them; dropped
// text is inserted as usual.
void NcEditor::dragEnterEvent(QDragEnterEvent* event)
{
    if (carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QsciScintilla::dragEnterEvent(event);
}

void NcEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QsciScintilla::dragMoveEvent(event);
}

void NcEditor::dropEvent(QDropEvent* event)
{
    if (carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QsciScintilla::dropEvent(event);
    syncSelectionState();
}
