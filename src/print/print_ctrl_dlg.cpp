/*
 * Shows the print settings dialog and edits PrintSettings, which the listing layout reads. The
 * constructor places every widget at fixed pixel positions; showFor() centres the dialog, fills
 * the fields through FormShow() and runs it modally. Any click or typed change enables "保存", and
 * Button1Click() writes all fields back to the settings before accepting. The event filter limits
 * keys in the four margin fields, and done() writes the dialog's position to the sub ini file
 * whichever way it closes.
 */
#include "print/print_ctrl_dlg.h"

#include "app/configuration.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/window_placement.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TPrintCtrlDlg::TPrintCtrlDlg(PrintSettings& settings, std::function<void()> printerSetup,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_settings(settings), m_printerSetup(std::move(printerSetup))
{
    setObjectName(QStringLiteral("PrintCtrlDlg"));
    setWindowTitle(QStringLiteral("印刷設定"));
    setFixedSize(312, 266);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(8, 8, 297, 210);

    // A check box sized to its caption, with the caption also as its accessible name.
    auto check = [this](const char* name, const QString& caption, int x, int y) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        box->move(x, y);
        box->resize(box->sizeHint());
        box->setAccessibleName(caption);
        return box;
    };
    // A margin: its caption, a two-digit field where the caption leaves a
    // gap, and the unit after it.
    auto margin = [this](const char* name, int tag, const QString& caption, int labelX, int labelY,
                         int editX, int editY) {
        // The caption's first space-separated word becomes the label and its last word the unit:
        // "上余白        ㎜" gives "上余白" and "㎜".
        auto* label = new QLabel(caption.section(QLatin1Char(' '), 0, 0), this);
        label->move(labelX, labelY);
        label->resize(label->sizeHint());
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setProperty("Tag", tag);
        edit->setMaxLength(2);
        edit->setAlignment(Qt::AlignRight);
        // A label wider than planned pushes the field right to 4 pixels past its end, and the unit
        // follows 32 pixels after the field.
        const int x = std::max(editX, label->geometry().right() + 4);
        edit->setGeometry(x, editY, 28, 21);
        // Only these margin fields get the event filter, which is why eventFilter() may treat what
        // it watches as a QLineEdit.
        edit->installEventFilter(this);
        edit->setAccessibleName(caption.simplified());
        label->setBuddy(edit);
        auto* unit = new QLabel(caption.section(QLatin1Char(' '), -1), this);
        unit->move(x + 32, labelY);
        unit->resize(unit->sizeHint());
        // Any edit of a margin, including the fill in FormShow(), enables "保存".
        connect(edit, &QLineEdit::textChanged, this, &TPrintCtrlDlg::CkBoxPageNumClick);
        return edit;
    };

    CkBoxFilePath = check("CkBoxFilePath", QStringLiteral("フルパス名を印刷"), 16, 16);
    CkBoxFileName = check("CkBoxFileName", QStringLiteral("ファイル名を印刷"), 170, 16);
    CkBoxLineNo = check("CkBoxLineNo", QStringLiteral("行番号を印刷"), 16, 40);
    Edit2 = margin("Edit2", 2, QStringLiteral("上余白        ㎜"), 100, 80, 140, 77);
    Edit1 = margin("Edit1", 1, QStringLiteral("左余白        ㎜"), 16, 100, 56, 97);
    Edit4 = margin("Edit4", 4, QStringLiteral("右余白        ㎜"), 190, 100, 228, 97);
    Edit3 = margin("Edit3", 3, QStringLiteral("下余白        ㎜"), 100, 120, 140, 117);
    CkBoxPageNum = check("CkBoxPageNum", QStringLiteral("ページ番号を印刷"), 16, 140);
    connect(CkBoxFilePath, &QCheckBox::clicked, this, &TPrintCtrlDlg::CkBoxFilePathClick);
    connect(CkBoxFileName, &QCheckBox::clicked, this, &TPrintCtrlDlg::CkBoxFileNameClick);
    // Line and page number boxes only enable "保存"; they have no effect on other boxes.
    connect(CkBoxLineNo, &QCheckBox::clicked, this, &TPrintCtrlDlg::CkBoxPageNumClick);
    connect(CkBoxPageNum, &QCheckBox::clicked, this, &TPrintCtrlDlg::CkBoxPageNumClick);

    auto button = [this](const char* name, const QString& caption, int x, int y, int width) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, width, 25);
        // Without auto-default a button does not become the default on focus, so Enter in a field
        // does not press whichever button was focused last.
        b->setAutoDefault(false);
        b->setAccessibleName(caption);
        return b;
    };
    Button3 = button("Button3", QStringLiteral("プリンタ設定"), 208, 184, 90);
    Button1 = button("Button1", QStringLiteral("保存"), 140, 230, 75);
    Button2 = button("Button2", QStringLiteral("戻る"), 230, 230, 75);
    connect(Button3, &QPushButton::clicked, this, &TPrintCtrlDlg::Button3Click);
    connect(Button1, &QPushButton::clicked, this, &TPrintCtrlDlg::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Tab follows the fields as they stand, top to bottom.
    QWidget* order[] = {CkBoxFilePath, CkBoxFileName, CkBoxLineNo, Edit2,   Edit1,  Edit4,
                        Edit3,         CkBoxPageNum,  Button3,     Button1, Button2};
    // Each widget is chained to the next, so Tab goes from the path box down to "戻る".
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

int TPrintCtrlDlg::showFor(const QRect& mainWindow)
{
    // Moved before it is shown: exec() then opens it already in place.
    move(CentredOn(mainWindow, frameGeometry().size()));
    FormShow();
    return exec();
}

// Runs on every showFor(), so edits left by a previous "戻る" are replaced by the stored settings.
void TPrintCtrlDlg::FormShow()
{
    CkBoxFilePath->setChecked(m_settings.FullPath);
    CkBoxFileName->setChecked(m_settings.FileName);
    CkBoxLineNo->setChecked(m_settings.LineNo);
    CkBoxPageNum->setChecked(m_settings.Page);
    Edit1->setText(QString::number(m_settings.LeftMargin));
    Edit2->setText(QString::number(m_settings.TopMargin));
    Edit3->setText(QString::number(m_settings.BottomMargin));
    Edit4->setText(QString::number(m_settings.RightMargin));
    // Disabled only after the fields are filled, since each setText() above fires textChanged and
    // would leave "保存" enabled.
    Button1->setEnabled(false);
    CkBoxFilePath->setFocus();
}

void TPrintCtrlDlg::CkBoxFilePathClick()
{
    // Full path and file name exclude each other: ticking one clears the other, and unticking
    // leaves both clear.
    if (CkBoxFilePath->isChecked())
        CkBoxFileName->setChecked(false);
    Button1->setEnabled(true);
}

void TPrintCtrlDlg::CkBoxFileNameClick()
{
    if (CkBoxFileName->isChecked())
        CkBoxFilePath->setChecked(false);
    Button1->setEnabled(true);
}

void TPrintCtrlDlg::CkBoxPageNumClick()
{
    Button1->setEnabled(true);
}

void TPrintCtrlDlg::Button1Click()
{
    // An empty, non-numeric or negative field stores 0; with two digits at most, the dialog stores
    // 0 to 99.
    auto number = [](const QLineEdit* edit) {
        bool ok = false;
        const int value = edit->text().toInt(&ok);
        return ok && value >= 0 ? value : 0;
    };
    m_settings.FullPath = CkBoxFilePath->isChecked();
    m_settings.FileName = CkBoxFileName->isChecked();
    m_settings.LineNo = CkBoxLineNo->isChecked();
    m_settings.Page = CkBoxPageNum->isChecked();
    m_settings.LeftMargin = number(Edit1);
    m_settings.TopMargin = number(Edit2);
    m_settings.BottomMargin = number(Edit3);
    m_settings.RightMargin = number(Edit4);
    accept();
}

void TPrintCtrlDlg::Button3Click()
{
    if (m_printerSetup)
        m_printerSetup();
}

bool TPrintCtrlDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are filtered; focus, paint and other events go on to the dialog as usual.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // The margins take digits and Backspace; Enter only once something is
    // typed. Other characters are dropped without a word; moving about and
    // leaving the field work as anywhere.
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* edit = static_cast<QLineEdit*>(watched);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Returning true swallows the key, so Enter in an empty margin does nothing; with text it
        // goes on to the field.
        return edit->text().isEmpty();
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return QDialog::eventFilter(watched, event);
    default:
        break;
    }
    const QString text = key->text();
    // Keys with no text or with several characters, such as a bare modifier, go on unfiltered.
    if (text.size() != 1)
        return QDialog::eventFilter(watched, event);
    const QChar c = text.at(0);
    const bool passes = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QChar(0x08);
    // Anything not a digit or Backspace returns true and is dropped; for example "a" or "-" never
    // reaches the field.
    return !passes;
}

void TPrintCtrlDlg::done(int result)
{
    // The position is saved on accept and on reject alike, because every way of closing passes
    // through done().
    IniFile sub(AppPaths::subIniFile());
    sub.writeInteger(QStringLiteral("PrintSetPos"), QStringLiteral("Left"), x());
    sub.writeInteger(QStringLiteral("PrintSetPos"), QStringLiteral("Top"), y());
    sub.saveQuietly();
    QDialog::done(result);
}
