/*
 * The communication settings dialog. It builds five tabs of lists and fields, the lists from two
 * tables that tie each control to a profile member. FormShow fills every control from the Context:
 * the profile, its name, the port map and the callbacks. Button1Click reads the same controls back
 * into a copy of the profile, checks it with PrepareSave and the port-map check, then writes the
 * profile and, if it changed, the port map. m_filling keeps programmatic filling from counting as
 * an edit. Button1's enabled state is the unsaved-changes flag that FormClose asks about.
 * applyEnabling greys out settings by object name, following DisabledSettings.
 */
#include "profiles/setdata_form.h"

#include "platform/app_paths.h"
#include "platform/desktop_services.h"
#include "platform/dialog_service.h"
#include "platform/ini_file.h"
#include "platform/qt_dialog_service.h"
#include "platform/serial_device_probe.h"
#include "platform/window_placement.h"
#include "profiles/profile_numbers.h"
#include "profiles/settings_rules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Turns a UTF-8 literal into a QString.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QStringList items(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list.append(QString::fromUtf8(t));
    return list;
}

// The lists are keyed by their last entry, so the receive and send lists each share the five
// speeds and differ only in that last item.
const QStringList& speeds(const char* last)
{
    static QHash<QString, QStringList> lists;
    const QString key = QString::fromUtf8(last);
    if (!lists.contains(key))
        lists.insert(key, items({"2400", "4800", "9600", "14400", "19200", last}));
    return lists[key];
}

// The lists of the two line pages: control number, label object and text,
// the items, and the key of the profile it shows.
struct ReceiveList
{
    // n names the control ("ComboBox" plus n) and is its key in m_combos; field is the member the
    // list's index is read from and written to.
    int n;
    const char* labelName;
    const char* label;
    QStringList items;
    int ReceiveSettings::*field;
};

struct SendList
{
    int n;
    const char* labelName;
    const char* label;
    QStringList items;
    int SendSettings::*field;
};

// The table order is the order of the rows on the page. Label names are given outright because
// they do not always follow n; for example, list 20 uses Label21. Port list 4 holds strings rather
// than an index, so it is added outside the table.
const QList<ReceiveList>& receiveLists()
{
    static const QList<ReceiveList> lists = {
        {1, "Label1", "通信速度", speeds("ﾃｰﾌﾟﾘｰﾀﾞより受信"), &ReceiveSettings::Speed},
        {2, "Label2", "受信コード", items({"EIAまたはISOｺｰﾄﾞ（自動判別）", "ASCII", "EIA", "ISO"}),
         &ReceiveSettings::Code},
        {3, "Label3", "ｽﾄｯﾌﾟﾋﾞｯﾄ", items({"1", "2"}), &ReceiveSettings::STbit},
        {5, "Label5", "O番号",
         items({"受信ﾃﾞｰﾀそのまま", "：はＯに変換（注釈内は除く）", "Ｏは：に変換"}),
         &ReceiveSettings::Change},
        {6, "Label6", "ｽﾍﾟｰｽ処理", items({"ﾜｰﾄﾞ毎にｽﾍﾟｰｽ挿入", "ｽﾍﾟｰｽ削除", "受信ﾃﾞｰﾀそのまま"}),
         &ReceiveSettings::Word},
        {7, "Label7", "受信開始信号", items({"NC機の信号で開始", "NC機の信号使用しない"}),
         &ReceiveSettings::Signal},
        {8, "Label8", "ﾃｰﾌﾟﾘｰﾀﾞ利用",
         items({"受信開始時、ﾃｰﾌﾟﾊﾟﾝﾁに開始信号を送信", "開始信号を送信しない"}),
         &ReceiveSettings::RSignal},
        {9, "Label9", "受信ﾊﾞｯﾌｧ", items({"128", "256", "512", "1024", "2048", "3072", "4096"}),
         &ReceiveSettings::Buff},
        {10, "Label10", "改行ｺｰﾄﾞ", items({"LF", "LF+CR", "CR"}), &ReceiveSettings::EndCode},
        {20, "Label21", "ﾌﾛｰｺﾝﾄﾛｰﾙ", items({"標準", "RTS/CTS"}), &ReceiveSettings::Control},
        {22, "Label23", "％付加",
         items(
             {"先頭のみ％を付加", "最後尾のみ％を付加", "前後に％を付加", "前後とも％を付けない"}),
         &ReceiveSettings::SE_Char},
    };
    return lists;
}

