// The main window: construction, wiring, start-up and the window's state.
#include "ui/main_form.h"
#include "ui/main_form_transfer.h"

#include "app/option_form.h"
#include "dnc/dnc_form.h"
#include "editor/document_files.h"
#include "editor/nc_editor.h"
#include "editor/user_form.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/desktop_services.h"
#include "platform/ini_file.h"
#include "platform/qt_dialog_service.h"
#include "profiles/profile_numbers.h"
#include "profiles/settings_rules.h"
#include "transfer/transfer_runner.h"
#include "ui/glyphs.h"
#include "ui/program_index_model.h"
#include "ui/status_panel_bar.h"
#include "ui/window_title.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSaveTitle = QStringLiteral("ﾃﾞｰﾀ保存");
// The save dialog's filter before the first Save As assigns the full one.
const QString kDesignFilter = QStringLiteral(
    "ＮＣ文章(*.nc;*.nc1;*.nc0)|*.NC;*.NC1;*.NC0|テキスト(*.txt)|*.TXT|すべて表示(*.*)|*.*|");

} // namespace

// The main window's side of the command line.
class TMainForm::CommandLine : public CommandLineHost
{
public:
    // Lives only on FormCreate's stack while ProcessCommandLine runs, and reaches straight into
    // the form's configuration, editor and dialogs.
    explicit CommandLine(TMainForm& form) : m_form(form) {}

    QString dataFolder() const override { return m_form.m_config.DataFolder; }
    void collectFile(const QString& file) override
    {
        // The file passes through the main editor, whose text replaces what was there, and that
        // loaded text is what gets appended to the collection file.
        if (!m_form.LoadDocument(m_form.RichEdit1, file, true))
            return; // reported; nothing of it is collected
        QString error;
        // A failed append is reported with the error text, and processing of the command line goes
        // on.
        if (!AppendToCollection(AppPaths::collectionFile(), m_form.RichEdit1->plainText(), &error))
            m_form.dialogs().messageDialog(AppPaths::collectionFile() +
                                               QStringLiteral(" に書き込めません\n") + error,
                                           BoxIcon::Error, BoxButton::Ok);
    }
    bool openForSending(const QString& file) override { return m_form.openDocument(file); }
    void saveChangesPrompt() override
    {
        if (m_form.isModified())
            m_form.SaveChangesPrompt(m_form.SaveDialog1.fileName, kSaveTitle);
    }
    QString collectionFile() const override { return AppPaths::collectionFile(); }
    // Only the number is recorded here; FormShow later loads the profile with
    // LoadProfile(m_config.SetNo).
    void selectProfile(int profileNumber) override { m_form.m_config.SetNo = profileNumber; }
    DialogService& dialogs() override { return m_form.dialogs(); }

private:
    TMainForm& m_form;
};

TMainForm::TMainForm(const QStringList& arguments, DialogService* dialogs, QWidget* parent)
    : QMainWindow(parent), m_clock(&Clock::system())
{
    setObjectName(QStringLiteral("MainForm"));
    // An injected dialog service is used but not owned; otherwise the form makes and owns its own.
    if (dialogs) {
        m_dialogs = dialogs;
    } else {
        m_ownDialogs = std::make_unique<QtDialogService>(this);
        m_dialogs = m_ownDialogs.get();
    }
    setWindowIcon(Glyph("kelvra"));
    // Widgets and menus must exist before wireCommands, which finds buttons and actions by name.
    // The sub-forms below need m_dialogs set, and FormCreate comes last because it uses all of
    // them.
    buildWidgets();
    wireCommands();
    OptionForm = new TOptionForm(m_config.options, *m_dialogs, this);
    DncForm = new TDncForm(*m_dialogs, this);
    User = new TUser(m_config, *m_dialogs, this);
    m_transferView = std::make_unique<WindowTransferView>(*this);
    // The runner sends each transfer's view calls through its relay to this window view, which
    // must outlive the runner.
    m_runner = new TransferRunner(*m_transferView, this);
    connect(m_runner, &TransferRunner::finished, this, &TMainForm::transferFinished);
    m_linkFactory = DefaultLinkFactory();
    // F1 completion and the F3/Escape abort keys see every key first.
    qApp->installEventFilter(this);
    FormCreate(arguments);
}

TMainForm::~TMainForm()
{
    // Removed first, so no key event reaches the form while it is being torn down.
    qApp->removeEventFilter(this);
    // The runner goes before the view it talks to; a transfer still running
    // (only when the window is destroyed without being closed) is stopped.
    delete m_runner;
    m_runner = nullptr;
}

// ---------------------------------------------------------------- widgets

