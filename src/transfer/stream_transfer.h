#pragma once

#include "common/transfer_state.h"
#include "transfer/transfer_link.h"
#include "transfer/transfer_runner.h"
#include "transfer/unattended_view.h"

#include <QString>

#include <memory>

class Clock;
class TransferView;

// A transfer as the runner runs it: its job, its working state, its line and
// its stream, together for the life of the transfer. The job's opening log
// lines start the log; `Stream` runs the transfer (run()).
template <typename Job, typename Stream> class StreamTransfer : public Transfer
{
public:
    StreamTransfer(Job job, TransferView& view, TransferControl& control,
                   const LinkFactory& makeLink, const Clock& clock)
        : m_job(std::move(job)), m_state(control, clock)
    {
        for (const QString& line : m_job.logOpening)
            m_state.log(line);
        TransferView* shown = &view;
        if (control.Unattended) {
            m_unattended = std::make_unique<UnattendedView>(view, m_state);
            shown = m_unattended.get();
        }
        m_link = makeLink(m_state, *shown, m_job.profile, m_job.options);
        m_stream = std::make_unique<Stream>(*m_link, m_state, *shown, m_job);
    }

    void run() override { m_stream->run(); }
    TransferOutcome outcome() const override { return m_state.outcome(); }

private:
    Job m_job;
    TransferState m_state;
    std::unique_ptr<UnattendedView> m_unattended;
    std::unique_ptr<TransferLink> m_link;
    std::unique_ptr<Stream> m_stream;
};
