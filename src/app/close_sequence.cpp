#include "app/close_sequence.h"

CloseSequence::Step CloseSequence::next(const Situation& now)
{
    if (now.bySignal)
        m_bySignal = true;
    switch (m_state) {
    case State::Asking:
    case State::AskingStop:
        // A signal does not wait for the operator's answer: the question goes
        // as if cancelled, and the close goes on without it.
        return m_bySignal && now.boxOpen ? Step::DismissBoxes : Step::Nothing;
    case State::Finished:
        // A box of the end itself (settings that cannot be written) goes
        // when asked again; nothing else is left to do.
        return now.boxOpen ? Step::DismissBoxes : Step::Nothing;
    case State::Idle:
        m_state = State::Pending;
        m_stopConfirmed = false;
        break;
    case State::Pending:
    case State::Saved:
        break;
    }
    // A box first: while one is open, the transfer may be waiting for its
    // answer, and no question of ours could be answered.
    if (now.boxOpen)
        return Step::DismissBoxes;
    if (now.transferRunning) {
        if (now.receptionRunning && !m_bySignal && !m_stopConfirmed) {
            m_state = State::AskingStop;
            return Step::AskToStopReception;
        }
        return Step::StopTransfer;
    }
    if (now.modified && m_state != State::Saved) {
        m_state = m_bySignal ? State::Saved : State::Asking;
        return m_bySignal ? Step::SaveRecovery : Step::AskToSave;
    }
    m_state = State::Finished;
    return Step::Finish;
}

void CloseSequence::answered(bool keepOpen)
{
    if (m_state != State::Asking)
        return;
    if (m_bySignal)
        m_state = State::Pending; // the question was dismissed by the signal
    else
        m_state = keepOpen ? State::Idle : State::Saved;
}

void CloseSequence::answeredStop(bool stop)
{
    if (m_state != State::AskingStop)
        return;
    m_stopConfirmed = stop || m_bySignal;
    m_state = m_stopConfirmed ? State::Pending : State::Idle;
}
