/*
 * Runs the modal file search dialog. OK builds a query from three history boxes and two check
 * boxes, moves each text to the top of its history in Sub.ini, reports malformed masks and then
 * starts a FileSearchRunner that measures each result's width on its own thread. Batches from
 * found() are appended to ResultModel; searchEnded() gives every row the widest result's width,
 * then sets focus and shows any message boxes. A double-click or Enter on a result emits
 * openRequested with its path and line, stopping a running search first, and every close goes
 * through done(), which also stops the search and saves the position. m_opening keeps a search
 * ended that way from moving the focus or opening boxes.
 */
#include "filesearch/search_files.h"

#include "filesearch/file_search_history.h"
#include "filesearch/file_search_runner.h"
#include "platform/app_paths.h"
#include "platform/dialog_service.h"
#include "platform/ini_file.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kBack = QStringLiteral("戻る");
const QString kStop = QStringLiteral("中止");

// What is typed or pasted becomes upper case.
class UpperCaseInput : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // The text is rewritten in place and always accepted, so pasted text is upper-cased too,
        // not only typed text.
        input = SearchInputUpperCase(input);
        return Acceptable;
    }
};

// Returns the same pointer, so a widget can be created and named in a single expression.
template <typename T> T* named(T* widget, const char* objectName, const QString& spokenName)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(spokenName);
    return widget;
}

QComboBox* historyBox(QWidget* parent, const char* objectName, const QString& caption,
                      bool upperCase)
{
    auto* box = named(new QComboBox(parent), objectName, caption);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert); // the history changes only by a search
    box->setMaxVisibleItems(FileSearchHistory::kSize);
    // The line edit gets the same spoken name as its box, since it is what takes the focus.
    box->lineEdit()->setAccessibleName(caption);
    if (upperCase)
        box->setValidator(new UpperCaseInput(box));
    return box;
}

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

void setItems(QComboBox* box, const QStringList& items)
{
    box->clear();
    box->addItems(items);
    // With an empty history the edit text becomes empty, because value(0) then gives a default
    // QString.
    box->setEditText(items.value(0));
}

// The box's text goes to the top of its history, in the box and in Sub.ini.
void pushHistory(QComboBox* box, IniFile& sub, const QString& prefix)
{
    const QString text = box->currentText();
    int picked = box->currentIndex();
    // With items [A, B], index 1 and the text edited to "BX", B keeps its place and "BX" goes to
    // the top.
    if (picked >= 0 && box->itemText(picked) != text)
        picked = -1; // typed over: nothing was picked
    const QStringList items = FileSearchHistory::Push(itemsOf(box), text, picked);
    setItems(box, items);
    FileSearchHistory::Save(sub, prefix, items);
}

} // namespace

// The results as data (file and line), shown as "<path>(<line>): <text>".
class TSearchFiles::ResultModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: children of any valid index have no rows.
        return parent.isValid() ? 0 : int(m_hits.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_hits.size())
            return {};
        if (role == Qt::DisplayRole)
            return FileSearchResultLine(m_hits.at(index.row()));
        // Unset until searchEnded(); until then the view computes each row's size itself.
        if (role == Qt::SizeHintRole && m_extent.isValid())
            return m_extent;
        return {};
    }
    const FileSearchHit& at(int row) const { return m_hits.at(row); }
    void append(const QList<FileSearchHit>& hits)
    {
        // Rows go at the end: with 3 rows and 2 hits, rows 3 to 4 are inserted. The runner emits
        // found() only with a batch that is not empty.
        beginInsertRows({}, int(m_hits.size()), int(m_hits.size() + hits.size() - 1));
        m_hits.append(hits);
        endInsertRows();
    }
    void clear()
    {
        beginResetModel();
        m_hits.clear();
        m_extent = {};
        endResetModel();
    }
    // Every row as wide as the widest, so the list scrolls that far.
    void setExtent(const QSize& extent)
    {
        // The layout signals make the views ask again for the size hint that data() now returns.
        emit layoutAboutToBeChanged();
        m_extent = extent;
        emit layoutChanged();
    }

private:
    QList<FileSearchHit> m_hits;
    QSize m_extent;
};

