// Profiles, options and the log view.
#include "ui/main_form.h"

#include "app/option_form.h"
#include "editor/nc_editor.h"
#include "platform/dialog_service.h"
#include "platform/port_map.h"
#include "profiles/profile_numbers.h"
#include "profiles/setdata_form.h"
#include "profiles/settings_rules.h"
#include "serial/port_discovery.h"
#include "transfer/transfer_log.h"
#include "ui/status_panel_bar.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

// Makes profile `n` the current one in three places. It goes into the configuration, into both
// profile menus (the checked item and the title), and into `m_activeProfile`, which later sends
// and the settings dialog read.
void TMainForm::LoadProfile(int profileNumber)
{
    // Normalized once, so the stored `SetNo`, the menu item names and `Profiles::load` all use the
    // same number.
    const int n = ProfileNumbers::normalized(profileNumber);
    m_config.SetNo = n;
    QAction* item = action(ProfileNumbers::menuItemName(n));
    QAction* twin = action(ProfileNumbers::menuItemName(n) + QStringLiteral("_s"));
    const QString caption = QStringLiteral("通信設定切換(") + item->text() + QStringLiteral(")");
    m_menus.value(QStringLiteral("SetMenu"))->setTitle(caption);
    item->setChecked(true);
    twin->setChecked(true);
    // The "_s" twin copies the main item's text, so a rename made through the settings dialog
    // shows in the second menu at the next load.
    twin->setText(item->text());
    m_menus.value(QStringLiteral("SetMenuS_s"))->setTitle(caption);
    m_activeProfile = Profiles::load(n);
}

// Shared handler of the profile menu items: the number comes from the sending action's "Tag"
// property. A call that does not come from an action does nothing.
void TMainForm::Set1Click()
{
    auto* item = qobject_cast<QAction*>(sender());
    if (!item)
        return;
    LoadProfile(item->property("Tag").toInt());
}

void TMainForm::setting_opClick()
{
    m_windowGeometry = frameGeometry();
    // The options dialog is placed from the window's frame geometry, which is also recorded first.
    OptionForm->showFor(frameGeometry());
    // The size display and the title may depend on the options just changed.
    if (m_documentSize > 0)
        SetEditorStatus(0, FormatDocumentSize(m_documentSize));
    setTitle(m_titleKind);
}

// Opens the profile settings dialog, created on first use and reused afterwards.
void TMainForm::SpeedButton11Click()
{
    // The tray's item can come while the dialog shows: it stays as it is.
    if (SetdataForm && SetdataForm->isVisible()) {
        SetdataForm->raise();
        SetdataForm->activateWindow();
        return;
    }
    m_windowGeometry = frameGeometry();
    if (!SetdataForm)
        SetdataForm = new TSetdataForm(*m_dialogs, desktop(), this);
    // The dialog works on copies of the current profile and options, and reports back only through
    // the callbacks below.
    TSetdataForm::Context context;
    const int n = m_config.SetNo;
    context.profileNumber = n;
    context.profileName = m_config.ProfileNames[n];
    context.profile = m_activeProfile;
    context.op20 = m_config.options.op20;
    context.op21 = m_config.options.op21;
    context.ports = PortMap::load();
    // The options are captured by value, so port lists follow the options as they were when the
    // dialog opened.
    context.listPorts = [options = m_config.options](const PortMap& ports, const QString& receive,
                                                     const QString& send) {
        PortLists lists;
        PortDiscovery(ports, options).FillPortList(receive, send, &lists.receive, &lists.send);
        return lists;
    };
    // Captures `n`, so a rename applies to the profile the dialog was opened for.
    context.renameProfile = [this, n](const QString& name) {
        m_config.ProfileNames[n] = name;
        action(ProfileNumbers::menuItemName(n))->setText(ProfileMenuCaption(name));
    };
    // Reads `SetNo` when called, so the reload picks up the saved changes.
    context.reloadProfile = [this] { LoadProfile(m_config.SetNo); };
    SetdataForm->showFor(frameGeometry(), context);
}

// Removing the mark brings the window back from the tray, or restores it if it is minimized, so
// the window cannot be left hidden. The new state goes to `op8`.
void TMainForm::icon_showClick()
{
    // QAction has already inverted the mark; keep the window visible when the
    // mark is removed.
    const bool marked = action(QStringLiteral("icon_show"))->isChecked();
    if (!marked && m_hiddenInTray)
        restoreFromTray();
    else if (!marked)
        showNormal();
    m_config.options.op8 = marked;
}

void TMainForm::send_stepClick()
{
    // `op11` is later copied into each send job as `StepSendEnabled`.
    m_config.options.op11 = action(QStringLiteral("send_step"))->isChecked();
}

void TMainForm::Menu_sendClick()
{
    auto* item = qobject_cast<QAction*>(sender());
    if (!item)
        return;
    // Tags 1 to 3 pick the send, receive or DNC send log; any other tag closes the log view.
    const int tag = item->property("Tag").toInt();
    if (tag >= 1 && tag <= 3)
        showLog(tag);
    else
        closeLogView();
}

void TMainForm::showLog(int kind)
{
    speedButton(13)->setEnabled(false);
    m_editorStack->setCurrentWidget(RichEdit2);
    RichEdit2->setEditorFont(RichEdit1->editorFont());
    RichEdit2->setTextColors(RichEdit1->textColor(), RichEdit1->backgroundColor());
    RichEdit2->clearText();
    // Set before the log is read, so `runSendCommand` refuses to start while the log view shows.
    m_logViewActive = true;

    QString text;
    if (!ReadTransferLog(kind, &text)) {
        // Indexed by `kind - 1`, so `kind` must be 1, 2 or 3, as `Menu_sendClick` guarantees.
        static const char* const missing[] = {"送信ﾛｸﾞﾌｧｲﾙが見つかりません｡",
                                              "受信ﾛｸﾞﾌｧｲﾙが見つかりません｡",
                                              "DNC送信ﾛｸﾞﾌｧｲﾙが見つかりません｡"};
        m_dialogs->messageDialog(QString::fromUtf8(missing[kind - 1]), BoxIcon::Error,
                                 BoxButton::Yes);
        // On a missing file the editor view and controls go back as if the view had been closed.
        closeLogView();
        return;
    }
    RichEdit2->setPlainText(text);
    BitBtn1->setEnabled(false);
    ComboBox1->setEnabled(false);
    SetTransferMode(true);
}

// Also reached for any other tag, whether or not a log is showing.
void TMainForm::closeLogView()
{
    m_logViewActive = false;
    m_editorStack->setCurrentWidget(RichEdit1);
    BitBtn1->setEnabled(true);
    ComboBox1->setEnabled(true);
    SetTransferMode(false);
    RichEdit1->setFocus();
}
