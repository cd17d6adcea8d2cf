/*
 * Runs the dialog that lists a text's program-number lines with check boxes. It either splits the
 * checked programs into files or hands the unchecked lines back for a selective send. openSplit
 * and openSend fill the list through showFace and show the matching pair of buttons. A split plans
 * its parts, asks about files it would replace and about characters CP932 cannot hold, then writes
 * on a worker thread from a job of its own. Progress and the end of the split come back to the
 * window's thread through queued calls, and closeEvent is the single exit that saves settings and
 * reports the outcome by signal.
 */
#include "nctools/read_form.h"

#include "platform/app_paths.h"
#include "platform/dialog_service.h"
#include "platform/ini_file.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kSub = QStringLiteral("Sub");

// At most `shown` lines of a list for a box, and how many more there are.
QString listForBox(const QStringList& items, int shown = 20)
{
    // With 25 items and shown = 20, the box gets the first 20 lines, then a line counting the 5
    // more.
    QString text = items.mid(0, shown).join(QLatin1Char('\n'));
    if (items.size() > shown)
        text += S("\n…他%1件").arg(items.size() - shown);
    return text;
}

} // namespace

TReadForm::TReadForm(DialogService& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ReadForm"));
    // The window behind waits: a split must not meet an edited text, and a
    // selective send holds the window's transfer lock until it ends.
    setWindowModality(Qt::WindowModal);

    auto* menuBar = new QMenuBar(this);
    m_menuBar = menuBar;
    QMenu* options = menuBar->addMenu(S("分割保存ｵﾌﾟｼｮﾝ"));
    // Each option action writes its toggled state straight into the matching SplitOptions member
    // through a member pointer, so setChecked while loading settings also updates m_options
    // whenever the state changes.
    auto option = [&](const char* name, const char* caption, bool SplitOptions::*flag) {
        QAction* item = options->addAction(S(caption));
        item->setObjectName(QString::fromLatin1(name));
        item->setCheckable(true);
        connect(item, &QAction::toggled, this, [this, flag](bool on) { m_options.*flag = on; });
        return item;
    };
    op_f = option("op_f", "先頭に％付加", &SplitOptions::percentFirst);
    op_b = option("op_b", "末尾に％付加", &SplitOptions::percentLast);
    options->addSeparator();
    op_n = option("op_n", "保存時連番付加", &SplitOptions::serialNumber);

    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    QFont listFont(QStringLiteral("monospace"));
    listFont.setStyleHint(QFont::Monospace);
    CheckListBox1->setFont(listFont);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label1->setPalette(red);
    CheckListBox1->setAccessibleName(S("ﾌﾟﾛｸﾞﾗﾑ番号"));

    // autoDefault is off, so focus does not make any of these buttons the dialog's default press
    // for Enter.
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(S(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    Button1 = button("Button1", "選択保存");
    Button5 = button("Button5", "選択送信");
    Button2 = button("Button2", "中止");
    Button6 = button("Button6", "中止");
    Button3 = button("Button3", "選択解除");
    Button4 = button("Button4", "全選択");
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);

    auto* buttons = new QGridLayout;
    // The split and send buttons share cells; showFace makes only one button of each pair visible.
    buttons->addWidget(Button1, 0, 0);
    buttons->addWidget(Button5, 0, 0);
    buttons->addWidget(Button2, 0, 1);
    buttons->addWidget(Button6, 0, 1);
    buttons->addWidget(Button3, 1, 0);
    buttons->addWidget(Button4, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(CheckListBox1, 1);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
    layout->addWidget(ProgressBar1);
    resize(292, 373);

    connect(Button1, &QPushButton::clicked, this, &TReadForm::Button1Click);
    // Both stop buttons go through close(), so closeEvent decides between stopping a running split
    // and closing the dialog.
    connect(Button2, &QPushButton::clicked, this, &QWidget::close);
    connect(Button3, &QPushButton::clicked, this, &TReadForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TReadForm::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TReadForm::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &QWidget::close);
}

TReadForm::~TReadForm()
{
    // The stop flag is raised before the join, so WriteSplit, which is handed this flag, can end
    // early rather than write every part.
    m_stop = true;
    finishWorker();
    // The window went while a split ran: what became of it goes to stderr.
    if (m_job && !m_job->result.failedFile.isEmpty())
        std::fprintf(stderr, "kelvra: %s\n",
                     qPrintable(m_job->result.failedFile + S(" に書き込めません (") +
                                m_job->result.error + S(")")));
}

bool TReadForm::busy() const
{
    // A visible dialog, or one whose worker has not been joined, ignores a new open.
    return isVisible() || m_worker;
}

void TReadForm::openSplit(const QList<Entry>& entries, const QRect& mainGeometry,
                          SplitSource source)
{
    if (busy())
        return;
    m_source = std::move(source);
    // The extension keeps its dot: "PART.NC" gives ".NC", and a name with no suffix gives an empty
    // string.
    m_options.extension = QFileInfo(m_source.documentName).suffix().isEmpty()
                              ? QString()
                              : QLatin1Char('.') + QFileInfo(m_source.documentName).suffix();
    setWindowTitle(S("分割保存"));
    Label1->setText(S("ﾁｪｯｸを外すとﾌｧｲﾙ作成されません｡"));
    showFace(Face::Split, entries, mainGeometry);
}

void TReadForm::openSend(const QList<Entry>& entries, const QRect& mainGeometry)
{
    if (busy())
        return;
    m_source = {};
    setWindowTitle(S("選択送信"));
    Label1->setText(S("ﾁｪｯｸが外れたﾃﾞｰﾀは送信されません"));
    showFace(Face::Send, entries, mainGeometry);
}

void TReadForm::showFace(Face face, const QList<Entry>& entries, const QRect& mainGeometry)
{
    m_face = face;
    // Per-open state is reset so that an earlier send choice, split count or pending close does
    // not carry into this run.
    m_sendChosen = false;
    m_written = 0;
    m_closeAfterSplit = false;
    const bool split = face == Face::Split;
    Button1->setVisible(split);
    Button2->setVisible(split);
    Button5->setVisible(!split);
    Button6->setVisible(!split);

    CheckListBox1->clear();
    for (const Entry& e : entries) {
        auto* item = new QListWidgetItem(e.text, CheckListBox1);
        // Each item keeps its entry's line, so an unchecked item can be reported by line.
        item->setData(Qt::UserRole, e.line);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    // Every item starts checked.
    Button4Click();

    // The folder and the options of the last split.
    IniFile sub(AppPaths::subIniFile());
    m_folder = sub.readString(kSub, QStringLiteral("DirPath"), QString());
    // A stored folder that is empty or no longer a folder falls back to the home folder.
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
        m_folder = QDir::homePath();
    op_f->setChecked(sub.readInteger(kSub, QStringLiteral("F_Set"), 0) != 0);
    op_b->setChecked(sub.readInteger(kSub, QStringLiteral("B_Set"), 0) != 0);
    op_n->setChecked(sub.readInteger(kSub, QStringLiteral("N_Set"), 0) != 0);

    // All buttons are enabled first; then those that act on items are disabled for an empty list,
    // while Button2 and Button6 stay usable so the dialog can be left.
    const bool any = CheckListBox1->count() > 0;
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button5, Button6})
        b->setEnabled(true);
    for (QPushButton* b : {Button1, Button3, Button4, Button5})
        b->setEnabled(any);
    // A 0..1 range at 0 shows an empty bar until a split sets its real range.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);

    // Centred on the main window, and a negative coordinate falls back to the main window's edge.
    // Example: main left 0, width 200 and a 292-wide dialog give 0 + 100 - 146 = -46, so the left
    // is 0.
    const int top = mainGeometry.top() + mainGeometry.height() / 2 - height() / 2;
    const int left = mainGeometry.left() + mainGeometry.width() / 2 - width() / 2;
    move(left < 0 ? mainGeometry.left() : left, top < 0 ? mainGeometry.top() : top);
    show();
    activateWindow();
    CheckListBox1->setFocus();
    if (any)
        CheckListBox1->setCurrentRow(0);
}

void TReadForm::Button3Click()
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
}

