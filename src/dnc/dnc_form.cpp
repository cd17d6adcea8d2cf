/*
 * Builds and drives the DNC start dialog. run stores the host callbacks, loads the program index
 * into the combo box through fillList, resets and places the form in FormShow, and then blocks in
 * exec. The button handlers fill m_answer, which run returns with started taken from the dialog's
 * result. Button3Click checks every call of the editor text and lists each one with a check mark.
 * Button4Click lets the host append a file and then reloads the index and the list. The dialog
 * switches between a compact height and an extended height that shows the check list and the
 * progress bar.
 */
#include "dnc/dnc_form.h"

#include "dnc/call_check.h"
#include "platform/dialog_service.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Fixed heights: compact hides the check group and the progress bar, and extended shows them.
constexpr int kCompactHeight = 150;
constexpr int kExtendedHeight = 370;

// autoDefault is off for every button, so Enter reaches only Button1, which the constructor makes
// the default.
QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TDncForm::TDncForm(DialogService& dialogs, QWidget* parent) : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("DncForm"));
    setWindowTitle(QStringLiteral("ＤＮＣ設定画面"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    auto* prompt = new QLabel(QStringLiteral("スタートプログラム番号を選択して下さい。"), this);
    prompt->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    QFont listFont(QStringLiteral("ＭＳ ゴシック"));
    listFont.setStyleHint(QFont::Monospace);
    listFont.setPixelSize(15);
    ComboBox1->setFont(listFont);
    ComboBox1->setAccessibleName(prompt->text());
    prompt->setBuddy(ComboBox1);
    Button1 = button("Button1", QStringLiteral("開始"), this);
    Button1->setDefault(true); // Enter starts once a program is picked
    Button2 = button("Button2", QStringLiteral("中止"), this);
    Button3 = button("Button3", QStringLiteral("ﾃﾞｰﾀﾁｪｯｸ"), this);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label2 = new QLabel(GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    CheckListBox1 = new QListWidget(GroupBox1);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setAccessibleName(QStringLiteral("呼出ﾌﾟﾛｸﾞﾗﾑ"));
    QFont checkFont(QStringLiteral("ＭＳ ゴシック"));
    checkFont.setStyleHint(QFont::Monospace);
    checkFont.setPixelSize(13);
    CheckListBox1->setFont(checkFont);
    Button4 = button("Button4", QStringLiteral("ﾌｧｲﾙ追加"), GroupBox1);
    auto* group = new QVBoxLayout(GroupBox1);
    group->addWidget(Label2);
    group->addWidget(CheckListBox1, 1);
    group->addWidget(Button4, 0, Qt::AlignRight);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(ComboBox1);
    layout->addLayout(buttons);
    layout->addWidget(GroupBox1, 1);
    layout->addWidget(ProgressBar1);
    setFixedWidth(420);

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TDncForm::ComboBox1Change);
    connect(Button1, &QPushButton::clicked, this, &TDncForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, &TDncForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TDncForm::Button4Click);
}

// m_answer is reset on each run, so the log and text of a previous run do not carry over. started
// is true whenever the dialog is accepted.
DncStartAnswer TDncForm::run(const QRect& mainGeometry, const Host& host)
{
    m_host = host;
    m_mainGeometry = mainGeometry;
    m_answer = DncStartAnswer();
    m_entries = m_host.programIndex();
    fillList();
    FormShow();
    m_answer.started = exec() == QDialog::Accepted;
    return m_answer;
}

// Signals are blocked so that clearing the box and setting index -1 do not reach ComboBox1Change,
// which would enable Button1 with nothing chosen.
void TDncForm::fillList()
{
    ComboBox1->blockSignals(true);
    ComboBox1->clear();
    for (const ProgramIndexEntry& entry : std::as_const(m_entries))
        ComboBox1->addItem(entry.display());
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->blockSignals(false);
}

void TDncForm::showExtended(bool extended)
{
    GroupBox1->setVisible(extended);
    ProgressBar1->setVisible(extended);
    setFixedHeight(extended ? kExtendedHeight : kCompactHeight);
}

void TDncForm::FormShow()
{
    showExtended(false);
    Button1->setEnabled(false);
    Button3->setEnabled(true);
    CheckListBox1->clear();
    // Centred across, a little above the middle of the main window.
    int top = m_mainGeometry.top() + m_mainGeometry.height() / 2 - 185;
    if (top < 0)
        top = m_mainGeometry.top();
    int left = m_mainGeometry.left() + m_mainGeometry.width() / 2 - width() / 2;
    if (left < 0)
        left = m_mainGeometry.left();
    move(left, top);
    ComboBox1->setFocus(); // the operator picks from the keyboard at once
}

void TDncForm::ComboBox1Change()
{
    Button1->setEnabled(true);
}

void TDncForm::Button1Click()
{
    // The row indexes m_entries directly, because fillList adds one item per entry in the same
    // order.
    const int row = ComboBox1->currentIndex();
    if (row >= 0 && row < m_entries.size()) {
        // The line is the entry's value, never its five-digit display.
        m_answer.startLine = m_entries[row].line;
        accept();
        return;
    }
    BoxRequest box;
    box.kind = BoxRequest::Kind::MessageDialog;
    box.icon = BoxIcon::Warning;
    box.caption = captionForIcon(box.icon);
    box.text =
        QStringLiteral("ｽﾀｰﾄﾌﾟﾛｸﾞﾗﾑ番号が選択されていません｡\nDNC送信を中止しますか「はい(Y)」");
    box.buttons = BoxButton::Yes | BoxButton::No;
    // Yes accepts with startLine 0; No leaves the dialog open with the focus back on the list.
    if (m_dialogs.showBox(box) == BoxButton::Yes) {
        m_answer.startLine = 0;
        accept(); // "開始" with nothing chosen: the run does not start
        return;
    }
    ComboBox1->setFocus();
}

void TDncForm::Button3Click()
{
    // Both buttons stay disabled while the check runs, and they are enabled again only when
    // something is missing.
    Button3->setEnabled(false);
    Button4->setEnabled(false);
    showExtended(true);
    CheckListBox1->clear();
    Label2->setText(QStringLiteral("M98,M198,G65を検索中です｡"));

    // A text of a hundred megabytes takes about a second.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const NcText text(m_host.editorText());
    // The index is used when it has entries; otherwise program lines are found by scanning the
    // text.
    const ProgramMap programs =
        m_entries.isEmpty() ? ProgramMap::fromText(text) : ProgramMap::fromIndex(m_entries);
    const QList<CallCheckEntry> entries = CheckCalls(text, programs, m_host.semicolonComments);
    QApplication::restoreOverrideCursor();
    Label2->setText(QStringLiteral("検索されたﾌﾟﾛｸﾞﾗﾑ番号の有無を確認中です｡"));
    // The range is at least 1, so an empty result still gives a valid range.
    ProgressBar1->setRange(0, std::max<int>(1, int(entries.size())));
    int missing = 0;
    for (const CallCheckEntry& entry : entries) {
        QString caption = entry.display();
        if (!entry.found)
            caption += QStringLiteral("  ") + entry.problem().trimmed();
        auto* item = new QListWidgetItem(caption, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.found ? Qt::Checked : Qt::Unchecked);
        if (!entry.found) {
            ++missing;
            // Each failure's problem text is also appended to the answer's checkLog, which only
            // run clears.
            m_answer.checkLog.append(entry.problem());
        }
        ProgressBar1->setValue(int(CheckListBox1->count()));
    }
    // The bar returns to 0 once every entry is listed.
    ProgressBar1->setValue(0);
    if (missing == 0) {
        Label2->setText(QStringLiteral("すべて見つかりました｡"));
        return;
    }
    Label2->setText(QString::number(missing) +
                    QStringLiteral("個のﾌﾟﾛｸﾞﾗﾑ番号が見つかりませんでした｡ﾌｧｲﾙを追加して下さい｡"));
    Button3->setEnabled(true);
    Button4->setEnabled(true);
}

void TDncForm::Button4Click()
{
    // When the host adds nothing, the dialog is left exactly as it was.
    if (!m_host.addFile())
        return;
    Button4->setEnabled(false);
    m_entries = m_host.programIndex();
    fillList();
    // The grown text goes into the answer, so the caller receives what the added file appended.
    m_answer.text = m_host.editorText().toByteArray();
    CheckListBox1->clear();
    Label2->clear();
    // fillList left the list without a selection, so Start waits for a new choice.
    Button1->setEnabled(false);
    ComboBox1->setFocus();
}