void TMainForm::buildWidgets()
{
    QFont formFont(QStringLiteral("ＭＳ Ｐゴシック"));
    formFont.setPointSize(9);
    setFont(formFont);
    // The toolbar's fixed button positions reach 617 pixels, which the minimum width of 626 keeps
    // in view.
    setMinimumSize(626, 400);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Panel1 and Panel2 are created by these calls, so they must run before the panels are added
    // to the layout.
    buildToolbar();
    buildProgramNumberBar();
    layout->addWidget(Panel1);
    layout->addWidget(Panel2);

    // The two editors share one area; RichEdit2 is read-only and only one of them is visible at a
    // time.
    m_editorStack = new QStackedWidget(central);
    RichEdit1 = new NcEditor(m_editorStack);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit2 = new NcEditor(m_editorStack);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    RichEdit2->setReadOnly(true);
    m_editorStack->addWidget(RichEdit1);
    m_editorStack->addWidget(RichEdit2);
    layout->addWidget(m_editorStack, 1);

    // StatusBar2 shows during a transfer and StatusBar1 otherwise (see SetTransferMode); each of
    // the seven pairs is a panel's width and alignment.
    StatusBar2 = new StatusPanelBar(QStringLiteral("StatusBar2"),
                                    {{100, Qt::AlignLeft},
                                     {180, Qt::AlignLeft},
                                     {100, Qt::AlignHCenter},
                                     {80, Qt::AlignLeft},
                                     {40, Qt::AlignHCenter},
                                     {50, Qt::AlignLeft},
                                     {50, Qt::AlignLeft}},
                                    central);
    StatusBar2->setPanelText(6, QStringLiteral("送信:"));
    StatusBar1 = new StatusPanelBar(QStringLiteral("StatusBar1"),
                                    {{120, Qt::AlignLeft},
                                     {60, Qt::AlignHCenter},
                                     {55, Qt::AlignHCenter},
                                     {60, Qt::AlignHCenter},
                                     {55, Qt::AlignLeft},
                                     {55, Qt::AlignHCenter},
                                     {130, Qt::AlignLeft}},
                                    central);
    StatusBar1->setPanelText(0, QStringLiteral("ｻｲｽﾞ"));
    layout->addWidget(StatusBar2);
    layout->addWidget(StatusBar1);
    setCentralWidget(central);

    // Each timer is named and parented to the form but not started here.
    auto timer = [this](const char* name, int interval) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        return t;
    };
    Timer1 = timer("Timer1", 2000);
    // Single-shot: each start gives one Timer1Timer call two seconds later.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    // The remaining-time estimate runs on the send's own thread every 10 s.
    Timer4 = timer("Timer4", 500);

    // The menus are built last, and wireCommands connects their actions by name afterwards.
    buildMenus();
}

void TMainForm::buildToolbar()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setFixedHeight(44);

    struct Button
    {
        int x;
        const char* name;
        const char* caption;
        int tag;
        const char* hint;
        const char* glyph;
    };
    // Each entry holds x position, object name, caption, Tag, tooltip and glyph. Entries are in
    // screen order, not name order; speedButton finds a button by name, so the order only sets the
    // layout. SpeedButton10 and SpeedButton15 share one click handler and differ in Tag (1 and 2).
    static const Button buttons[] = {
        {0, "SpeedButton1", "新規", 0, nullptr, "new"},
        {40, "SpeedButton2", "開く", 0, nullptr, "open"},
        {80, "SpeedButton3", "保存", 0, nullptr, "save"},
        {125, "SpeedButton4", "切取", 0, nullptr, "cut"},
        {165, "SpeedButton5", "ｺﾋﾟｰ", 0, nullptr, "copy"},
        {205, "SpeedButton6", "貼付", 0, nullptr, "paste"},
        {245, "SpeedButton7", "戻す", 0, nullptr, "undo"},
        {285, "SpeedButton12", "検索", 0, nullptr, "find"},
        {330, "SpeedButton8", "印刷", 0, nullptr, "print"},
        {375, "SpeedButton9", "受信", 0, nullptr, "receive"},
        {415, "SpeedButton10", "送信", 1, nullptr, "send"},
        {455, "SpeedButton15", "ﾘﾋﾟｰﾄ", 2, nullptr, "repeat"},
        {495, "SpeedButton11", "設定", 0, "通信設定を変更します。", "settings"},
        {535, "SpeedButton13", "中止", 0, "送信(受信)を中止します。", "abort"},
        {575, "SpeedButton14", "ｽﾃｯﾌﾟ", 0, "ｽﾃｯﾌﾟ送信出来ます。", "step"},
    };
    QFont small = font();
    small.setPointSize(8);
    for (const Button& b : buttons) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromUtf8(b.caption));
        button->setProperty("Tag", b.tag);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(Glyph(b.glyph));
        button->setIconSize(QSize(20, 20));
        button->setFont(small);
        // Each button is 40 by 40 and shifted 2 pixels inside the panel's frame, so SpeedButton10
        // at x 415 sits at 417.
        button->setGeometry(b.x + 2, 2, 40, 40);
        if (b.hint)
            button->setToolTip(QString::fromUtf8(b.hint));
        // Kept in a list so setControlsEnabled can walk every button.
        m_speedButtons.append(button);
    }
    // Separators fill the gaps between groups: save ends at 80 + 40 = 120, find at 285 + 40 = 325
    // and print at 330 + 40 = 370.
    for (int x : {120, 325, 370}) {
        auto* bevel = new QFrame(Panel1);
        bevel->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        bevel->setGeometry(x + 2, 2, 5, 40);
    }
}

QToolButton* TMainForm::speedButton(int number) const
{
    // Returns nullptr when no button has that number.
    return Panel1->findChild<QToolButton*>(QStringLiteral("SpeedButton") + QString::number(number));
}