// As on the receive page, port list 14 and the wait-time field are added by buildSendPage at their
// places, not taken from this table.
const QList<SendList>& sendLists()
{
    static const QList<SendList> lists = {
        {11, "Label11", "通信速度", speeds("ﾃｰﾌﾟﾊﾟﾝﾁに送信"), &SendSettings::Speed},
        {12, "Label12", "送信ｺｰﾄﾞ", items({"ISO", "EIA", "ASCII"}), &SendSettings::Code},
        {13, "Label13", "ｽﾄｯﾌﾟﾋﾞｯﾄ", items({"1", "2"}), &SendSettings::STbit},
        {15, "Label15", "送信開始信号", items({"NC機の信号で開始", "NC機の信号使用しない"}),
         &SendSettings::Signal},
        {16, "Label16", "ﾃﾞｰﾀの始め",
         items({"無し", "%", "%%", "% *", "前処理1のみ", "前処理2のみ", "前処理1+%", "前処理2+%"}),
         &SendSettings::StartChar},
        {17, "Label17", "ﾃﾞｰﾀの終わり",
         items({"改行コード+%", "改行コード+無し", "改行コード+%%", "%のみ", "%%のみ"}),
         &SendSettings::EndChar},
        {18, "Label18", "ﾌｨｰﾄﾞ長さ", items({"無し", "50mm", "100mm", "150mm"}),
         &SendSettings::Feed},
        {19, "Label19", "送信ﾊﾞｯﾌｧ",
         items({"2",  "3",  "4",  "5",   "6",   "7",   "8",   "9",   "10",  "20",
                "30", "40", "50", "100", "150", "200", "250", "300", "400", "500"}),
         &SendSettings::Buff},
        {21, "Label22", "ﾌﾛｰｺﾝﾄﾛｰﾙ", items({"標準", "RTS/CTS"}), &SendSettings::Control},
        {23, "Label24", "ﾁｪｯｸ ｶｳﾝﾀ",
         items({"10",  "15",  "20",  "25",  "30",  "35",  "40",  "45",  "50",  "60",
                "70",  "80",  "90",  "100", "120", "140", "160", "180", "200", "250",
                "300", "350", "400", "450", "500", "600", "700", "800", "900", "1000"}),
         &SendSettings::ChkCount},
        {24, "Label25", "改行コード", items({"LF", "CR+LF", "CR+LF+LF", "CR"}),
         &SendSettings::CRLF_Type},
        {25, "Label26", "DNC運転",
         items({"通常運転(ｻﾌﾞﾌﾟﾛｸﾞﾗﾑ呼出無しDNC運転可)", "DNC運転(ｻﾌﾞﾌﾟﾛｸﾞﾗﾑ呼出有り)"}),
         &SendSettings::DNC_Send},
    };
    return lists;
}

// A list shows its stored index; a value outside the list shows nothing and
// is kept by a save.
int indexOr(const QComboBox* list, int stored)
{
    // An index of -1 only comes from showIndex refusing a stored value, so that value goes back
    // unchanged. For example, a stored 9 in a two-item list shows nothing and saves 9.
    return list->currentIndex() >= 0 ? list->currentIndex() : stored;
}

void showIndex(QComboBox* list, int index)
{
    // A stored index outside the list shows an empty selection rather than a wrong item.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

QString portValue(const QComboBox* list, const QString& stored)
{
    // With nothing selected, currentData is invalid, so the stored port is kept.
    const QVariant value = list->currentData();
    return value.isValid() ? value.toString() : stored;
}

} // namespace