// CustomizeWindowHint leaves only the title and close button among the frame's controls.
TSearchFiles::TSearchFiles(DialogService& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_dialogs(dialogs), m_runner(new FileSearchRunner(this)), m_results(new ResultModel(this))
{
    setObjectName(QStringLiteral("SearchFiles"));
    setWindowTitle(QStringLiteral("ﾌｧｲﾙ検索"));
    setModal(true);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    auto* grid = new QGridLayout(Bevel1);
    // Each label takes column 0 of its row and has the box as its buddy, so its mnemonic moves the
    // focus to the box.
    const auto label = [this, grid](const char* name, const QString& caption, QWidget* buddy,
                                    int row) {
        auto* l = named(new QLabel(caption, Bevel1), name, caption);
        l->setBuddy(buddy);
        grid->addWidget(l, row, 0);
        return l;
    };
    // The search text and the masks are upper-cased as they are typed; the folder is left as
    // typed.
    ComboBoxStr = historyBox(Bevel1, "ComboBoxStr", QStringLiteral("検索文字"), true);
    ComboBoxDir = historyBox(Bevel1, "ComboBoxDir", QStringLiteral("対象ﾌｫﾙﾀﾞ"), false);
    ComboBoxFile = historyBox(Bevel1, "ComboBoxFile", QStringLiteral("対象ﾌｧｲﾙ"), true);
    Label1 = label("Label1", QStringLiteral("検索文字"), ComboBoxStr, 0);
    Label2 = label("Label2", QStringLiteral("対象ﾌｫﾙﾀﾞ"), ComboBoxDir, 1);
    Label3 = label("Label3", QStringLiteral("対象ﾌｧｲﾙ"), ComboBoxFile, 2);
    therDir = named(new QToolButton(Bevel1), "therDir", QStringLiteral("検索ﾌｫﾙﾀﾞ"));
    therDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    therDir->setToolTip(QStringLiteral("検索ﾌｫﾙﾀﾞ"));
    therDir->setFocusPolicy(Qt::StrongFocus);
    CheckBoxSubDir = named(new QCheckBox(QStringLiteral("ｻﾌﾞﾌｫﾙﾀﾞも検索を行う"), Bevel1),
                           "CheckBoxSubDir", QStringLiteral("ｻﾌﾞﾌｫﾙﾀﾞも検索を行う"));
    CheckBox1 = named(new QCheckBox(QStringLiteral("検索文字が１つでも有れば次ﾌｧｲﾙに進む"), Bevel1),
                      "CheckBox1", QStringLiteral("検索文字が１つでも有れば次ﾌｧｲﾙに進む"));
    ComboBoxStr->setMinimumWidth(180);
    ComboBoxDir->setMinimumWidth(330);
    ComboBoxFile->setMinimumWidth(180);
    grid->addWidget(ComboBoxStr, 0, 1, Qt::AlignLeft);
    grid->addWidget(ComboBoxDir, 1, 1);
    grid->addWidget(therDir, 1, 2);
    grid->addWidget(ComboBoxFile, 2, 1, Qt::AlignLeft);
    grid->addWidget(CheckBoxSubDir, 3, 0, 1, 3);
    grid->addWidget(CheckBox1, 4, 0, 1, 3);

    Animate1 = named(new QProgressBar(this), "Animate1", QStringLiteral("検索中"));
    Animate1->setRange(0, 0); // busy: moves while a search runs
    Animate1->setTextVisible(false);
    Animate1->setFixedWidth(80);
    // Its room is kept while hidden, so the buttons stay put as a search
    // starts and ends.
    QSizePolicy keepRoom = Animate1->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    Animate1->setSizePolicy(keepRoom);
    Animate1->hide();
    OKBtn = named(new QPushButton(QStringLiteral("OK"), this), "OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true); // Enter in a box starts the search
    CancelBtn = named(new QPushButton(kBack, this), "CancelBtn", kBack);

    ListBox1 = named(new QListView(this), "ListBox1", QStringLiteral("検索結果"));
    ListBox1->setModel(m_results);
    // With uniform sizes the view can lay out a million rows without asking each row for its size.
    ListBox1->setUniformItemSizes(true);
    // No eliding: long lines are shown whole and the list scrolls sideways to reach their ends.
    ListBox1->setTextElideMode(Qt::ElideNone);
    ListBox1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter catches Enter on the list; see eventFilter().
    ListBox1->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Animate1);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Bevel1);
    layout->addLayout(buttons);
    layout->addWidget(ListBox1, 1);
    resize(592, 401);

    QWidget* order[] = {ComboBoxStr, ComboBoxDir, therDir,   ComboBoxFile, CheckBoxSubDir,
                        CheckBox1,   OKBtn,       CancelBtn, ListBox1};
    // Each widget is chained to the one before it, giving tab order from the text box down to the
    // list.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(OKBtn, &QPushButton::clicked, this, &TSearchFiles::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TSearchFiles::CancelBtnClick);
    connect(therDir, &QToolButton::clicked, this, &TSearchFiles::therDirClick);
    connect(ListBox1, &QListView::doubleClicked, this, &TSearchFiles::ListBox1DblClick);
    connect(m_runner, &FileSearchRunner::found, this, &TSearchFiles::takeResults);
    connect(m_runner, &FileSearchRunner::finished, this, &TSearchFiles::searchEnded);
}

