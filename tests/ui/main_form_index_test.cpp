#include "editor/nc_editor.h"
#include "support/temp_home.h"
#include "support/transfer_window.h"
#include "ui/main_form.h"

#include <QComboBox>
#include <QEvent>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Notes whether a widget was ever enabled.
struct EnabledWatch : QObject
{
    explicit EnabledWatch(QWidget* widget) : widget(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && widget->isEnabled())
            everEnabled = true;
        return false;
    }
    QWidget* widget;
    bool everEnabled = false;
};

} // namespace

// The manual rebuild runs through on the window's thread and nobody waits
// for it: "中止" could end nothing, so it is not offered meanwhile.
TEST(MainFormIndex, TheManualRebuildOffersNoAbortItCannotHonour)
{
    TempHome home;
    Window w(home);
    w.form->editor()->setPlainText(QStringLiteral("O0001\nG01 X1.\nO0002\nM30\n"));
    QToolButton* abort = w.button("SpeedButton13");
    ASSERT_FALSE(abort->isEnabled());
    EnabledWatch watch(abort);
    w.button("BitBtn1")->click();
    EXPECT_EQ(w.form->findChild<QComboBox*>("ComboBox1")->count(), 2) << "the rebuild ran";
    EXPECT_FALSE(watch.everEnabled);
    EXPECT_FALSE(abort->isEnabled());
    EXPECT_TRUE(w.button("BitBtn1")->isEnabled());
}