// The dialog and desktop services are held by reference, so they have to outlive the dialog.
TSetdataForm::TSetdataForm(DialogService& dialogs, DesktopServices& desktop, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_desktop(desktop)
{
    setObjectName(QStringLiteral("SetdataForm"));
    setWindowTitle(S("通信設定"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setModal(true);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(kMaxProfileNameLength);
    Edit1->setAccessibleName(S("通信設定名"));
    // textEdited fires only for typing, not for setText, so filling the name does not enable "保存"
    // but typing a change does.
    connect(Edit1, &QLineEdit::textEdited, this, &TSetdataForm::ComboBox1Change);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The tab order matters: refuse() in Button1Click addresses tabs by index, with 1 for send, 2
    // for options, 3 for common and 4 for the port map.
    PageControl1->addTab(buildReceivePage(), S("受信設定"));
    PageControl1->addTab(buildSendPage(), S("送信設定"));
    PageControl1->addTab(buildOptionsPage(), S("送信ｵﾌﾟｼｮﾝ"));
    PageControl1->addTab(buildCommonPage(), S("全般共通"));
    PageControl1->addTab(buildPortMapPage(), S("ﾎﾟｰﾄ割当"));
    // The pages by keyboard from any field, the name field included.
    const auto turnPage = [this](int step) {
        const int count = PageControl1->count();
        // Adding count before the modulo keeps the index from going negative: going back from tab
        // 0 gives (0 - 1 + 5) % 5 = 4.
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + count) % count);
    };
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this,
                [turnPage] { turnPage(1); });
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this,
                [turnPage] { turnPage(-1); });

    Button1 = new QPushButton(S("保存"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(S("戻る"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // With autoDefault off, Enter in a field does not press "保存" or "戻る".
    for (QPushButton* b : {Button1, Button2})
        b->setAutoDefault(false);
    // The lambda drops Button1Click's bool, which only FormClose uses.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &TSetdataForm::Button2Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Edit1);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    resize(520, 560);
}

// Each list is registered twice: by n for combo(), and list-to-caption for applyEnabling, which
// enables or colours both by the list's object name.
QComboBox* TSetdataForm::addList(QWidget* page, QFormLayout* form, int n, const char* label,
                                 const QStringList& texts, const char* labelName)
{
    auto* caption = new QLabel(QString::fromUtf8(label), page);
    caption->setObjectName(QString::fromLatin1(labelName));
    auto* list = new QComboBox(page);
    list->setObjectName(QStringLiteral("ComboBox%1").arg(n));
    // Every list stores an index: a typed text could only store a wrong one.
    list->setEditable(false);
    list->addItems(texts);
    list->setAccessibleName(caption->text());
    caption->setBuddy(list);
    form->addRow(caption, list);
    m_combos.insert(n, list);
    m_labels.insert(list, caption);
    // currentIndexChanged also fires when the code sets an index, which is why FormShow and
    // fillPortLists hold m_filling while they fill.
    connect(list, &QComboBox::currentIndexChanged, this, &TSetdataForm::ComboBox1Change);
    return list;
}

QWidget* TSetdataForm::buildReceivePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* form = new QFormLayout(page);
    for (const ReceiveList& l : receiveLists()) {
        addList(page, form, l.n, l.label, l.items, l.labelName);
        if (l.n == 3) // the port comes after the stop bits
            addList(page, form, 4, "通信ﾎﾟｰﾄ", {}, "Label4");
    }
    // activated fires only for a user's pick, and a new receive speed can change which settings
    // apply.
    connect(combo(1), &QComboBox::activated, this, &TSetdataForm::ComboBox1Click);
    return page;
}

QWidget* TSetdataForm::buildSendPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto* form = new QFormLayout(page);
    for (const SendList& l : sendLists()) {
        addList(page, form, l.n, l.label, l.items, l.labelName);
        if (l.n == 13)
            addList(page, form, 14, "通信ﾎﾟｰﾄ", {}, "Label14");
        if (l.n == 19) { // the wait time after the send buffer
            auto* caption = new QLabel(S("ｳｪｲﾄﾀｲﾑ"), page);
            caption->setObjectName(QStringLiteral("Label20"));
            Edit2 = new QLineEdit(page);
            Edit2->setObjectName(QStringLiteral("Edit2"));
            Edit2->setAccessibleName(caption->text());
            // Digits only, also when pasted; at most 99999 ms.
            Edit2->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]{0,5}")), Edit2));
            // The filter also sees each key and applies FilterSettingsKey's wait-time rule.
            Edit2->installEventFilter(this);
            caption->setBuddy(Edit2);
            form->addRow(caption, Edit2);
            // Edit fields are in m_labels as well, so applyEnabling treats them like the lists.
            m_labels.insert(Edit2, caption);
            connect(Edit2, &QLineEdit::textEdited, this, &TSetdataForm::ComboBox1Change);
        }
    }
    connect(combo(11), &QComboBox::activated, this, &TSetdataForm::ComboBox11Click);
    return page;
}

