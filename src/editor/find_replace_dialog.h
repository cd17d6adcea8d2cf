#pragma once

#include "editor/find_replace.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The modeless find dialog "検索" (objectName FindDialog1) and replace dialog
// "置換" (ReplaceDialog1). They keep their texts and the direction between
// uses; the window does the searching when told through the signals.
// Searches always ignore the case of a-z and never look for whole words
// only: both options are shown, disabled. The replace dialog searches
// downwards only.
class FindReplaceDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Kind
    {
        Find,
        Replace
    };
    FindReplaceDialog(Kind kind, QWidget* parent);

    QString searchText() const;
    void setSearchText(const QString& text);
    QString replaceText() const;
    FindReplace::Direction direction() const;
    // The longest search text the field holds.
    qsizetype maxSearchLength() const;

    // While a transfer or a scan holds the window its commands are disabled.
    void setLocked(bool locked);
    bool commandsEnabled() const;

    // Shows the dialog (centred on `mainWindow` at its first showing) and
    // puts the focus in the search field with its text selected.
    void showFor(const QRect& mainWindow);

signals:
    void findNextRequested();
    void replaceRequested();
    void replaceAllRequested();

private:
    void updateButtons();

    Kind m_kind;
    bool m_locked = false;
    bool m_placed = false;
    QLineEdit* m_searchEdit = nullptr;
    QLineEdit* m_replaceEdit = nullptr;
    QCheckBox* m_wholeWord = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QRadioButton* m_up = nullptr;
    QRadioButton* m_down = nullptr;
    QPushButton* m_findNext = nullptr;
    QPushButton* m_replace = nullptr;
    QPushButton* m_replaceAll = nullptr;
    QPushButton* m_close = nullptr;
};