void TMainForm::buildProgramNumberBar()
{
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(33);

    // Label1, ComboBox1 and BitBtn1 make the program-number bar; Label2 and the two lamps make the
    // transfer bar in the same panel. ShowProgramNumberBar and ShowTransferBar swap between them.
    Label1 = new QLabel(QStringLiteral("データ内のプログラム番号"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(5, 10);
    Label1->resize(Label1->sizeHint());
    ComboBox1 = new QComboBox(Panel2);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The list starts where its label ends, at x 145 or further right when
    // the label's font is wider; the list and its button keep their widths.
    const int listLeft = std::max(145, Label1->geometry().right() + 5);
    ComboBox1->setGeometry(listLeft, 5, 400, 23);
    Label1->setBuddy(ComboBox1);
    ComboBox1->setAccessibleName(Label1->text());
    QFont listFont(QStringLiteral("ＭＳ ゴシック"));
    listFont.setStyleHint(QFont::Monospace);
    listFont.setPixelSize(15);
    ComboBox1->setFont(listFont);
    // The list's rows come from m_programIndex through this model.
    m_indexModel = new ProgramIndexModel(m_programIndex, this);
    ComboBox1->setModel(m_indexModel);
    BitBtn1 = new QToolButton(Panel2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // The button sits 5 pixels past the list's 400-pixel width, wherever the list starts.
    BitBtn1->setGeometry(listLeft + 405, 4, 25, 25);
    BitBtn1->setIcon(Glyph("extract"));
    BitBtn1->setToolTip(QStringLiteral("手動でﾌﾟﾛｸﾞﾗﾑ番号を抽出します。"));
    BitBtn1->setAccessibleName(BitBtn1->toolTip());

    Label2 = new QLabel(Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    // Label2 occupies the same spot as Label1; only one of the two bars is shown at a time.
    Label2->setGeometry(5, 10, 525, 17);

    // A lamp is a caption at y 1 over a read-only, frameless 22-by-16 edit. The edit's text takes
    // the lamp colour and its background the button colour, so only the mark stands out.
    auto lamp = [this](const char* name, const char* label, int x, const QString& text,
                       const QColor& color) {
        auto* caption = new QLabel(QString::fromLatin1(label), Panel2);
        caption->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
        caption->move(x, 1);
        auto* edit = new QLineEdit(text, Panel2);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setFrame(false);
        edit->setReadOnly(true);
        edit->setGeometry(x, 16, 22, 16);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        edit->setPalette(palette);
        edit->setAccessibleName(caption->text());
        return edit;
    };
    // The starting marks are a filled red DSR and a hollow green CTS.
    LabeledEdit1 = lamp("LabeledEdit1", "DSR", 535, QStringLiteral(" ●"), Qt::red);
    LabeledEdit2 = lamp("LabeledEdit2", "CTS", 570, QStringLiteral(" ○"), QColor(0, 255, 0));
}

QAction* TMainForm::addItem(QMenu* menu, const char* objectName, const QString& caption,
                            const QKeySequence& shortcut, int tag)
{
    // Registered in m_actions under its object name, which is how action() and wireCommands find
    // it later. An empty shortcut leaves the item without one, and the tag goes into the "Tag"
    // property.
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(objectName));
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    item->setProperty("Tag", tag);
    m_actions.insert(item->objectName(), item);
    return item;
}

void TMainForm::wireCommands()
{
    // Connects a toolbar button, looked up by its number, to a slot of the form.
    auto button = [this](int n, void (TMainForm::*slot)()) {
        connect(speedButton(n), &QToolButton::clicked, this, slot);
    };
    button(1, &TMainForm::open1Click);
    button(2, &TMainForm::FileOpenClick);
    button(3, &TMainForm::FileSaveClick);
    button(4, &TMainForm::EditCutClick);
    button(5, &TMainForm::EditCopyClick);
    button(6, &TMainForm::EditPasteClick);
    button(7, &TMainForm::EditUndoClick);
    button(9, &TMainForm::SpeedButton9Click);
    button(10, &TMainForm::SpeedButton10Click);
    // The repeat button shares the send handler; the two buttons differ only in their Tag.
    button(15, &TMainForm::SpeedButton10Click);
    button(13, &TMainForm::SpeedButton13Click);
    button(14, &TMainForm::SpeedButton14Click);
    button(11, &TMainForm::SpeedButton11Click);
    button(12, &TMainForm::FindNextClick);
    button(8, &TMainForm::FilePrintClick);

    // Connects a menu item, looked up by object name, to a slot of the form.
    auto item = [this](const char* name, void (TMainForm::*slot)()) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, slot);
    };
    // ono_op, the profile items and the options are wired where they are built.
    item("open1", &TMainForm::open1Click);
    item("FileOpen", &TMainForm::FileOpenClick);
    item("FileSave", &TMainForm::FileSaveClick);
    item("FileSaveAs", &TMainForm::FileSaveAsClick);
    item("opSave", &TMainForm::opSaveClick);
    // The five recent-file items share one handler and differ in their Tag, 1 to 5, set in
    // buildMenus.
    for (int i = 0; i < 5; ++i)
        item(QByteArray("MenuFile" + QByteArray::number(i)).constData(),
             &TMainForm::MenuFile0Click);
    item("FileExit1", &TMainForm::FileExit1Click);
    item("User_op", &TMainForm::User_opClick);
    item("FileSearch1", &TMainForm::FileSearchClick);
    // The suffix "_s" names the editor popup's twin of a main-menu item, and both twins run the
    // same handler.
    for (const char* suffix : {"", "_s"}) {
        auto twin = [&](const char* base, void (TMainForm::*slot)()) {
            item((QByteArray(base) + suffix).constData(), slot);
        };
        twin("EditUndo", &TMainForm::EditUndoClick);
        twin("EditCut", &TMainForm::EditCutClick);
        twin("EditCopy", &TMainForm::EditCopyClick);
        twin("EditPaste", &TMainForm::EditPasteClick);
        twin("EditDelete", &TMainForm::EditDeleteClick);
        twin("EditAll", &TMainForm::EditAllClick);
        twin("EditDateTime", &TMainForm::EditDateTimeClick);
        twin("EditDate", &TMainForm::EditDateClick);
    }
    item("EditFont", &TMainForm::EditFontClick);
    item("screen_color", &TMainForm::screen_colorClick);
    item("font_color", &TMainForm::font_colorClick);
    item("FileNukidasi", &TMainForm::FileNukidasiClick);
    item("jump", &TMainForm::jumpClick);
    item("SetMenu_s", &TMainForm::SpeedButton11Click);
    for (const char* suffix : {"", "_s"}) {
        item((QByteArray("FindDo") + suffix).constData(), &TMainForm::FindDoClick);
        item((QByteArray("Replace") + suffix).constData(), &TMainForm::ReplaceClick);
    }
    item("FindNext", &TMainForm::FindNextClick);
    item("Send", &TMainForm::SendClick);
    item("Read", &TMainForm::SpeedButton9Click);
    item("stop_s", &TMainForm::SpeedButton13Click);
    item("FileExit_s", &TMainForm::FileExit_sClick);
    item("DeskTop_set", &TMainForm::DeskTop_setClick);
    item("SendTo_set", &TMainForm::SendTo_setClick);
    item("Menu_help1", &TMainForm::Menu_help1Click);
    item("Menu_hp", &TMainForm::Menu_hpClick);
    item("Menu_ver", &TMainForm::Menu_verClick);
    item("PrintSetting", &TMainForm::PrintSettingClick);
    item("FilePrint", &TMainForm::FilePrintClick);

    connect(BitBtn1, &QToolButton::clicked, this, &TMainForm::BitBtn1Click);
    // activated fires on each choice the user makes, including a choice of the item already shown.
    connect(ComboBox1, &QComboBox::activated, this, &TMainForm::ComboBox1Click);
    connect(Timer4, &QTimer::timeout, this, &TMainForm::Timer4Timer);

    RichEdit1->setPopupMenu(PopupMenu1);
    // The editor's hooks call back into the form; RichEdit1KeyDown runs both before (false) and
    // after (true) the editor handles a key.
    RichEdit1->typedCharFilter = [this](QChar c) { return RichEdit1KeyPress(c); };
    RichEdit1->beforeKey = [this](QKeyEvent* e) { RichEdit1KeyDown(e, false); };
    RichEdit1->afterKey = [this](QKeyEvent* e) { RichEdit1KeyDown(e, true); };
    connect(RichEdit1, &NcEditor::textEdited, this, &TMainForm::RichEdit1Change);
    connect(RichEdit1, &NcEditor::mouseButtonEvent, this, &TMainForm::RichEdit1MouseDown);
    connect(RichEdit1, &NcEditor::wheelTurned, this, &TMainForm::RichEdit1MouseWheel);
    connect(RichEdit1, &QsciScintilla::selectionChanged, this,
            &TMainForm::RichEdit1SelectionChange);
}

void TMainForm::buildMenus()
{
    QMenuBar* bar = menuBar();
    // Registers each top menu in m_menus and names its menu action "<name>Action".
    // setControlsEnabled greys a whole menu through that action.
    auto topMenu = [this, bar](const char* name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        m_menus.insert(menu->objectName(), menu);
        return menu;
    };

    QMenu* file = topMenu("FileNew", QStringLiteral("ファイル(&F)"));
    addItem(file, "open1", QStringLiteral("新規作成"));
    addItem(file, "FileOpen", QStringLiteral("開く"));
    addItem(file, "FileSave", QStringLiteral("上書き保存"));
    addItem(file, "FileSaveAs", QStringLiteral("名前を付けて保存"));
    addItem(file, "opSave", QStringLiteral("ｏ番号分割保存"));
    file->addSeparator();
    addItem(file, "PrintSetting", QStringLiteral("印刷設(ﾌﾟﾘﾝﾀ)"));
    addItem(file, "FilePrint", QStringLiteral("印刷"));
    file->addSeparator();
    addItem(file, "DeskTop_set", QStringLiteral("ﾃﾞｨｽｸﾄｯﾌﾟにｼｮｰﾄｶｯﾄ作成"));
    addItem(file, "SendTo_set", QStringLiteral("SendTo(送る)に登録"));
    file->addSeparator();
    // Five recent-file slots start hidden and without text, carrying Tags 1 to 5.
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = "MenuFile" + QByteArray::number(i);
        addItem(file, name.constData(), QString(), {}, i + 1)->setVisible(false);
    }
    // A hidden, named separator that stays out of view while the recent-file slots are empty.
    QAction* none = file->addSeparator();
    none->setObjectName(QStringLiteral("FileNone3"));
    none->setVisible(false);
    addItem(file, "FileExit1", QStringLiteral("終了"));

    QMenu* edit = topMenu("EditMenu", QStringLiteral("編集(&E)"));
    // The edit menu's items are brought up to date each time it opens.
    connect(edit, &QMenu::aboutToShow, this, &TMainForm::EditMenuClick);
    addItem(edit, "EditUndo", QStringLiteral("元に戻す"), QKeySequence(QStringLiteral("Ctrl+Z")));
    edit->addSeparator();
    addItem(edit, "EditCut", QStringLiteral("切り取り"), QKeySequence(QStringLiteral("Ctrl+X")));
    addItem(edit, "EditCopy", QStringLiteral("コピー"), QKeySequence(QStringLiteral("Ctrl+C")));
    addItem(edit, "EditPaste", QStringLiteral("貼り付け"), QKeySequence(QStringLiteral("Ctrl+V")));
    addItem(edit, "EditDelete", QStringLiteral("削除"), QKeySequence(QStringLiteral("Ctrl+Del")));
    edit->addSeparator();
    addItem(edit, "EditAll", QStringLiteral("すべて選択"), QKeySequence(QStringLiteral("Ctrl+A")));
    addItem(edit, "EditDateTime", QStringLiteral("日付と時刻を挿入"));
    addItem(edit, "EditDate", QStringLiteral("日付を挿入"));
    edit->addSeparator();
    QMenu* fontMenu = edit->addMenu(QStringLiteral("フォント選択"));
    fontMenu->setObjectName(QStringLiteral("EditFont_menu"));
    addItem(fontMenu, "EditFont", QStringLiteral("フォント設定"));
    fontMenu->addSeparator();
    addItem(fontMenu, "MenuFont", QStringLiteral("フォント名"))->setEnabled(true);
    QMenu* colorMenu = edit->addMenu(QStringLiteral("画面カラー"));
    colorMenu->setObjectName(QStringLiteral("color_menu"));
    addItem(colorMenu, "screen_color", QStringLiteral("背景色設定"));
    addItem(colorMenu, "font_color", QStringLiteral("文字色設定"));

    QMenu* find = topMenu("FindMenu", QStringLiteral("検索・置換(&S)"));
    connect(find, &QMenu::aboutToShow, this, &TMainForm::FindMenuClick);
    addItem(find, "FindDo", QStringLiteral("検索"));
    addItem(find, "FindNext", QStringLiteral("次を検索(F3)"));
    addItem(find, "Replace", QStringLiteral("置換"));
    find->addSeparator();
    addItem(find, "FileSearch1", QStringLiteral("ﾌｧｲﾙ検索"));

    QMenu* set = topMenu("SetMenu", QStringLiteral("通信設定選択"));
    m_profileGroup = new QActionGroup(this);
    m_profileGroup->setExclusive(true);
    static const char* const keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A"};
    // Profiles appear in ProfileNumbers' menu order, and a separator goes before profile 6 in both
    // this menu and the tray's.
    const int* order = ProfileNumbers::menuOrder();
    for (int i = 0; i < ProfileNumbers::kCount; ++i) {
        const int n = order[i];
        if (n == 6)
            set->addSeparator();
        // Item i of that order gets Shift+Alt+ keys[i], so 1–9 and A, except that profile 6 always
        // takes O and profile 12 takes P. keys[i] is read only for the other profiles.
        const QString shortcut =
            QStringLiteral("Shift+Alt+") + (n == 6    ? QStringLiteral("O")
                                            : n == 12 ? QStringLiteral("P")
                                                      : QString::fromLatin1(keys[i]));
        const QByteArray name = ProfileNumbers::menuItemName(n).toLatin1();
        // The profile number becomes the item's Tag. Captions are replaced in FormCreate by the
        // configured profile names.
        QAction* item = addItem(set, name.constData(), ProfileNumbers::defaultName(n),
                                QKeySequence(shortcut), n);
        item->setCheckable(true);
        m_profileGroup->addAction(item);
        // Every profile item in both sets runs Set1Click.
        connect(item, &QAction::triggered, this, &TMainForm::Set1Click);
    }

    QMenu* op = topMenu("OpMenu", QStringLiteral("設定"));
    connect(addItem(op, "setting_op", QStringLiteral("ｵﾌﾟｼｮﾝ設定")), &QAction::triggered, this,
            &TMainForm::setting_opClick);
    addItem(op, "User_op", QStringLiteral("ﾕｰｻﾞ定義(拡張子)"));
    op->addSeparator();
    QAction* iconShow = addItem(op, "icon_show", QStringLiteral("最小化時はﾀｽｸﾄﾚｲのみ表示"));
    QAction* sendStep = addItem(op, "send_step", QStringLiteral("ｽﾃｯﾌﾟ送信有効"));
    op->addSeparator();
    QAction* onoOp = addItem(op, "ono_op", QStringLiteral("ﾌﾟﾛｸﾞﾗﾑ番号自動検索無効"));
    for (QAction* a : {iconShow, sendStep, onoOp})
        a->setCheckable(true);
    // The handlers invert the mark themselves.
    connect(iconShow, &QAction::triggered, this, &TMainForm::icon_showClick);
    connect(sendStep, &QAction::triggered, this, &TMainForm::send_stepClick);
    connect(onoOp, &QAction::triggered, this, &TMainForm::ono_opClick);

    QMenu* log = topMenu("Menu_log", QStringLiteral("ログ"));
    // The four log items share Menu_sendClick and differ in Tag: 1 send, 2 receive, 3 DNC, 4 end
    // the log view.
    connect(addItem(log, "Menu_send", QStringLiteral("送信(PCからNC)"), {}, 1), &QAction::triggered,
            this, &TMainForm::Menu_sendClick);
    connect(addItem(log, "Menu_read", QStringLiteral("受信(NCからPC)"), {}, 2), &QAction::triggered,
            this, &TMainForm::Menu_sendClick);
    connect(addItem(log, "Menu_dnc", QStringLiteral("DNC(ｻﾌﾞﾌﾟﾛｸﾞﾗﾑ呼出)"), {}, 3),
            &QAction::triggered, this, &TMainForm::Menu_sendClick);
    log->addSeparator();
    connect(addItem(log, "Menu_log_e", QStringLiteral("ログ表示終了"), {}, 4), &QAction::triggered,
            this, &TMainForm::Menu_sendClick);

    QMenu* help = topMenu("Menu_help", QStringLiteral("ヘルプ(&H)"));
    addItem(help, "Menu_help1", QStringLiteral("ヘルプ目次(&H)"));
    help->addSeparator();
    addItem(help, "Menu_hp", QStringLiteral("作者ホームページ"));
    help->addSeparator();
    addItem(help, "Menu_ver", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));

    // The editor's context menu.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    addItem(PopupMenu1, "EditUndo_s", QStringLiteral("元に戻す"),
            QKeySequence(QStringLiteral("Ctrl+Z")));
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, "EditCut_s", QStringLiteral("切り取り"),
            QKeySequence(QStringLiteral("Ctrl+X")));
    addItem(PopupMenu1, "EditCopy_s", QStringLiteral("コピー"),
            QKeySequence(QStringLiteral("Ctrl+C")));
    addItem(PopupMenu1, "EditPaste_s", QStringLiteral("貼り付け"),
            QKeySequence(QStringLiteral("Ctrl+V")));
    addItem(PopupMenu1, "EditDelete_s", QStringLiteral("削除"),
            QKeySequence(QStringLiteral("Ctrl+Del")));
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, "EditAll_s", QStringLiteral("全て選択"),
            QKeySequence(QStringLiteral("Ctrl+A")));
    addItem(PopupMenu1, "FileNukidasi", QStringLiteral("ﾌﾟﾛｸﾞﾗﾑ選択(ｶｰｿﾙ位置)"));
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, "EditDateTime_s", QStringLiteral("日付と時刻を挿入"));
    addItem(PopupMenu1, "EditDate_s", QStringLiteral("日付を挿入"));
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, "FindDo_s", QStringLiteral("検索"));
    addItem(PopupMenu1, "jump", QStringLiteral("飛び先検索(GOTO,G65,M98)"));
    addItem(PopupMenu1, "Replace_s", QStringLiteral("置換"));
    // Its shortcuts belong to the main menu's twins.
    for (QAction* a : PopupMenu1->actions())
        a->setShortcutContext(Qt::WidgetShortcut);

    // The tray icon's menu.
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    addItem(PopupMenu2, "Send", QStringLiteral("送信"));
    addItem(PopupMenu2, "Read", QStringLiteral("受信"));
    addItem(PopupMenu2, "stop_s", QStringLiteral("中止"));
    PopupMenu2->addSeparator();
    QMenu* traySet = PopupMenu2->addMenu(QStringLiteral("通信設定選択"));
    traySet->setObjectName(QStringLiteral("SetMenuS_s"));
    // The tray's profile submenu is registered like the top menus, and its items get their
    // captions in FormCreate.
    m_menus.insert(traySet->objectName(), traySet);
    m_trayProfileGroup = new QActionGroup(this);
    for (int i = 0; i < ProfileNumbers::kCount; ++i) {
        const int n = order[i];
        if (n == 6)
            traySet->addSeparator();
        const QByteArray name = ProfileNumbers::menuItemName(n).toLatin1() + "_s";
        // Same Tag and handler as the main-menu item of that profile, with "_s" added to the name.
        QAction* item = addItem(traySet, name.constData(), QString(), {}, n);
        item->setCheckable(true);
        m_trayProfileGroup->addAction(item);
        connect(item, &QAction::triggered, this, &TMainForm::Set1Click);
    }
    addItem(PopupMenu2, "SetMenu_s", QStringLiteral("通信設定"));
    PopupMenu2->addSeparator();
    addItem(PopupMenu2, "FileExit_s", QStringLiteral("終了"));
}