QLineEdit* TSetdataForm::addLabeledEdit(QWidget* page, QVBoxLayout* layout, int n,
                                        const char* label)
{
    auto* caption = new QLabel(QString::fromUtf8(label), page);
    caption->setObjectName(QStringLiteral("LabeledEdit%1Label").arg(n));
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("LabeledEdit%1").arg(n));
    edit->setAccessibleName(caption->text());
    caption->setBuddy(edit);
    layout->addWidget(caption);
    layout->addWidget(edit);
    m_labels.insert(edit, caption);
    // LabeledEdit is indexed by n, which runs from 1 to 7 on these pages.
    LabeledEdit[n] = edit;
    connect(edit, &QLineEdit::textEdited, this, &TSetdataForm::ComboBox1Change);
    return edit;
}

QWidget* TSetdataForm::buildOptionsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto* layout = new QVBoxLayout(page);
    // Field 1 has no validator; the event filter alone judges its keys, under the default Upper
    // rule.
    addLabeledEdit(page, layout, 1, "送信しない文字列")->installEventFilter(this);
    // Fields 2 to 4 are the Y/N fields; their captions are labels[n - 2].
    for (int n = 2; n <= 4; ++n) {
        static const char* const labels[] = {"送り速度Ｆの小数点は送信しない(Y/N)",
                                             "ｼｰｹﾝｽ番号は送信しない(Y/N)",
                                             "送信完了(中止)をﾒｰﾙで知らせる(Y/N)"};
        QLineEdit* yesNo = addLabeledEdit(page, layout, n, labels[n - 2]);
        yesNo->setMaxLength(1);
        // Y or N only, also when pasted.
        yesNo->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[YNyn]?")), yesNo));
        yesNo->installEventFilter(this);
    }
    // Fields 5 and 6 have no validator and no filter and take any text.
    addLabeledEdit(page, layout, 5, "送り先ﾒｰﾙｱﾄﾞﾚｽ（複数不可)");
    addLabeledEdit(page, layout, 6, "件名");
    Button3 = new QPushButton(S("送信テスト"), page);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setAutoDefault(false);
    connect(Button3, &QPushButton::clicked, this, &TSetdataForm::Button3Click);
    layout->addWidget(Button3, 0, Qt::AlignRight);
    layout->addStretch(1);
    return page;
}

QWidget* TSetdataForm::buildCommonPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    auto* layout = new QVBoxLayout(page);
    // The folder field's keys are judged under the Folder rule, which may also show the refusal
    // box.
    QLineEdit* folder = addLabeledEdit(page, layout, 7, "フォルダ");
    folder->installEventFilter(this);
    BitBtn1 = new QToolButton(page);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setText(S("参照"));
    BitBtn1->setAccessibleName(S("参照"));
    BitBtn1->setToolTip(S("フォルダを選択します"));
    connect(BitBtn1, &QToolButton::clicked, this, &TSetdataForm::BitBtn1Click);
    // addLabeledEdit put the field straight into the column; it is moved into a row so the browse
    // button sits beside it, while the caption stays above.
    layout->removeWidget(folder);
    auto* row = new QHBoxLayout;
    row->addWidget(folder, 1);
    row->addWidget(BitBtn1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget* TSetdataForm::buildPortMapPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet5"));
    auto* outer = new QVBoxLayout(page);
    auto* note =
        new QLabel(S("通信ﾎﾟｰﾄ名(COM1～COM30)ごとに使う装置を選ぶか、パスを入力して下さい。"
                     "ｼﾘｱﾙ装置ｻｰﾊﾞは tcp://ﾎｽﾄ:ﾎﾟｰﾄ または rfc2217://ﾎｽﾄ:ﾎﾟｰﾄ。"),
                   page);
    note->setWordWrap(true);
    outer->addWidget(note);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    // One editable list per port number, with its key n in m_portMap; FormShow fills the devices.
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        auto* caption = new QLabel(PortMap::portName(n), inner);
        auto* device = new QComboBox(inner);
        device->setObjectName(QStringLiteral("PortDevice%1").arg(n));
        device->setEditable(true); // a path may be typed
        // NoInsert keeps a typed path out of the items, so editedPorts can tell a typed path from
        // a listed device.
        device->setInsertPolicy(QComboBox::NoInsert);
        device->setAccessibleName(PortMap::portName(n));
        device->setMinimumContentsLength(28);
        caption->setBuddy(device);
        grid->addWidget(caption, n - 1, 0);
        grid->addWidget(device, n - 1, 1);
        m_portMap.insert(n, device);
        // editTextChanged also fires when an item is picked or when FormShow sets text; m_filling
        // covers the filling.
        connect(device, &QComboBox::editTextChanged, this, &TSetdataForm::ComboBox1Change);
    }
    grid->setColumnStretch(1, 1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    return page;
}

