#pragma once

#include "platform/port_map.h"
#include "profiles/port_choices.h"
#include "profiles/profile.h"

#include <QDialog>
#include <QHash>

#include <functional>

class DesktopServices;
class DialogService;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

// "通信設定": every setting of the active communication profile, its name,
// and which device stands behind each port name (page "ﾎﾟｰﾄ割当").
class TSetdataForm : public QDialog
{
    Q_OBJECT
public:
    // What the dialog works on and what it tells the main window.
    struct Context
    {
        int profileNumber = 1; // SetNo
        QString profileName;
        ActiveProfile profile;
        // Options op20 and op21: whether the F decimal point and the
        // sequence-number fields apply.
        QString op20 = QStringLiteral("N");
        QString op21 = QStringLiteral("N");
        PortMap ports;
        // The receive and send lists showing the stored ports, with the
        // devices `ports` maps them to: asked when the dialog shows and
        // again after a save, which may have moved a port to another device.
        std::function<PortLists(const PortMap& ports, const QString& receive, const QString& send)>
            listPorts;
        // The profile's new name: in memory and on its menu item.
        std::function<void(const QString&)> renameProfile;
        // After a save: LoadProfile(SetNo) (menu captions, values re-read).
        std::function<void()> reloadProfile;
    };

    TSetdataForm(DialogService& dialogs, DesktopServices& desktop, QWidget* parent = nullptr);

    // Centres the dialog on the main window as it stood and runs it modally.
    void showFor(const QRect& mainGeometry, const Context& context);

    QLineEdit* Edit1 = nullptr; // profile name
    QTabWidget* PageControl1 = nullptr;
    QPushButton* Button1 = nullptr; // 保存
    QPushButton* Button2 = nullptr; // 戻る
    QPushButton* Button3 = nullptr; // 送信テスト
    QToolButton* BitBtn1 = nullptr; // the folder chooser
    QLineEdit* Edit2 = nullptr;     // ｳｪｲﾄﾀｲﾑ
    QLineEdit* LabeledEdit[8] = {}; // 1 … 7 as the pages name them
    QComboBox* combo(int n) const { return m_combos.value(n); }
    QComboBox* portMapCombo(int port) const { return m_portMap.value(port); }

    void FormShow();
    void ComboBox1Click();
    void ComboBox11Click();
    void ComboBox1Change();
    // False when the save was refused (the field to fix has the focus).
    bool Button1Click();
    void Button2Click();
    void Button3Click();
    void BitBtn1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QWidget* buildReceivePage();
    QWidget* buildSendPage();
    QWidget* buildOptionsPage();
    QWidget* buildCommonPage();
    QWidget* buildPortMapPage();
    QComboBox* addList(QWidget* page, class QFormLayout* form, int n, const char* label,
                       const QStringList& items, const char* labelName);
    QLineEdit* addLabeledEdit(QWidget* page, class QVBoxLayout* layout, int n, const char* label);
    // The port lists, showing `receive` and `send` selected.
    void fillPortLists(const QString& receive, const QString& send);
    void showPortChoices(QComboBox* list, const PortChoices& choices);
    void applyEnabling();
    PortMap editedPorts() const;
    // Asked on close: false when the dialog must stay open.
    bool FormClose();

    DialogService& m_dialogs;
    DesktopServices& m_desktop;
    Context m_context;
    QRect m_mainGeometry;
    QHash<int, QComboBox*> m_combos;
    QHash<QWidget*, QLabel*> m_labels;
    QHash<int, QComboBox*> m_portMap;
    bool m_filling = false;
    bool m_closing = false;
};