TSearchFiles::~TSearchFiles() = default;

bool TSearchFiles::searching() const
{
    return m_runner->running();
}

int TSearchFiles::resultCount() const
{
    return m_results->rowCount();
}

void TSearchFiles::showFor(const QRect& mainWindow, const QString& profileFolder)
{
    m_profileFolder = profileFolder;
    const IniFile sub(AppPaths::subIniFile());
    QPoint place = FileSearchHistory::Position(sub, mainWindow);
    // screenAt() returns null when no screen holds the point; the fallback matches the default
    // Position() gives.
    if (!QGuiApplication::screenAt(place)) // a screen that has gone
        place = mainWindow.topLeft() + QPoint(10, 10);
    move(place);
    // Results and captions from the last showing are cleared before the dialog appears.
    m_results->clear();
    showSearching(false);
    CancelBtn->setText(kBack);
    CancelBtn->setAccessibleName(kBack);
    loadHistories();
    show();
    raise();
    activateWindow();
    ComboBoxStr->setFocus();
    ComboBoxStr->lineEdit()->selectAll();
}

void TSearchFiles::loadHistories()
{
    const IniFile sub(AppPaths::subIniFile());
    setItems(ComboBoxStr, FileSearchHistory::Load(sub, FileSearchHistory::kTextPrefix));
    setItems(ComboBoxDir, FileSearchHistory::Load(sub, FileSearchHistory::kFolderPrefix));
    setItems(ComboBoxFile, FileSearchHistory::Load(sub, FileSearchHistory::kMaskPrefix));
}

void TSearchFiles::setInputsEnabled(bool enabled)
{
    // The Cancel button is left out, so it stays enabled and can stop the search.
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxStr, ComboBoxDir, ComboBoxFile,
                                                      therDir, CheckBoxSubDir, CheckBox1, OKBtn})
        w->setEnabled(enabled);
}

void TSearchFiles::showSearching(bool searching)
{
    Animate1->setVisible(searching);
    const QString caption = searching ? kStop : kBack;
    CancelBtn->setText(caption);
    CancelBtn->setAccessibleName(caption);
}

void TSearchFiles::OKBtnClick()
{
    if (searching())
        return;
    const FileSearchQuery query{ComboBoxStr->currentText(), ComboBoxDir->currentText(),
                                ComboBoxFile->currentText(), CheckBoxSubDir->isChecked(),
                                CheckBox1->isChecked()};
    // All three texts are needed; an empty one only beeps, and neither the history nor the results
    // change.
    if (query.text.isEmpty() || query.folder.isEmpty() || query.masks.isEmpty()) {
        m_dialogs.beep();
        return;
    }
    showSearching(true);
    // The width every row gets starts from 300, so the extent set at the end is never narrower
    // than 310.
    WidestResult = 300;
    m_results->clear();
    CancelBtn->setFocus(); // before the inputs go grey, so the focus stays put
    setInputsEnabled(false);

    IniFile sub(AppPaths::subIniFile());
    // The histories are pushed before the masks are checked, so a search stopped by a malformed
    // mask is still recorded.
    pushHistory(ComboBoxStr, sub, FileSearchHistory::kTextPrefix);
    pushHistory(ComboBoxDir, sub, FileSearchHistory::kFolderPrefix);
    pushHistory(ComboBoxFile, sub, FileSearchHistory::kMaskPrefix);
    sub.saveQuietly();

    FileSearchPlan plan = PlanFileSearch(query);
    // One box per malformed mask, with the visibility checked after each one.
    for (const QString& mask : std::as_const(plan.malformedMasks)) {
        m_dialogs.showMessage(MalformedMaskMessage(mask));
        // Closed meanwhile (the program's close dismisses the box and the
        // dialog): no search starts behind a dialog nobody sees.
        if (!isVisible())
            return;
    }
    // This search was started by OK, so its end may move the focus and show boxes; done() and a
    // double-click set it back to true.
    m_opening = false;
    // Measured on the searching thread: a million rows measured here kept
    // the dialog busy long after the search itself.
    m_runner->start(std::move(plan),
                    [font = ListBox1->font(),
                     metrics = std::optional<QFontMetrics>()](const QString& line) mutable {
                        // The metrics are built on the first call, on the searching thread, from
                        // the font copied when the lambda was made; the lambda is mutable because
                        // of this.
                        if (!metrics)
                            metrics.emplace(font);
                        return metrics->horizontalAdvance(line);
                    });
}