// The geometry and context are stored before FormShow reads them; exec() runs the dialog modally
// until it closes.
void TSetdataForm::showFor(const QRect& mainGeometry, const Context& context)
{
    m_mainGeometry = mainGeometry;
    m_context = context;
    FormShow();
    exec();
}

void TSetdataForm::FormShow()
{
    // Clearing the flag makes a dialog shown again ask again about unsaved changes.
    m_closing = false;
    // The dialog is placed from the main window's geometry and its own frame size each time it is
    // shown.
    move(CentredOn(m_mainGeometry, frameGeometry().size()));
    m_filling = true;
    const ReceiveSettings& r = m_context.profile.receive;
    const SendSettings& s = m_context.profile.send;
    // The same tables drive Button1Click, so every list shown here is read back there.
    for (const ReceiveList& l : receiveLists())
        showIndex(combo(l.n), r.*l.field);
    for (const SendList& l : sendLists())
        showIndex(combo(l.n), s.*l.field);
    Edit2->setText(QString::number(s.InvTime));
    LabeledEdit[1]->setText(s.SendMsg);
    // An empty F_non or N_non shows as "N"; a save after any edit then stores "N".
    LabeledEdit[2]->setText(s.F_non.isEmpty() ? QStringLiteral("N") : s.F_non);
    LabeledEdit[3]->setText(s.N_non.isEmpty() ? QStringLiteral("N") : s.N_non);
    LabeledEdit[4]->setText(s.Mail_Flg);
    LabeledEdit[5]->setText(s.Mail_Address);
    LabeledEdit[6]->setText(s.Mail_Subject);
    LabeledEdit[7]->setText(m_context.profile.general.DirPath_Sub);
    Edit1->setText(m_context.profileName);

    // The port map: what the machine has, then what each port is set to.
    const QList<SerialDeviceChoice> devices = ListSerialDevices();
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        QComboBox* list = m_portMap.value(n);
        // The lists are rebuilt on every show, so devices attached since the last show appear.
        list->clear();
        for (const SerialDeviceChoice& d : devices)
            list->addItem(d.label, d.path);
        const QString mapped = m_context.ports.devicePath(n);
        // The mapped path is matched against the items' data, the device paths. A path not found
        // is shown as typed text.
        const int found = list->findData(mapped);
        if (found >= 0)
            list->setCurrentIndex(found);
        else
            list->setEditText(mapped);
    }
    // The port lists are built from the ports the profile has stored.
    fillPortLists(m_context.profile.receive.Port, m_context.profile.send.Port);
    m_filling = false;
    // Enabling runs after filling, so it reads the speed indexes that are now shown.
    applyEnabling();
    // Nothing has been edited yet; only user changes enable the button again.
    Button1->setEnabled(false);
    PageControl1->setCurrentIndex(0);
}

void TSetdataForm::showPortChoices(QComboBox* list, const PortChoices& choices)
{
    list->clear();
    for (const PortChoice& c : choices.entries) {
        // Each item shows the label and carries the value as its data; a stored port that cannot
        // be used right now is drawn in red.
        list->addItem(c.label, c.value);
        if (!c.usable)
            list->setItemData(list->count() - 1, QColor(Qt::red), Qt::ForegroundRole);
    }
    // A selectedIndex of -1 leaves nothing selected, so portValue keeps the stored port.
    list->setCurrentIndex(choices.selectedIndex);
}