// ---------------------------------------------------------------- start-up

void TMainForm::FormCreate(const QStringList& arguments)
{
    // A new window starts on the untitled name, with a save dialog set to match.
    m_documentName = kUntitledName;
    SaveDialog1.fileName = kUntitledName;
    SaveDialog1.filter = kDesignFilter;

    // Window geometry and every setting come from the ini file before anything is shown.
    m_config = ConfigurationFile::read(IniFile(AppPaths::iniFile()));
    move(m_config.Left, m_config.Top);
    resize(m_config.Width, m_config.Height);
    applyEditorAppearance();
    m_fileTypeFilter = BuildFileTypeFilter(m_config.User1_Name, m_config.User1_Mask,
                                           m_config.User2_Name, m_config.User2_Mask);
    const QString ext = DefaultExtensionFor(m_config.FileTypeIndex, false, m_config.User1_Mask,
                                            m_config.User2_Mask);
    // A null extension leaves the save dialog without a default suffix.
    if (!ext.isNull())
        SaveDialog1.defaultSuffix = ext;
    SaveDialog1.filterIndex = m_config.FileTypeIndex;
    setFormattingRectangle();
    SetEditorStatus(1, QString());

    clearProgramIndex();
    Label2->hide();
    LabeledEdit1->hide();
    LabeledEdit2->hide();
    // The lamp captions are found by the names the lamp lambda gave them (edit name plus "Label").
    for (const char* name : {"LabeledEdit1Label", "LabeledEdit2Label"})
        Panel2->findChild<QLabel*>(QString::fromLatin1(name))->hide();
    // Both the main-menu and the "_s" tray profile items are captioned from the configured names,
    // indexed 1 to kCount, and any name without an item is skipped.
    for (const QString& suffix : {QStringLiteral(""), QStringLiteral("_s")}) {
        for (int n = 1; n <= ProfileNumbers::kCount; ++n) {
            if (QAction* item = action(ProfileNumbers::menuItemName(n) + suffix))
                item->setText(ProfileMenuCaption(m_config.ProfileNames[n]));
        }
    }
    StatusBar2->hide();
    // Abort and step stay disabled until a transfer or scan enables them.
    speedButton(13)->setEnabled(false);
    speedButton(14)->setEnabled(false);
    m_abortPending = false;

    // Any earlier command-line state is discarded before the arguments are parsed.
    m_commandLine = CommandLineState();

    m_versionSuffix = MakeVersionSuffix();
    m_osText = MakeOsText();
    // Kind 5 is the startup title; setTitle treats it the same way.
    m_titleKind = 5;
    setWindowTitle(StartupTitle(m_versionSuffix, m_osText));

    AppPaths::ensureSettingsFolder();
    QString error;
    // The collection file is reset on every start. A failure is reported, and start-up goes on.
    if (!ResetCollectionFile(AppPaths::collectionFile(), &error))
        m_dialogs->messageDialog(AppPaths::collectionFile() +
                                     QStringLiteral(" に書き込めません\n") + error,
                                 BoxIcon::Error, BoxButton::Ok);

    if (!arguments.isEmpty()) {
        // The host is a temporary; everything it changes lands in the form and m_commandLine.
        CommandLine host(*this);
        ProcessCommandLine(arguments, m_commandLine, host);
    }
    m_exitAfterTransfer = m_commandLine.ExitAfterTransfer;
    m_transferFileName = m_commandLine.TransferFileName;
    if (m_commandLine.ExitAfterTransfer &&
        (m_commandLine.PendingSend == 'Y' || m_commandLine.PendingReceive == 'Y'))
        m_exitCode = 1; // until the transfer completes
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow runs only on the first show; later show events, such as a restore, do not run it
    // again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    setAcceptDrops(true);
    RebuildRecentMenu();
    updateMenuFont();
    SetEditorStatus(3, QStringLiteral("挿入"));
    m_insertMode = true;
    RichEdit1->setOverwriteMode(false);
    // Emptying the undo buffer keeps start-up changes to the editor from being undone.
    RichEdit1->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    EditMenuClick();
    LoadProfile(m_config.SetNo);
    m_startupIdleDone = false;
    // Queued, so pending transfers and recovered-text prompts start only after the event loop has
    // finished showing the window.
    QMetaObject::invokeMethod(this, &TMainForm::StartPendingTransfer, Qt::QueuedConnection);
    RichEdit1->setTextLimit(150000000);
    RichEdit2->setTextLimit(150000000);
    // The menu marks mirror options op8, op11 and op18.
    action(QStringLiteral("icon_show"))->setChecked(m_config.options.op8);
    action(QStringLiteral("send_step"))->setChecked(m_config.options.op11);
    action(QStringLiteral("ono_op"))->setChecked(m_config.options.op18);

    // The completion word list.
    m_completion = WordCompletion();
    // The word list is read only when op19 is yes. A missing list turns op19 off, which also
    // disables F1 completion in eventFilter.
    const std::optional<QStringList> words = Options::isYes(m_config.options.op19)
                                                 ? ReadCompletionWords(AppPaths::definitionFile())
                                                 : std::nullopt;
    if (words)
        m_completion.setWords(*words);
    else
        m_config.options.op19 = QStringLiteral("N");
    RichEdit1SelectionChange();
}

