#pragma once

#include "common/transfer_view.h"

struct TransferState;

// The view of a transfer that nobody watches (a run from the command line
// that ends the program): everything is shown as usual, but a question is
// answered at once, as whoever started the run asked (yes to going on, OK to
// a message), and the transfer's log keeps the question and the answer.
class UnattendedView : public TransferView
{
public:
    UnattendedView(TransferView& shown, TransferState& state) : m_shown(shown), m_state(state) {}

    // The answer a question gets when nobody is there.
    static int answerOf(const BoxRequest& box);

    void setTransferStatus(int panel, const QString& text) override
    {
        m_shown.setTransferStatus(panel, text);
    }
    void setEditorStatus(int panel, const QString& text) override
    {
        m_shown.setEditorStatus(panel, text);
    }
    void showTransferBar() override { m_shown.showTransferBar(); }
    void setProgramLabel(const QString& text) override { m_shown.setProgramLabel(text); }
    void setDsrLamp(bool on) override { m_shown.setDsrLamp(on); }
    void setCtsLamp(bool on) override { m_shown.setCtsLamp(on); }
    void setProgress(int maximum, int position) override { m_shown.setProgress(maximum, position); }
    void highlightLine(int line) override { m_shown.highlightLine(line); }
    void addProgramIndexEntry(int line, const QString& programLine) override
    {
        m_shown.addProgramIndexEntry(line, programLine);
    }
    void setStepButtonEnabled(bool enabled) override { m_shown.setStepButtonEnabled(enabled); }
    void setScreenSaverActive(bool active) override { m_shown.setScreenSaverActive(active); }
    void markDocumentSent() override { m_shown.markDocumentSent(); }
    void appendReceivedLines(const QList<QByteArray>& lines, qint64 total) override
    {
        m_shown.appendReceivedLines(lines, total);
    }
    void setDocumentTitle(int kind, const QString& name) override
    {
        m_shown.setDocumentTitle(kind, name);
    }
    int ask(const BoxRequest& box) override;
    std::optional<QString> askSelectionNumber() override { return m_shown.askSelectionNumber(); }
    DncStartAnswer askDncStart() override { return m_shown.askDncStart(); }

private:
    TransferView& m_shown;
    TransferState& m_state;
};