void TSetdataForm::fillPortLists(const QString& receive, const QString& send)
{
    // std::exchange saves the earlier flag and restores it afterwards. Inside FormShow the flag
    // stays true; after a save it goes back to false.
    const bool filling = std::exchange(m_filling, true);
    // Without a listPorts callback, both port lists end up empty.
    const PortLists lists =
        m_context.listPorts ? m_context.listPorts(m_context.ports, receive, send) : PortLists();
    showPortChoices(combo(4), lists.receive);
    showPortChoices(combo(14), lists.send);
    m_filling = filling;
}

void TSetdataForm::applyEnabling()
{
    // The result is a set of object names to disable, decided from the two speed indexes, the
    // profile number, op20 and op21.
    const QSet<QString> off =
        DisabledSettings(combo(1)->currentIndex(), combo(11)->currentIndex(),
                         m_context.profileNumber, m_context.op20, m_context.op21);
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
        // Every control is looked up by its object name, such as "ComboBox4", "Edit2" or
        // "LabeledEdit5".
        const bool enabled = !off.contains(it.key()->objectName());
        it.key()->setEnabled(enabled);
        // A setting that does not apply shows its label in red.
        QPalette palette = it.value()->palette();
        // An enabled label gets the application's text colour back, so a label that was red
        // recovers.
        palette.setColor(QPalette::WindowText,
                         enabled ? QApplication::palette().color(QPalette::WindowText)
                                 : QColor(255, 0, 0));
        it.value()->setPalette(palette);
    }
    // Edit1 has no caption in m_labels, so it is handled by name on its own.
    Edit1->setEnabled(!off.contains(QStringLiteral("Edit1")));
}

// A user's pick of the receive speed re-runs enabling; ComboBox11Click does the same for the send
// speed.
void TSetdataForm::ComboBox1Click()
{
    applyEnabling();
}

void TSetdataForm::ComboBox11Click()
{
    applyEnabling();
}

void TSetdataForm::ComboBox1Change()
{
    // Any user edit enables "保存"; while m_filling is set, the call does nothing.
    if (!m_filling)
        Button1->setEnabled(true);
}

PortMap TSetdataForm::editedPorts() const
{
    // Starting from the context's map keeps anything of the map that no control shows.
    PortMap ports = m_context.ports;
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        const QComboBox* list = m_portMap.value(n);
        // A device picked from the list is its path; anything else was typed.
        const int picked = list->findText(list->currentText());
        ports.setDevicePath(n,
                            picked >= 0 ? list->itemData(picked).toString() : list->currentText());
    }
    return ports;
}