void TMainForm::StartPendingTransfer()
{
    // Runs at most once, and not once a close has begun or ended.
    if (m_startupIdleDone || m_closeSequence.pending() || m_closeSequence.finished())
        return;
    // An unattended start (a transfer from the command line) asks nothing;
    // the recovered text waits for a start with somebody there.
    if (m_commandLine.PendingSend != 'Y' && m_commandLine.PendingReceive != 'Y') {
        offerRecoveredText();
        showRecoveredText();
    }
    // Checked again, because a close that began during the recovered-text calls also cancels the
    // pending transfer.
    if (m_closeSequence.pending() || m_closeSequence.finished())
        return;
    // A run that ends the program has nobody to answer its questions.
    m_unattendedTransfer = m_commandLine.ExitAfterTransfer && (m_commandLine.PendingSend == 'Y' ||
                                                               m_commandLine.PendingReceive == 'Y');
    // The transfer reads this flag from the runner's shared control.
    m_runner->control().Unattended = m_unattendedTransfer;
    if (m_commandLine.PendingSend == 'Y') {
        // Each flag is cleared before its transfer starts, so it cannot start the same transfer
        // twice.
        m_commandLine.PendingSend = 'N';
        speedButton(10)->click(); // a plain send: that button's Tag is 1
    }
    if (m_commandLine.PendingReceive == 'Y') {
        m_commandLine.PendingReceive = 'N';
        // As the receive command does once its file or folder is chosen.
        SetTransferStatus(6, QString());
        const bool osp = ProfileNumbers::isOsp(m_config.SetNo);
        // For an OSP profile the given name is the data folder, the save path is derived from it
        // and the title shows the temporary file. Otherwise the name is the file itself.
        if (osp) {
            m_config.DataFolder = m_transferFileName;
            SaveDialog1.fileName = ReceptionPartPath(m_transferFileName, true);
            setDocumentTitle(6, QStringLiteral("osp_data.tmp"));
        } else {
            SaveDialog1.title = QStringLiteral("受信ﾃﾞｰﾀ名");
            SaveDialog1.fileName = m_transferFileName;
            setTitle(6);
        }
        startReception(m_transferFileName, osp);
    }
    if (!transferRunning()) { // refused before it began: nobody's next transfer is unattended
        m_unattendedTransfer = false;
        m_runner->control().Unattended = false;
    }
    m_startupIdleDone = true;
}