void TReadForm::Button4Click()
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(Qt::Checked);
}

QSet<int> TReadForm::uncheckedLines(int* checked) const
{
    // The count is reset here, so callers need not set it first, but the pointer must be valid.
    QSet<int> lines;
    *checked = 0;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        const QListWidgetItem* item = CheckListBox1->item(i);
        // Checked items are only counted, while the lines of unchecked items are collected.
        if (item->checkState() == Qt::Checked)
            ++*checked;
        else
            lines.insert(item->data(Qt::UserRole).toInt());
    }
    return lines;
}

void TReadForm::Button5Click()
{
    int checked = 0;
    const QSet<int> excluded = uncheckedLines(&checked);
    // Nothing checked means nothing to send, and the dialog stays open.
    if (checked == 0) {
        m_dialogs.messageDialog(S("送信ﾃﾞｰﾀが見つかりません｡\n選択して送信するか中止してください｡"),
                                BoxIcon::Error, BoxButton::Ok);
        return;
    }
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    // m_sendChosen is set before close() so that closeEvent does not also report a cancel;
    // sendChosen is emitted once the dialog is hidden.
    m_sendChosen = true;
    close();
    emit sendChosen(excluded);
}

void TReadForm::Button1Click()
{
    // Ignored while a split runs or when the dialog shows the send face.
    if (m_worker || m_face != Face::Split)
        return;
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Folder;
    request.title = S("現ﾃﾞｨﾚｸﾄﾘ ") + m_folder;
    request.folder = m_folder;
    const FileDialogAnswer answer = m_dialogs.fileDialog(request);
    // The chosen folder is taken only when the dialog is accepted with a path.
    if (!answer.accepted || answer.path.isEmpty())
        return;
    // The folder is remembered even when the checks below stop the split.
    m_folder = answer.path;

    int checked = 0;
    const QSet<int> excluded = uncheckedLines(&checked);
    if (checked == 0) {
        m_dialogs.messageDialog(
            S("分割保存するﾃﾞｰﾀが見つかりません｡\n選択して分割保存するか中止してください｡"),
            BoxIcon::Error, BoxButton::Ok);
        return;
    }
    // The thread works on a job of its own: the window may change the
    // options, or hand the dialog another text, while it writes.
    auto job = std::make_shared<SplitJob>();
    // The job's NcText views job->bytes, not m_source, so the text the thread reads lives as long
    // as the job.
    job->bytes = m_source.utf8Text;
    job->text = NcText(job->bytes);
    job->options = m_options;
    job->folder = m_folder;
    // The wait cursor covers planning and the search for existing files, and is restored before
    // any box appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    job->plan = PlanSplit(job->text, job->options, excluded);
    QStringList existing = ExistingSplitTargets(job->plan, m_folder);
    QApplication::restoreOverrideCursor();
    // A plan that carries a refusal message writes nothing.
    if (!job->plan.refusal.isEmpty()) {
        m_dialogs.messageDialog(job->plan.refusal, BoxIcon::Error, BoxButton::Ok);
        return;
    }
    // The document's own file is never replaced by a part of itself.
    const QString own = QFileInfo(m_source.documentName).canonicalFilePath();
    for (const QString& path : std::as_const(existing)) {
        // An empty canonical path, for an unsaved or missing document, skips this check; canonical
        // paths match the same file reached by different spellings.
        if (!own.isEmpty() && QFileInfo(path).canonicalFilePath() == own) {
            m_dialogs.messageDialog(S("編集中のﾌｧｲﾙに上書きする事になります｡\n") + path +
                                        S("\n分割保存を中止します｡"),
                                    BoxIcon::Error, BoxButton::Ok);
            return;
        }
    }
    // Nothing is replaced without one question that names it all.
    if (!existing.isEmpty() || !job->plan.duplicates.isEmpty()) {
        QString question;
        if (!existing.isEmpty())
            question += S("次のﾌｧｲﾙは既に有ります｡\n") + listForBox(existing) + S("\n\n");
        if (!job->plan.duplicates.isEmpty())
            question += S("同じﾌｧｲﾙ名になるﾌﾟﾛｸﾞﾗﾑが有ります(後のﾌﾟﾛｸﾞﾗﾑが残ります)｡\n") +
                        listForBox(job->plan.duplicates) + S("\n\n");
        question += S("上書きしますか？");
        // Any answer but Yes drops the split.
        if (m_dialogs.messageDialog(question, BoxIcon::Confirmation,
                                    BoxButton::Yes | BoxButton::No) != BoxButton::Yes)
            return;
    }
    // Only what the split writes is looked at, and the question names the
    // files it writes: the document itself is not written here.
    std::optional<DocumentEncoding> encoding = DocumentEncoding::Cp932;
    const SplitCp932Loss loss = FindSplitCp932Loss(job->text, job->plan, job->options);
    if (!loss.fileNames.isEmpty()) {
        // The question names the first affected file and counts the others; three files name the
        // first and add 2 as the count.
        QString named = QDir(m_folder).filePath(loss.fileNames.first());
        if (loss.fileNames.size() > 1)
            named += S(" 他%1ﾌｧｲﾙ").arg(loss.fileNames.size() - 1);
        encoding = EncodingForAnswer(
            m_dialogs.showBox(Cp932LossQuestion(named, loss.firstText, loss.position)));
    }
    // No encoding from the answer cancels the split before anything is written.
    if (!encoding)
        return;
    job->encoding = *encoding;

    // Selection and options are locked while writing; Button2 stays enabled so the split can still
    // be stopped.
    Button1->setEnabled(false);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
    m_menuBar->setEnabled(false);
    ProgressBar1->setRange(0, int(job->plan.parts.size()));
    ProgressBar1->setValue(0);
    m_stop = false;
    m_job = job;
    // Progress is posted about every hundredth part: 250 parts give a step of 2, and fewer than
    // 200 parts post every part.
    const int step = std::max(1, int(job->plan.parts.size() / 100));
    // The thread's lambda holds its own shared_ptr to the job, so the job lives on even after
    // m_job is reset.
    m_worker = std::make_unique<std::thread>([this, job, step] {
        job->result = WriteSplit(
            job->text, job->plan, job->options, job->folder, job->encoding,
            [this, step](int done) {
                if (done % step == 0)
                    QMetaObject::invokeMethod(
                        this, [this, done] { ProgressBar1->setValue(done); }, Qt::QueuedConnection);
            },
            &m_stop);
        // splitDone runs on the window's thread, which then joins this thread.
        QMetaObject::invokeMethod(this, &TReadForm::splitDone, Qt::QueuedConnection);
    });
}

