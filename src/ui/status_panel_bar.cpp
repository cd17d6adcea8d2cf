#include "ui/status_panel_bar.h"

#include "ui/panel_widths.h"

#include <QHBoxLayout>
#include <QLabel>

StatusPanelBar::StatusPanelBar(const QString& objectName, const QList<Panel>& panels,
                               QWidget* parent)
    : QFrame(parent)
{
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(2);
    for (int i = 0; i < panels.size(); ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(objectName + QStringLiteral("_Panel%1").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(panels[i].alignment | Qt::AlignVCenter);
        label->setTextFormat(Qt::PlainText);
        // The configured width is the least a panel takes; a longer text
        // widens it rather than being cut (line 150000 in the caret panel).
        label->setMinimumWidth(panels[i].width);
        const bool last = i + 1 == panels.size();
        label->setSizePolicy(last ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                             QSizePolicy::Preferred);
        layout->addWidget(label, last ? 1 : 0);
        m_panels.append(label);
        m_configured.append(panels[i].width);
    }
    setFixedHeight(fontMetrics().height() + 8);
    // The window's width decides the panels', not the other way round.
    setMinimumWidth(1);
}

void StatusPanelBar::setPanelText(int panel, const QString& text)
{
    if (QLabel* label = m_panels.value(panel)) {
        label->setText(text);
        fitPanels();
    }
}

void StatusPanelBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    fitPanels();
}

void StatusPanelBar::fitPanels()
{
    QList<int> needed;
    for (const QLabel* label : std::as_const(m_panels)) {
        const int frame = 2 * (label->frameWidth() + label->margin());
        int need = label->text().isEmpty()
                       ? 0
                       : label->fontMetrics().horizontalAdvance(label->text()) + frame + 2;
        // A widget laid over the panel (a send's progress bar) needs its room.
        for (const QWidget* child : label->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            need = std::max(need, child->geometry().right() + 1);
        needed.append(need);
    }
    const int spacing = layout()->spacing() * int(std::max<qsizetype>(0, m_panels.size() - 1));
    const QList<int> widths =
        FitPanelWidths(m_configured, needed, contentsRect().width() - spacing);
    for (int i = 0; i < m_panels.size(); ++i) {
        if (i + 1 < m_panels.size())
            m_panels[i]->setFixedWidth(widths[i]);
        else
            m_panels[i]->setMinimumWidth(widths[i]); // and the rest of the row
    }
}

QString StatusPanelBar::panelText(int panel) const
{
    const QLabel* label = m_panels.value(panel);
    return label ? label->text() : QString();
}