// ---------------------------------------------------------------- window state

void TMainForm::setTitle(int kind)
{
    m_titleKind = kind;
    m_modifiedTitle.shown(kind);
    // Kind 5 gives the startup title; every other kind is built from the save dialog's file name,
    // option op22 and the version suffix.
    if (kind == 5)
        setWindowTitle(StartupTitle(m_versionSuffix, m_osText));
    else
        setWindowTitle(BuildWindowTitle(kind, SaveDialog1.fileName,
                                        Options::isYes(m_config.options.op22), m_versionSuffix));
}

void TMainForm::setDocumentTitle(int kind, const QString& name)
{
    // Same as setTitle but with the name given, so a transfer can title the window with a file the
    // save dialog does not hold.
    m_titleKind = kind;
    m_modifiedTitle.shown(kind);
    setWindowTitle(
        BuildWindowTitle(kind, name, Options::isYes(m_config.options.op22), m_versionSuffix));
}

void TMainForm::SetEditorStatus(int panel, const QString& text)
{
    // Panel 0 gets a size prefix. Panel 1 is set back to "1 , 1" and the text passed is not used
    // for it.
    if (panel == 0)
        StatusBar1->setPanelText(0, QStringLiteral("ｻｲｽﾞ : ") + text);
    else if (panel == 1)
        StatusBar1->setPanelText(1, QStringLiteral("1 , 1"));
    else
        StatusBar1->setPanelText(panel, text);
}