void TReadForm::finishWorker()
{
    if (m_worker) {
        m_worker->join();
        m_worker.reset();
    }
}

void TReadForm::splitDone()
{
    // The join comes first; the thread posted this call after filling job->result, so the result
    // read below is complete.
    finishWorker();
    const SplitResult result = m_job->result;
    m_job.reset();
    m_menuBar->setEnabled(true);
    if (!result.failedFile.isEmpty())
        std::fprintf(
            stderr, "kelvra: %s\n",
            qPrintable(result.failedFile + S(" に書き込めません (") + result.error + S(")")));
    // m_written adds up over retries after a failure, and splitClosed reports the total.
    m_written += result.written;
    ProgressBar1->setValue(result.written);
    const QString saved = S("%1個のﾌｧｲﾙを保存しました｡").arg(result.written);
    if (!result.failedFile.isEmpty()) {
        m_dialogs.messageDialog(result.failedFile + S("\nに書き込めません｡\n") + result.error +
                                    S("\n") + saved,
                                BoxIcon::Error, BoxButton::Ok);
    } else if (result.stopped) {
        m_dialogs.messageDialog(S("分割保存を中止しました｡\n") + saved, BoxIcon::Information,
                                BoxButton::Ok);
    }
    // Success or a stop with no failure closes the dialog, and so does a failure once a close was
    // asked during the split.
    if (result.failedFile.isEmpty() || m_closeAfterSplit) {
        close();
        return;
    }
    // A failed split leaves the dialog for another folder or a stop.
    for (QPushButton* b : {Button1, Button2, Button3, Button4})
        b->setEnabled(true);
}

