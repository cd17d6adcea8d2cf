#pragma once

#include "support/recording_clock.h"
#include "support/recording_desktop_services.h"
#include "support/scripted_dialog_service.h"
#include "support/temp_home.h"
#include "support/transfer_fakes.h"
#include "ui/main_form.h"
#include "ui/status_panel_bar.h"

#include <QTest>
#include <QToolButton>

// A main window whose transfers go over a line in memory. For a send the
// control answers the start-signal wait with "%" (and can cancel at a given
// character); for a reception it punches `tape`.
struct Window
{
    explicit Window(const TempHome& home, const QStringList& args = {},
                    const QByteArray& profile = {})
    {
        if (!profile.isEmpty())
            home.write("SetData1.ini", profile);
        form = std::make_unique<TMainForm>(args, &boxes);
        form->setDesktopServices(&desktop);
        form->setClock(&clock);
        form->setLinkFactory(
            [this](TransferState&, TransferView&, const ActiveProfile&, const Options&) {
                auto line = std::make_unique<MemoryLink>();
                line->input = tape.isEmpty() ? QByteArray("%") : tape;
                line->onSend = [this](qsizetype index, char) { return index == stopAt; };
                return keep(std::move(line));
            });
        form->show();
    }
    // What each line received is kept when its transfer has gone.
    std::unique_ptr<TransferLink> keep(std::unique_ptr<MemoryLink> line)
    {
        line->onDestroyed = [this](const MemoryLink& gone) { sent.append(gone.sent); };
        ++lines;
        return line;
    }
    QToolButton* button(const char* name) const
    {
        return form->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    QString transferPanel(int panel) const
    {
        return form->findChild<StatusPanelBar*>("StatusBar2")->panelText(panel);
    }
    // Waits until the transfer has ended and the completion has run.
    bool waitForCompletion()
    {
        return QTest::qWaitFor(
            [this] { return !form->transferRunning() && !button("SpeedButton13")->isEnabled(); },
            10000);
    }

    ScriptedDialogService boxes;
    RecordingDesktopServices desktop;
    RecordingClock clock;
    std::unique_ptr<TMainForm> form;
    QByteArray tape;        // what the control punches for a reception
    int lines = 0;          // lines made, one per transfer
    QList<QByteArray> sent; // what each line received, once its send has ended
    qsizetype stopAt = -1;
};
