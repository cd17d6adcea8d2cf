#pragma once

#include <QFrame>
#include <QList>

class QLabel;

// A status bar of panels numbered from 0. Each panel is at least its
// configured width and grows to show its whole text; the last one also takes
// the remaining width. A bar too narrow for that takes back first the room
// the texts do not use (FitPanelWidths).
class StatusPanelBar : public QFrame
{
    Q_OBJECT
public:
    struct Panel
    {
        int width;
        Qt::Alignment alignment;
    };
    StatusPanelBar(const QString& objectName, const QList<Panel>& panels,
                   QWidget* parent = nullptr);

    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;
    QLabel* panel(int panel) const { return m_panels.value(panel); }
    int panelCount() const { return int(m_panels.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitPanels();

    QList<QLabel*> m_panels;
    QList<int> m_configured;
};