bool TSetdataForm::Button1Click()
{
    SettingsEntry entry;
    // Starting from the stored profile keeps the keys the dialog does not show, as well as stored
    // indexes that no list could show.
    entry.profile = m_context.profile;
    ReceiveSettings& r = entry.profile.receive;
    SendSettings& s = entry.profile.send;
    for (const ReceiveList& l : receiveLists())
        r.*l.field = indexOr(combo(l.n), r.*l.field);
    for (const SendList& l : sendLists())
        s.*l.field = indexOr(combo(l.n), s.*l.field);
    r.Port = portValue(combo(4), r.Port);
    s.Port = portValue(combo(14), s.Port);
    // The wait time is passed as typed text; PrepareSave can refuse it with WaitTime.
    entry.waitTime = Edit2->text();
    s.SendMsg = LabeledEdit[1]->text();
    s.F_non = LabeledEdit[2]->text();
    s.N_non = LabeledEdit[3]->text();
    s.Mail_Flg = LabeledEdit[4]->text();
    s.Mail_Address = LabeledEdit[5]->text();
    s.Mail_Subject = LabeledEdit[6]->text();
    entry.profile.general.DirPath_Sub = LabeledEdit[7]->text();

    // PrepareSave fills saved, and saved is what gets written.
    ActiveProfile saved;
    // refuse() switches to the tab, warns when there is a message, focuses the field and returns
    // false, so a close waiting on this save keeps the dialog open.
    auto refuse = [this](int page, QWidget* field, const QString& message) {
        PageControl1->setCurrentIndex(page);
        if (!message.isEmpty())
            m_dialogs.messageDialog(message, BoxIcon::Warning, BoxButton::Ok);
        field->setFocus();
        return false;
    };
    switch (PrepareSave(entry, &saved)) {
    case SaveRefusal::WaitTime:
        // An empty field only gets the focus; anything else is explained.
        return refuse(1, Edit2,
                      Edit2->text().isEmpty()
                          ? QString()
                          : S("ｳｪｲﾄﾀｲﾑは0～%1の数字で入力して下さい｡").arg(kMaxWaitTime));
    case SaveRefusal::YesNo: {
        // The focus goes to the first Y/N field whose non-blank text YesNoFrom cannot read, and to
        // field 2 when none is found.
        QLineEdit* field = LabeledEdit[2];
        for (QLineEdit* yesNo : {LabeledEdit[2], LabeledEdit[3], LabeledEdit[4]})
            if (!yesNo->text().trimmed().isEmpty() && YesNoFrom(yesNo->text()).isEmpty()) {
                field = yesNo;
                break;
            }
        return refuse(2, field, S("Y または N を入力して下さい｡"));
    }
    case SaveRefusal::Folder:
        return refuse(3, LabeledEdit[7], FolderRefusedMessage());
    case SaveRefusal::None:
        break;
    }
    // An entry of the port map that no transfer could use is refused before
    // anything is written, in the words of the check that found it.
    const PortMap ports = editedPorts();
    // problem->number is a port number, which finds that port's list on tab 4.
    if (const std::optional<PortMapProblem> problem = FindUnusablePortEntry(ports))
        return refuse(4, m_portMap.value(problem->number),
                      S("通信ﾎﾟｰﾄに使えない装置です｡\n") + problem->reason);

    QString error;
    // The profile is written first; if that fails, nothing else changes and "保存" stays enabled.
    if (!Profiles::save(m_context.profileNumber, saved, &error)) {
        m_dialogs.messageDialog(ProfileNumbers::fileName(m_context.profileNumber) +
                                    S(" に書き込めません\n") + error,
                                BoxIcon::Error, BoxButton::Ok);
        return false;
    }
    m_context.profile = saved;
    // The name is taken only when its field is enabled and a rename callback exists.
    if (Edit1->isEnabled() && m_context.renameProfile) {
        m_context.profileName = Edit1->text();
        m_context.renameProfile(m_context.profileName);
    }
    // The window works with what the file now holds, even if the port map
    // below cannot be written.
    if (m_context.reloadProfile)
        m_context.reloadProfile();
    // The port map is written only when it differs. If writing it fails, the profile is already
    // saved but the context keeps the old map, and false keeps the dialog open.
    if (!(ports == m_context.ports)) {
        if (!ports.save(&error)) {
            m_dialogs.messageDialog(AppPaths::iniFile() + S(" に書き込めません\n") + error,
                                    BoxIcon::Error, BoxButton::Ok);
            return false;
        }
        m_context.ports = ports;
    }
    // The lists show the ports as they stand now, behind their new devices.
    fillPortLists(saved.receive.Port, saved.send.Port);
    Button1->setEnabled(false);
    return true;
}

void TSetdataForm::Button2Click()
{
    // close() goes through closeEvent and so through FormClose's question.
    close();
}

void TSetdataForm::Button3Click()
{
    const QString address = LabeledEdit[5]->text();
    // An address has to contain '@'; without one, an information box is shown and nothing is sent.
    if (address.isEmpty() || !address.contains(QLatin1Char('@'))) {
        m_dialogs.systemBox(S("メールアドレス確認"), S("テスト送信"), BoxIcon::Information,
                            BoxButton::Ok);
        return;
    }
    // The body is the current date and time in the system's short format, then a line of text.
    const QString body =
        QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
        S("\nテスト送信");
    // The callback can run after the dialog is gone; the QPointer is then null and nothing is
    // shown. An empty error means the mail went out.
    QPointer<TSetdataForm> self(this);
    m_desktop.sendTestMail(address, LabeledEdit[6]->text(), body, [self](const QString& error) {
        if (!self || error.isEmpty())
            return;
        self->m_dialogs.systemBox(S("テストメールを送信できませんでした｡\n") + error,
                                  S("テスト送信"), BoxIcon::Error, BoxButton::Ok);
    });
}