void TSearchFiles::takeResults(const QList<FileSearchHit>& hits)
{
    for (const FileSearchHit& hit : hits)
        WidestResult = std::max(WidestResult, hit.width);
    m_results->append(hits);
}

void TSearchFiles::searchEnded(const FileSearchOutcome& outcome)
{
    setInputsEnabled(true);
    showSearching(false);
    if (m_results->rowCount() > 0) {
        // Uniform item sizes make row 0's height serve for every row.
        const int rowHeight = ListBox1->sizeHintForRow(0);
        m_results->setExtent(QSize(WidestResult + 10, rowHeight));
    }
    // True when the search was stopped so that a result could open or the dialog could close;
    // focus and boxes are then left alone.
    if (!m_opening) {
        if (m_results->rowCount() > 0) {
            ListBox1->setFocus();
            ListBox1->setCurrentIndex(m_results->index(0));
        } else {
            ComboBoxStr->setFocus();
        }
        // Stopped by the operator: no word of the results not taken.
        if (outcome.tooManyHits && !outcome.cancelled)
            m_dialogs.messageDialog(kTooManyHitsMessage, BoxIcon::Information, BoxButton::Ok,
                                    false);
        if (!outcome.unreadable.isEmpty())
            m_dialogs.messageDialog(UnreadableFilesMessage(outcome.unreadable), BoxIcon::Warning,
                                    BoxButton::Ok, false);
    }
    // Emitted for every end, including the ones that m_opening keeps quiet.
    emit searchFinished();
}

void TSearchFiles::CancelBtnClick()
{
    if (!searching()) {
        close();
        return;
    }
    m_runner->cancel(); // the end arrives in a moment, through searchEnded()
    // The caption goes back to "戻る" at once, but the inputs stay disabled until searchEnded()
    // enables them.
    showSearching(false);
}

void TSearchFiles::therDirClick()
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Folder;
    request.title = QStringLiteral("検索ﾌｫﾙﾀﾞ ");
    // Starts in the typed folder, or the profile's, or the home folder, whichever of them exists
    // first.
    request.folder =
        BrowseStartFolder(ComboBoxDir->currentText(), m_profileFolder, QDir::homePath());
    const FileDialogAnswer answer = m_dialogs.fileDialog(request);
    if (answer.accepted)
        ComboBoxDir->setEditText(answer.path);
}

void TSearchFiles::ListBox1DblClick()
{
    const QModelIndex current = ListBox1->currentIndex();
    if (m_results->rowCount() == 0 || !current.isValid())
        return;
    // Copied, so the path and line do not depend on the model's rows staying as they are.
    const FileSearchHit hit = m_results->at(current.row());
    if (searching()) {
        // The search ends before anything is opened.
        m_opening = true;
        // finished() is emitted inside this call, so searchEnded() runs with m_opening set before
        // the signal below.
        m_runner->cancelAndWait();
    }
    emit openRequested(hit.path, hit.line);
}

void TSearchFiles::done(int result)
{
    // Every close comes here (the button, Escape, the title bar, the
    // program's close): a search still running ends first.
    if (searching()) {
        // cancelAndWait() emits finished() before it returns, so searchEnded() has run, quietly,
        // before the dialog closes.
        m_opening = true;
        m_runner->cancelAndWait();
    }
    // The inputs and the button are reset here as well, so the dialog is ready for the next
    // showFor().
    setInputsEnabled(true);
    showSearching(false);
    IniFile sub(AppPaths::subIniFile());
    // The position is saved at each close, whether or not a search ran.
    FileSearchHistory::SavePosition(sub, pos());
    sub.saveQuietly();
    QDialog::done(result);
}

void TSearchFiles::keyPressEvent(QKeyEvent* event)
{
    // Escape during a search stops it, as "中止" does; otherwise it closes.
    if (event->key() == Qt::Key_Escape && searching()) {
        // The same as pressing the button: the search stops and the dialog stays open.
        CancelBtnClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TSearchFiles::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a result opens it, as a double-click does (and does not go
    // on to the default button).
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ListBox1DblClick();
            // Consumed here, so the default OK button does not start another search.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
