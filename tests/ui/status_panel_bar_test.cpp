#include "ui/status_panel_bar.h"

#include "support/temp_home.h"
#include "transfer/send_progress.h"
#include "ui/main_form.h"
#include "ui/panel_widths.h"

#include <QApplication>

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace {

// The widths and alignments of the window's two bars that showed cut texts.
StatusPanelBar* editorBar()
{
    return new StatusPanelBar(QStringLiteral("StatusBar1"), {{120, Qt::AlignLeft},
                                                             {60, Qt::AlignHCenter},
                                                             {55, Qt::AlignHCenter},
                                                             {60, Qt::AlignHCenter},
                                                             {55, Qt::AlignLeft},
                                                             {55, Qt::AlignHCenter},
                                                             {130, Qt::AlignLeft}});
}

StatusPanelBar* transferBar()
{
    return new StatusPanelBar(QStringLiteral("StatusBar2"), {{100, Qt::AlignLeft},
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

// A row too narrow for every panel's configured width first takes back the
// room the texts do not use; texts are cut only when they alone do not fit.
TEST(StatusPanelBar, ANarrowRowTakesBackUnusedRoomFirst)
{
    struct Case
    {
        const char* what;
        QList<int> configured;
        QList<int> needed;
        int available;
        QList<int> widths;
    };
    const Case cases[] = {
        {"room enough", {100, 50, 50}, {120, 10, 0}, 300, {120, 50, 50}},
        {"unused room goes, by its share", {100, 50, 50}, {120, 10, 30}, 180, {120, 23, 37}},
        {"then the texts are cut, by their share", {100, 50}, {150, 50}, 100, {75, 25}},
        {"nothing at all", {100, 50}, {0, 0}, 0, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitPanelWidths(c.configured, c.needed, c.available), c.widths) << c.what;
}

// The transfer bar of a DNC run as the window shows it at its first start
// (no settings yet): every panel shows its whole text, and the window keeps
// its width.
TEST(StatusPanelBar, ADncRunFitsTheFirstStartWindow)
{
    TempHome home;
    TMainForm form{QStringList()};
    form.show();
    QApplication::processEvents();
    const int width = form.width();
    auto* bar = form.findChild<StatusPanelBar*>(QStringLiteral("StatusBar2"));
    ASSERT_NE(bar, nullptr);
    form.findChild<StatusPanelBar*>(QStringLiteral("StatusBar1"))->hide();
    bar->show();
    const QString texts[] = {
        QString::fromUtf8("経過時間 00:00:00"),
        QString::fromUtf8("<< DNC運転ﾓｰﾄﾞ >> ﾚﾍﾞﾙ1[L=2]"),
        QString::fromUtf8("NC機が一時停止中"),
        SendCodeText(2) + SpeedText(4) + StopBitsText(2),
        QStringLiteral("COM1"),
        QStringLiteral("Y"),
        QString::fromUtf8("送信:001"),
    };
    for (int i = 0; i < 7; ++i)
        bar->setPanelText(i, texts[i]);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(form.width(), width);
    for (int i = 0; i < 7; ++i) {
        const QLabel* label = bar->panel(i);
        SCOPED_TRACE(texts[i].toStdString());
        EXPECT_TRUE(showsWholeText(label)) << label->contentsRect().width() << " px for "
                                           << label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(label->geometry().right(), bar->contentsRect().right());
    }
}
