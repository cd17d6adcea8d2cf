#pragma once

#include "common/transfer_state.h"
#include "support/recording_clock.h"
#include "support/temp_home.h"
#include "support/transfer_fakes.h"

#include <QStringList>

// What a transfer stream runs against in a test: a fresh settings folder, a
// line in memory, a view and a clock that record, and the transfer's state.
struct StreamFixture
{
    // The log's messages without their time stamps.
    QStringList logMessages() const
    {
        QStringList messages;
        for (const QString& line : state.LogText.split('\n', Qt::SkipEmptyParts))
            messages.append(line.mid(19)); // after "yyyy/MM/dd HH:mm:ss"
        return messages;
    }

    TempHome home;
    MemoryLink link;
    RecordingTransferView view;
    TransferControl control;
    RecordingClock clock;
    TransferState state{control, clock};
};
