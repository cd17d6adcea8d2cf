#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
struct PrintSettings;

// "印刷設定": what a listing carries (header, line numbers, page numbers) and
// its margins in millimetres; "プリンタ設定" opens the printer set-up.
class TPrintCtrlDlg : public QDialog
{
    Q_OBJECT
public:
    // "保存" stores into `settings`; `printerSetup` runs the printer set-up.
    TPrintCtrlDlg(PrintSettings& settings, std::function<void()> printerSetup,
                  QWidget* parent = nullptr);

    // Centres over `mainWindow`, fills the fields from the settings and runs.
    int showFor(const QRect& mainWindow);

    void CkBoxFilePathClick();
    void CkBoxFileNameClick();
    void CkBoxPageNumClick();
    void Button1Click();
    void Button3Click();

    QCheckBox* CkBoxFilePath = nullptr;
    QCheckBox* CkBoxFileName = nullptr;
    QCheckBox* CkBoxLineNo = nullptr;
    QCheckBox* CkBoxPageNum = nullptr;
    QLineEdit* Edit1 = nullptr;     // left
    QLineEdit* Edit2 = nullptr;     // top
    QLineEdit* Edit3 = nullptr;     // bottom
    QLineEdit* Edit4 = nullptr;     // right
    QPushButton* Button1 = nullptr; // 保存
    QPushButton* Button2 = nullptr; // 戻る
    QPushButton* Button3 = nullptr; // プリンタ設定

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void FormShow();

    PrintSettings& m_settings;
    std::function<void()> m_printerSetup;
};
