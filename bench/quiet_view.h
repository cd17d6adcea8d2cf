/*
 * Gives the serial link a TransferView it can drive without any window, so a benchmark can run
 * headless: every status, lamp, progress, index and document call is dropped, and each request for
 * an answer gets a fixed one.
 */
#pragma once

#include "common/transfer_view.h"
#include "platform/dialog_service.h"

#include <cstdio>

// A transfer view for benchmarks: shows nothing, answers every box with OK
// and names it on standard error.
class QuietView : public TransferView
{
public:
    void setTransferStatus(int, const QString&) override {}
    void setEditorStatus(int, const QString&) override {}
    void showTransferBar() override {}
    void setProgramLabel(const QString&) override {}
    void setDsrLamp(bool) override {}
    void setCtsLamp(bool) override {}
    void setProgress(int, int) override {}
    void highlightLine(int) override {}
    void addProgramIndexEntry(int, const QString&) override {}
    void setStepButtonEnabled(bool) override {}
    void setScreenSaverActive(bool) override {}
    void markDocumentSent() override {}
    void appendReceivedLines(const QList<QByteArray>&, qint64) override {}
    void setDocumentTitle(int, const QString&) override {}
    int ask(const BoxRequest& r) override
    {
        std::fprintf(stderr, "box: %s\n", r.text.toUtf8().constData());
        return BoxButton::Ok;
    }
    // No selection number is ever given, so callers always see an empty optional.
    std::optional<QString> askSelectionNumber() override { return std::nullopt; }
    // The answer is a default-constructed DncStartAnswer.
    DncStartAnswer askDncStart() override { return {}; }
};
