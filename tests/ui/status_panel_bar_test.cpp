#include "ui/status_panel_bar.h"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace {

// The widths and alignments of the window's two bars that showed cut texts.
StatusPanelBar* editorBar()
{
    return new StatusPanelBar(QStringLiteral("StatusBar1"),
                              {{120, Qt::AlignLeft},
                               {60, Qt::AlignHCenter},
                               {55, Qt::AlignHCenter},
                               {60, Qt::AlignHCenter},
                               {55, Qt::AlignLeft},
                               {55, Qt::AlignHCenter},
                               {130, Qt::AlignLeft}});
}

StatusPanelBar* transferBar()
{
    return new StatusPanelBar(QStringLiteral("StatusBar2"),
                              {{100, Qt::AlignLeft},
                               {180, Qt::AlignLeft},
                               {100, Qt::AlignHCenter},
                               {80, Qt::AlignLeft},
                               {40, Qt::AlignHCenter},
                               {50, Qt::AlignLeft},
                               {50, Qt::AlignLeft}});
}

bool showsWholeText(const QLabel* label)
{
    return label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text());
}

void settle(QWidget& bar)
{
    bar.layout()->activate();
    bar.resize(bar.minimumSizeHint().expandedTo(QSize(700, bar.height())));
    bar.layout()->activate();
}

} // namespace

// A panel keeps its configured width as a minimum and grows to show its
// whole text instead of cutting it ("50000 , 1" for line 150000). (The last
// panel of a bar also takes the remaining width and is left out.)
TEST(StatusPanelBar, PanelsGrowToTheirTextAndKeepTheirWidthAsMinimum)
{
    struct Case
    {
        StatusPanelBar* (*bar)();
        int panel;
        int width;
        QString text;
    };
    const Case cases[] = {
        {editorBar, 1, 60, QStringLiteral("150000 , 1")},
        {editorBar, 1, 60, QStringLiteral("150000000 , 12345")},
        {editorBar, 0, 120, QStringLiteral("ｻｲｽﾞ : 146484.375KB")},
        {transferBar, 3, 80, QStringLiteral("ISO :4800,2")},
        {transferBar, 3, 80, QStringLiteral("ISO :115200,2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::unique_ptr<StatusPanelBar> bar(c.bar());
        bar->show();
        settle(*bar);
        EXPECT_EQ(bar->panel(c.panel)->width(), c.width); // empty: the configured width

        bar->setPanelText(c.panel, c.text);
        settle(*bar);
        EXPECT_TRUE(showsWholeText(bar->panel(c.panel)))
            << bar->panel(c.panel)->contentsRect().width() << " px for "
            << bar->panel(c.panel)->fontMetrics().horizontalAdvance(c.text);
        EXPECT_GE(bar->panel(c.panel)->width(), c.width);

        bar->setPanelText(c.panel, QStringLiteral("1 , 1"));
        settle(*bar);
        EXPECT_EQ(bar->panel(c.panel)->width(), c.width); // back to its width when short
    }
}
