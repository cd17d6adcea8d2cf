#pragma once

// The window's side of a transfer; included by the main window's sources only.
#include "common/transfer_view.h"
#include "transfer/send_stream.h"
#include "ui/main_form.h"

// What a transfer shows, carried out on the GUI thread (the transfer's calls
// arrive here through the runner's relay).
class TMainForm::WindowTransferView : public TransferView
{
public:
    explicit WindowTransferView(TMainForm& form) : m_form(form) {}

    void setTransferStatus(int panel, const QString& text) override;
    void setEditorStatus(int panel, const QString& text) override;
    void showTransferBar() override;
    void setProgramLabel(const QString& text) override;
    void setDsrLamp(bool on) override;
    void setCtsLamp(bool on) override;
    void setProgress(int maximum, int position) override;
    void highlightLine(int line) override;
    void addProgramIndexEntry(int line, const QString& programLine) override;
    void setStepButtonEnabled(bool enabled) override;
    void setScreenSaverActive(bool active) override;
    void markDocumentSent() override;
    void appendReceivedLines(const QList<QByteArray>& lines, qint64 total) override;
    void setDocumentTitle(int kind, const QString& name) override;
    int ask(const BoxRequest& box) override;
    std::optional<QString> askSelectionNumber() override;
    DncStartAnswer askDncStart() override;

private:
    TMainForm& m_form;
};

// The serial line of every send: the port the profile names, through the
// port map.
LinkFactory DefaultLinkFactory();
