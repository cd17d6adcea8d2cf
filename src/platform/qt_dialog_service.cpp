/*
 * Shows the program's message boxes and its file, font and colour dialogs with Qt widgets parented
 * to the owner's window, translating each request's plain values into Qt settings and back.
 * showBox maps bit flags to buttons and returns the flag of the button pressed. fileDialog turns a
 * pipe-separated filter string into Qt name filters and reports the chosen filter by its 1-based
 * position. DismissOpenDialogs cancels each modal widget in turn, and while it runs a flag tells
 * other code where the closing comes from.
 */
#include "platform/qt_dialog_service.h"

#include "platform/color_value.h"
#include "platform/window_placement.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QWidget>

namespace {

// BoxIcon::None, and any value the switch does not name, falls through to no icon.
QMessageBox::Icon toQtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Confirmation:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int QtDialogService::showBox(const BoxRequest& request)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    box.setIcon(toQtIcon(request.icon));

    struct ButtonText
    {
        int button;
        const char* text;
        QMessageBox::ButtonRole role;
    };
    // The table fixes the order in which buttons are added and which one becomes the default: the
    // first requested flag wins, so Yes beats OK. Cancel is the last row, so when it is requested
    // it is also the last button made.
    static const ButtonText buttons[] = {
        {BoxButton::Yes, "はい(&Y)", QMessageBox::YesRole},
        {BoxButton::No, "いいえ(&N)", QMessageBox::NoRole},
        {BoxButton::Ok, "OK", QMessageBox::AcceptRole},
        {BoxButton::Cancel, "キャンセル", QMessageBox::RejectRole},
    };
    // Each created button is paired with its flag, so the clicked button can be mapped back to the
    // value returned.
    QList<QPair<QAbstractButton*, int>> made;
    for (const ButtonText& b : buttons) {
        if (request.buttons & b.button)
            made.append({box.addButton(QString::fromUtf8(b.text), b.role), b.button});
    }
    if (!made.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(made.first().first));
    // made.last() is Cancel's button here because Cancel is the table's last row, so Escape then
    // answers Cancel.
    if (request.buttons & BoxButton::Cancel)
        box.setEscapeButton(made.last().first);

    // Placement follows the frame of the owner's top-level window, not the owning widget itself. A
    // deleted owner (the QPointer is null) leaves Qt's default placement.
    if (request.atOwnerOffset && m_owner) {
        const QWidget* window = m_owner->window();
        box.move(AtOwnerOffset(window->frameGeometry()));
    }
    box.exec();
    for (const auto& [button, value] : made) {
        if (box.clickedButton() == button)
            return value;
    }
    // A box closed without any of its buttons being clicked ends here: Cancel when it was offered,
    // otherwise None.
    return (request.buttons & BoxButton::Cancel) ? int(BoxButton::Cancel) : int(BoxButton::None);
}

namespace {

// "desc|*.NC;*.NC1|desc2|*.TXT|" -> Qt name filters. Patterns are offered in
// both letter cases, since file names here are case-sensitive.
QStringList toNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts come in description/pattern pairs, and a trailing unpaired part is dropped. For
    // "Programs|*.NC;*.NC1|" the parts are Programs, *.NC;*.NC1 and an empty one, giving "Programs
    // (*.nc *.NC *.nc1 *.NC1)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p.toLower() << p.toUpper();
        }
        patterns.removeDuplicates();
        // A pair with no patterns, as in "All||", matches everything.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << parts.at(i).trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

} // namespace

FileDialogAnswer QtDialogService::fileDialog(const FileDialogRequest& request)
{
    QFileDialog dialog(m_owner ? m_owner->window() : nullptr, request.title, request.folder);
    const bool save = request.mode == FileDialogRequest::Mode::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Folder mode overrides the file mode set just above and keeps AcceptOpen.
    if (request.mode == FileDialogRequest::Mode::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    const QStringList filters = toNameFilters(request.filter);
    dialog.setNameFilters(filters);
    // filterIndex is 1-based, so 0 or an out-of-range value leaves Qt's first filter selected.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(request.filterIndex - 1));
    // A suffix that contains a wildcard, such as "*", is not a usable extension and is skipped.
    if (!request.defaultSuffix.isEmpty() && !request.defaultSuffix.contains(QLatin1Char('*')))
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    FileDialogAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return answer;
    answer.accepted = true;
    answer.path = dialog.selectedFiles().first();
    // indexOf gives -1 for a filter not in the list, which becomes 0 here and falls back to the
    // requested index.
    answer.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex <= 0)
        answer.filterIndex = request.filterIndex;
    return answer;
}

bool QtDialogService::fontDialog(FontChoice& font)
{
    QFont initial(font.family);
    // A missing or non-positive size starts the dialog at 12 points.
    initial.setPointSize(font.pointSize > 0 ? font.pointSize : 12);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, m_owner ? m_owner->window() : nullptr);
    if (!ok)
        return false;
    font.family = chosen.family();
    font.pointSize = chosen.pointSize();
    return true;
}

bool QtDialogService::colorDialog(int& color)
{
    const QColor chosen =
        QColorDialog::getColor(colorFromValue(color), m_owner ? m_owner->window() : nullptr);
    // A cancelled colour dialog returns an invalid colour, and `color` is then left untouched.
    if (!chosen.isValid())
        return false;
    color = valueFromColor(chosen);
    return true;
}

void QtDialogService::beep()
{
    QApplication::beep();
}

namespace {
// Set only by DismissOpenDialogs, through a rollback that restores the previous value on every
// return.
bool g_dismissing = false;
}

bool DismissingOpenDialogs()
{
    return g_dismissing;
}

void DismissOpenDialogs()
{
    const QScopedValueRollback<bool> dismissing(g_dismissing, true);
    // Each dismissed dialog unveils the one beneath it, if any; a widget
    // that refuses to go is hidden, so this always ends.
    for (int level = 0; level < 64; ++level) {
        // Each pass takes the innermost modal widget. The loop ends early once none is left, and
        // 64 passes bound it if widgets keep coming back.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // reject() ends a dialog as a Cancel would; any other modal widget gets an ordinary close.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // A widget still active after the close refused to go. Hiding it lets the next pass reach
        // the one beneath.
        if (QApplication::activeModalWidget() == modal)
            modal->hide();
    }
}