void TReadForm::reject()
{
    close(); // Escape closes by the one path
}

void TReadForm::closeEvent(QCloseEvent* event)
{
    // While writing, a close is refused and turned into a stop; splitDone closes the dialog once
    // the thread ends, because m_closeAfterSplit is set.
    if (m_worker) {
        // Files being written are finished first; the rest is left.
        m_stop = true;
        m_closeAfterSplit = true;
        event->ignore();
        return;
    }
    // Position, folder and option checks are saved on every completed close, whichever face is
    // shown.
    IniFile sub(AppPaths::subIniFile());
    sub.writeInteger(kSub, QStringLiteral("Left"), x());
    sub.writeInteger(kSub, QStringLiteral("Top"), y());
    if (!m_folder.isEmpty())
        sub.writeString(kSub, QStringLiteral("DirPath"), m_folder);
    sub.writeInteger(kSub, QStringLiteral("F_Set"), op_f->isChecked() ? 1 : 0);
    sub.writeInteger(kSub, QStringLiteral("B_Set"), op_b->isChecked() ? 1 : 0);
    sub.writeInteger(kSub, QStringLiteral("N_Set"), op_n->isChecked() ? 1 : 0);
    sub.saveQuietly();
    event->accept();
    QDialog::closeEvent(event);
    // The dialog is hidden before the signals, so a slot that reopens it finds busy() false.
    hide();
    // A send face closed without a choice reports a cancel; a split reports how many files were
    // written in all.
    if (m_face == Face::Send && !m_sendChosen)
        emit sendCancelled();
    else if (m_face == Face::Split)
        emit splitClosed(m_written);
}
