/*
 * Runs a modal dialog that edits the Options fields listed by optionRows(), one table row each,
 * with a read-only label and a value cell whose editor ValueDelegate chooses. FormShow copies each
 * field into its cell through a member pointer while m_filling is set, so those writes do not
 * count as edits. Any later cell change enables Button1, and Button1Click copies every cell back
 * to its field. The back button, Escape and the window's close all lead to FormClose. It runs once
 * per showing, commits an open editor, may ask about unapplied edits, and writes the dialog's
 * position to the sub ini file.
 */
#include "app/option_form.h"

#include "app/options.h"
#include "platform/app_paths.h"
#include "platform/dialog_service.h"
#include "platform/ini_file.h"
#include "platform/qt_dialog_service.h"
#include "platform/window_placement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Rows with a pick list take only "Y" or "N"; rows 3 and 4 take any text.
class ValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        // Free-text rows get the default line editor; every other row gets a non-editable combo
        // limited to "Y" and "N", so it cannot produce any other value.
        if (optionRows()[index.row()].freeText)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("PickList"));
        combo->addItems({QStringLiteral("Y"), QStringLiteral("N")});
        combo->setEditable(false);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Only the pick-list rows yield a QComboBox here; free-text editors fall through to the
        // default handling.
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        // Writing the combo's text into the model fires itemChanged, which is what enables Button1
        // for pick-list edits.
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

TOptionForm::TOptionForm(Options& options, DialogService& dialogs, QWidget* parent)
    : QDialog(parent), m_options(options), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("OptionForm"));
    setWindowTitle(QStringLiteral("ｵﾌﾟｼｮﾝ設定"));
    setModal(true);

    // There are kOptionRowCount rows; column 0 holds the label and column 1 holds the value.
    ValueListEditor1 = new QTableWidget(kOptionRowCount, 2, this);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    ValueListEditor1->setHorizontalHeaderLabels({QStringLiteral("項目"), QStringLiteral("値")});
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->setItemDelegateForColumn(1, new ValueDelegate(ValueListEditor1));
    // With every edit trigger on, a single click or a keystroke opens the cell's editor.
    ValueListEditor1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (int row = 0; row < kOptionRowCount; ++row) {
        auto* label = new QTableWidgetItem(QString::fromUtf8(optionRows()[row].label));
        // Only the enabled flag is set, so a label can be neither selected nor edited.
        label->setFlags(Qt::ItemIsEnabled);
        ValueListEditor1->setItem(row, 0, label);
        // An empty value item exists for each row, so item(row, 1) in FormShow, Button1Click and
        // FormClose never returns null.
        ValueListEditor1->setItem(row, 1, new QTableWidgetItem());
    }
    // itemChanged also fires for programmatic setText, which is why FormShow raises m_filling
    // around its writes.
    connect(ValueListEditor1, &QTableWidget::itemChanged, this,
            &TOptionForm::ValueListEditor1StringsChanging);

    Button1 = new QPushButton(QStringLiteral("変更"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("戻る"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Neither button is auto-default, so pressing Enter inside a cell editor does not click either
    // one.
    Button2->setAutoDefault(false);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TOptionForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TOptionForm::Button2Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ValueListEditor1);
    layout->addLayout(buttons);
    resize(560, 560);
}

void TOptionForm::showFor(const QRect& mainGeometry)
{
    move(CentredOn(mainGeometry, frameGeometry().size()));
    FormShow();
    // exec blocks here until done() or reject() ends the dialog.
    exec();
}

void TOptionForm::FormShow()
{
    // Resetting m_closed lets FormClose run again for this showing.
    m_closed = false;
    m_filling = true;
    for (int row = 0; row < kOptionRowCount; ++row)
        ValueListEditor1->item(row, 1)->setText(m_options.*optionRows()[row].field);
    m_filling = false;
    ValueListEditor1->setCurrentCell(0, 1);
    // Nothing has been edited yet, so there is nothing to apply.
    Button1->setEnabled(false);
}

void TOptionForm::ValueListEditor1StringsChanging()
{
    if (!m_filling)
        Button1->setEnabled(true);
}

void TOptionForm::Button1Click()
{
    for (int row = 0; row < kOptionRowCount; ++row)
        m_options.*optionRows()[row].field = ValueListEditor1->item(row, 1)->text();
    // With the button off, FormClose treats the values as applied and does not ask.
    Button1->setEnabled(false);
}

void TOptionForm::Button2Click()
{
    // FormClose runs before done() so the open-editor commit and the question happen while the
    // dialog is still up.
    FormClose();
    done(QDialog::Accepted);
}

void TOptionForm::reject()
{
    FormClose();
    QDialog::reject();
}

void TOptionForm::closeEvent(QCloseEvent* event)
{
    // QDialog::closeEvent itself calls reject() while the dialog is visible, so FormClose can be
    // reached twice in one close; m_closed makes the second call return at once.
    FormClose();
    QDialog::closeEvent(event);
}

void TOptionForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // Commit an edit still open in a cell.
    if (QWidget* editor = ValueListEditor1->indexWidget(ValueListEditor1->currentIndex()))
        QMetaObject::invokeMethod(ValueListEditor1, "commitData", Q_ARG(QWidget*, editor));
    // The program closing dismisses the dialog: nobody may be there to
    // answer, and nothing unconfirmed is written.
    if (Button1->isEnabled() && !DismissingOpenDialogs()) {
        // Yes leaves without applying; No applies the edits through Button1Click; any other answer
        // applies nothing.
        const int answer = m_dialogs.systemBox(
            QStringLiteral("ｵﾌﾟｼｮﾝ設定が変更されています｡\n保存せずに終了しますか？"),
            QStringLiteral("ｵﾌﾟｼｮﾝ設定"), BoxIcon::Information, BoxButton::Yes | BoxButton::No);
        if (answer == BoxButton::No) // a dismissed question saves nothing
            Button1Click();
    }
    // The position is kept for the record; the dialog always centres itself.
    IniFile sub(AppPaths::subIniFile());
    sub.writeInteger(QStringLiteral("OptionPos"), QStringLiteral("Left"), x());
    sub.writeInteger(QStringLiteral("OptionPos"), QStringLiteral("Top"), y());
    sub.saveQuietly();
}