void TMainForm::SetTransferStatus(int panel, const QString& text)
{
    StatusBar2->setPanelText(panel, text);
}

void TMainForm::ShowProgramNumberBar()
{
    Label1->show();
    ComboBox1->show();
    BitBtn1->show();
    // Hides the transfer bar's controls and shows the program-number controls in Panel2 again.
    Label2->hide();
    LabeledEdit1->hide();
    LabeledEdit2->hide();
    for (const char* name : {"LabeledEdit1Label", "LabeledEdit2Label"})
        Panel2->findChild<QLabel*>(QString::fromLatin1(name))->hide();
}

void TMainForm::ShowTransferBar()
{
    Label1->hide();
    ComboBox1->hide();
    BitBtn1->hide();
    // Label2 is cleared so no label from an earlier transfer shows.
    Label2->clear();
    Label2->show();
    LabeledEdit1->show();
    LabeledEdit2->show();
    for (const char* name : {"LabeledEdit1Label", "LabeledEdit2Label"})
        Panel2->findChild<QLabel*>(QString::fromLatin1(name))->show();
}

void TMainForm::setControlsEnabled(bool enabled, bool includeTray, bool includeLogMenu)
{
    for (QToolButton* button : std::as_const(m_speedButtons)) {
        const QString name = button->objectName();
        // Abort (13) and step (14) are left alone here; the transfer and scan modes set them on
        // their own.
        if (name != QLatin1String("SpeedButton13") && name != QLatin1String("SpeedButton14"))
            button->setEnabled(enabled);
    }
    for (const char* menu : {"FileNew", "EditMenu", "FindMenu", "SetMenu", "OpMenu", "Menu_help"})
        m_menus.value(QString::fromLatin1(menu))->menuAction()->setEnabled(enabled);
    // The version item is set on its own as well as through the help menu.
    action(QStringLiteral("Menu_ver"))->setEnabled(enabled);
    if (includeLogMenu)
        m_menus.value(QStringLiteral("Menu_log"))->menuAction()->setEnabled(enabled);
    if (includeTray) {
        for (const char* item : {"Send", "Read", "SetMenu_s", "FileExit_s"})
            action(QString::fromLatin1(item))->setEnabled(enabled);
    }
}