void TSetdataForm::BitBtn1Click()
{
    // The title shows the stored folder; the browser opens at the typed folder, or at the stored
    // one when the field is empty.
    const QString stored = m_context.profile.general.DirPath_Sub;
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Folder;
    request.title = S("現ﾃﾞｨﾚｸﾄﾘ ") + stored;
    request.folder = LabeledEdit[7]->text().isEmpty() ? stored : LabeledEdit[7]->text();
    const FileDialogAnswer answer = m_dialogs.fileDialog(request);
    // Cancelled: whatever was typed stays.
    if (!answer.accepted || answer.path.isEmpty())
        return;
    LabeledEdit[7]->setText(answer.path);
    // A picked folder counts as an edit, since setText does not.
    ComboBox1Change();
}

bool TSetdataForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only single-character keys without Ctrl or Alt are judged here, so navigation keys and
    // shortcuts such as Ctrl+Tab pass.
    if (!edit || key->text().size() != 1 ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return QDialog::eventFilter(watched, event);
    // Upper applies to the filtered edits not named below, which is field 1.
    SettingsField field = SettingsField::Upper;
    if (edit == Edit2)
        field = SettingsField::WaitTime;
    else if (edit == LabeledEdit[7])
        field = SettingsField::Folder;
    else if (edit == LabeledEdit[2] || edit == LabeledEdit[3] || edit == LabeledEdit[4])
        field = SettingsField::YesNo;
    const QChar typed =
        key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? QChar(13) : key->text().at(0);
    const KeyDecision d = FilterSettingsKey(field, typed, edit->text().isEmpty());
    if (!d.accepted) {
        if (d.folderError)
            m_dialogs.systemBox(FolderRefusedMessage(), S("確認"), BoxIcon::Error, BoxButton::Ok);
        return true; // swallowed
    }
    // When the rule turns the key into a different character, that character is inserted by hand
    // and the key is swallowed. The edit is marked by hand because insert() does not emit
    // textEdited.
    if (d.shown != typed && typed != QChar(13)) {
        edit->insert(QString(d.shown));
        ComboBox1Change();
        return true;
    }
    // An accepted key that the rule leaves as it is goes on to the line edit and its validator.
    return QDialog::eventFilter(watched, event);
}

bool TSetdataForm::FormClose()
{
    // The program closing dismisses the dialog: nobody may be there to
    // answer, and nothing unconfirmed is written.
    if (Button1->isEnabled() && !DismissingOpenDialogs()) {
        const int answer = m_dialogs.systemBox(
            S("通信設定が変更されています。\n保存せずに終了しますか？"), S("通信設定"),
            BoxIcon::Information, BoxButton::Yes | BoxButton::No);
        // Only "No" saves (a dismissed question does not); a save that is
        // refused keeps the dialog open with the field to fix.
        if (answer == BoxButton::No && !Button1Click())
            return false;
    }
    // The position is kept for the record; the dialog always centres itself.
    // The split-save folder of the same section is left alone.
    IniFile sub(AppPaths::subIniFile());
    sub.writeInteger(QStringLiteral("Sub"), QStringLiteral("Left"), x());
    sub.writeInteger(QStringLiteral("Sub"), QStringLiteral("Top "), y());
    sub.saveQuietly();
    // Returning true lets the close or reject go ahead.
    return true;
}

void TSetdataForm::closeEvent(QCloseEvent* event)
{
    // Once a close is confirmed, the reject that follows it passes without calling FormClose
    // again.
    if (!m_closing && !FormClose()) {
        event->ignore();
        return;
    }
    m_closing = true; // asked once: the reject that follows does not ask again
    QDialog::closeEvent(event);
}

void TSetdataForm::reject()
{
    // Escape and the close box ask as "戻る" does.
    if (!m_closing && !FormClose())
        return;
    // The flag is set before QDialog::reject closes the dialog, so the close that follows does not
    // ask again.
    m_closing = true;
    QDialog::reject();
}
