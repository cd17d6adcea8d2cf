/*
 * Builds either the find or the replace dialog from one constructor: the replace kind adds a
 * replacement field and two buttons and leaves out the direction group. The buttons only emit
 * signals, and the owner then reads searchText, replaceText and direction to do the search itself.
 * Both text edits in the search field and setLocked run updateButtons, which enables the command
 * buttons through FindReplace::commandsEnabled. showFor centres the dialog only at its first
 * showing and afterwards leaves it where it was.
 */
#include "editor/find_replace_dialog.h"

#include "platform/window_placement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The caption as a screen reader speaks it: without the mnemonic mark.
QString spoken(const QString& caption)
{
    // Removes every '&', so "検索する文字列(&N):" is spoken as "検索する文字列(N):".
    return QString(caption).remove(QLatin1Char('&'));
}

// Returns the same pointer it was given, so a new-expression can be named and stored in one step.
template <typename T> T* named(T* widget, const char* objectName, const QString& caption)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(spoken(caption));
    return widget;
}

} // namespace

FindReplaceDialog::FindReplaceDialog(Kind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_kind(kind)
{
    const bool replace = kind == Kind::Replace;
    setObjectName(replace ? QStringLiteral("ReplaceDialog1") : QStringLiteral("FindDialog1"));
    setWindowTitle(replace ? QStringLiteral("置換") : QStringLiteral("検索"));
    setModal(false);

    auto* grid = new QGridLayout;
    // The buddy lets the label's mnemonic move the focus into the edit; row 0 holds the search
    // field and row 1 the replacement field.
    auto field = [this, grid](const char* name, const QString& caption, int row) {
        auto* label = new QLabel(caption, this);
        auto* edit = named(new QLineEdit(this), name, caption);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    m_searchEdit = field("SearchText", QStringLiteral("検索する文字列(&N):"), 0);
    m_searchEdit->setMinimumWidth(220);
    // Every edit of the search text re-evaluates the buttons, so clearing the field disables them
    // at once.
    connect(m_searchEdit, &QLineEdit::textChanged, this, &FindReplaceDialog::updateButtons);
    if (replace)
        m_replaceEdit = field("ReplaceText", QStringLiteral("置換後の文字列(&P):"), 1);

    auto option = [this](const char* name, const QString& caption) {
        auto* box = named(new QCheckBox(caption, this), name, caption);
        box->setEnabled(false); // searches ignore case and never match whole words only
        return box;
    };
    m_wholeWord = option("WholeWord", QStringLiteral("単語単位で探す(&W)"));
    m_matchCase = option("MatchCase", QStringLiteral("大文字と小文字を区別する(&C)"));
    auto* options = new QVBoxLayout;
    options->addWidget(m_wholeWord);
    options->addWidget(m_matchCase);
    auto* lower = new QHBoxLayout;
    lower->addLayout(options);
    if (!replace) {
        auto* direction =
            named(new QGroupBox(QStringLiteral("方向"), this), "Direction", QStringLiteral("方向"));
        m_up = named(new QRadioButton(QStringLiteral("上へ(&U)"), direction), "Up",
                     QStringLiteral("上へ(&U)"));
        m_down = named(new QRadioButton(QStringLiteral("下へ(&D)"), direction), "Down",
                       QStringLiteral("下へ(&D)"));
        // With neither button checked, direction() would still answer Down; checking it keeps the
        // display in step with that.
        m_down->setChecked(true);
        auto* directionLayout = new QHBoxLayout(direction);
        directionLayout->addWidget(m_up);
        directionLayout->addWidget(m_down);
        lower->addWidget(direction);
    }

    auto button = [this](const char* name, const QString& caption) {
        return named(new QPushButton(caption, this), name, caption);
    };
    auto* buttons = new QVBoxLayout;
    m_findNext = button("FindNextButton", QStringLiteral("次を検索(&F)"));
    m_findNext->setDefault(true); // Enter in the search field finds the next one
    connect(m_findNext, &QPushButton::clicked, this, &FindReplaceDialog::findNextRequested);
    buttons->addWidget(m_findNext);
    if (replace) {
        m_replace = button("ReplaceButton", QStringLiteral("置換(&R)"));
        connect(m_replace, &QPushButton::clicked, this, &FindReplaceDialog::replaceRequested);
        m_replaceAll = button("ReplaceAllButton", QStringLiteral("すべて置換(&A)"));
        connect(m_replaceAll, &QPushButton::clicked, this, &FindReplaceDialog::replaceAllRequested);
        buttons->addWidget(m_replace);
        buttons->addWidget(m_replaceAll);
    }
    m_close = button("CloseButton", QStringLiteral("閉じる"));
    // Reject only hides the dialog, so its texts and direction are still there at the next
    // showFor.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addLayout(lower);
    left->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    // Keyboard order: the fields, the buttons, then the direction.
    QList<QWidget*> order = {m_searchEdit};
    // The replacement field and the direction buttons exist only in one kind each, so null
    // pointers are left out of the chain.
    if (m_replaceEdit)
        order.append(m_replaceEdit);
    order.append(m_findNext);
    if (replace)
        order.append({m_replace, m_replaceAll});
    order.append(m_close);
    if (m_up)
        order.append({m_up, m_down});
    // Links each adjacent pair: the find kind chains search field, find next, close, up and down
    // with four calls.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // Gives the buttons their first state, before any text is typed or any lock is set.
    updateButtons();
}

QString FindReplaceDialog::searchText() const
{
    return m_searchEdit->text();
}

void FindReplaceDialog::setSearchText(const QString& text)
{
    m_searchEdit->setText(text);
}

QString FindReplaceDialog::replaceText() const
{
    // The find kind has no replacement field and answers a null string.
    return m_replaceEdit ? m_replaceEdit->text() : QString();
}

FindReplace::Direction FindReplaceDialog::direction() const
{
    // The replace kind has no direction buttons, so it always searches down.
    return m_up && m_up->isChecked() ? FindReplace::Direction::Up : FindReplace::Direction::Down;
}

qsizetype FindReplaceDialog::maxSearchLength() const
{
    // The constructor never sets a limit, so this is QLineEdit's default maximum length.
    return m_searchEdit->maxLength();
}

void FindReplaceDialog::setLocked(bool locked)
{
    m_locked = locked;
    updateButtons();
}

bool FindReplaceDialog::commandsEnabled() const
{
    return FindReplace::commandsEnabled(searchText(), m_locked);
}

void FindReplaceDialog::updateButtons()
{
    const bool enabled = commandsEnabled();
    // The replace buttons are null in the find dialog and are skipped.
    for (QPushButton* b : {m_findNext, m_replace, m_replaceAll}) {
        if (b)
            b->setEnabled(enabled);
    }
}

void FindReplaceDialog::showFor(const QRect& mainWindow)
{
    // Only the first showing is centred on the main window; later showings keep the position the
    // user left the dialog at.
    if (!m_placed) {
        adjustSize();
        move(CentredOn(mainWindow, frameGeometry().size()));
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
    // Selecting the old search text lets typing replace it straight away.
    m_searchEdit->setFocus();
    m_searchEdit->selectAll();
}