void TMainForm::SetTransferMode(bool active)
{
    // While the log view is active, the log menu is left untouched, which keeps it usable during a
    // transfer.
    setControlsEnabled(!active, true, !m_logViewActive);
    if (!active) {
        speedButton(13)->setEnabled(false);
        RichEdit1->setReadOnly(false);
        // After a transfer the editor is writable again and scrolled back to the start. The
        // transfer status bar gives way to the editor's, and any pending abort is forgotten.
        RichEdit1->setCaretPosition(0);
        ScrollCaretLine(0, 0);
        StatusBar1->setPanelText(5, QString());
        RichEdit1->viewport()->update();
        StatusBar2->hide();
        StatusBar1->show();
        m_abortPending = false;
        return;
    }
    // With the log view active, only the controls are disabled; no abort button or transfer bar
    // appears.
    if (m_logViewActive)
        return;
    speedButton(13)->setEnabled(true);
    StatusBar2->show();
    StatusBar1->hide();
    // A DNC send shows an elapsed time in panel 0, while any other transfer gets a progress bar
    // there.
    if (m_activeProfile.send.DNC_Send == 1) {
        StatusBar2->setPanelText(0, QStringLiteral("経過時間 00:00:00"));
    } else {
        auto* progress = new QProgressBar(StatusBar2->panel(0));
        progress->setObjectName(QStringLiteral("TransferProgress"));
        progress->setTextVisible(false);
        // The bar is a child of panel 0, 99 of its 100 pixels wide, and inset 2 pixels from the
        // top.
        progress->setGeometry(1, 2, 99, StatusBar2->height() - 2);
        progress->show();
    }
}

void TMainForm::SetScanMode(bool active)
{
    // A scan leaves the tray items and, when it ends, the log menu enabled as well.
    setControlsEnabled(!active, false, true);
    if (active) {
        // Abort is offered during a scan only when the index scan allows it.
        speedButton(13)->setEnabled(m_indexScan.abortOffered());
        return;
    }
    EditMenuClick();
    m_abortPending = false;
    BitBtn1->setEnabled(true);
    speedButton(13)->setEnabled(false);
    StatusBar1->setPanelText(5, QString());
    StatusBar1->setPanelText(6, QString());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    // Anything but a key press or release, or an event for a non-widget, passes through unchanged.
    if ((!press && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    // Space is the step key of a step send, wherever the focus is. It is
    // taken here, before any widget sees it: a focused button ("中止" among
    // them) must not be pressed by it, and nothing is typed.
    if (key == Qt::Key_Space && speedButton(14)->isEnabled() &&
        (!QApplication::activeModalWidget())) {
        if (press && !keyEvent->isAutoRepeat())
            SpeedButton14Click();
        return true;
    }
    if (!press)
        return QMainWindow::eventFilter(watched, event);
    // An enabled abort button is the sign a transfer or an abortable scan is running.
    const bool abortEnabled = speedButton(13)->isEnabled();
    // F1 completes a word only in the main editor, only when completion is on and nothing is
    // running. The key still reaches the editor.
    if (key == Qt::Key_F1 && !abortEnabled && watched == RichEdit1 &&
        Options::isYes(m_config.options.op19))
        completeWord();
    // While abort is enabled, F3 and Escape request a stop with cause Key. Otherwise F3 is
    // consumed when findNextKey handles it.
    if (abortEnabled && (key == Qt::Key_F3 || key == Qt::Key_Escape))
        m_runner->requestStop(TransferControl::StopCause::Key);
    else if (key == Qt::Key_F3 && findNextKey(watched))
        return true;
    return QMainWindow::eventFilter(watched, event); // not taken from the widgets
}
