#include "app/close_sequence.h"

CloseSequence::Step CloseSequence::next(const Situation& now)
{
    switch (m_state) {
    case State::Asking:
        return Step::Nothing;
    case State::Finished:
        // A box of the end itself (settings that cannot be written) goes
        // when asked again; nothing else is left to do.
        return now.boxOpen ? Step::DismissBoxes : Step::Nothing;
    case State::Idle:
        m_state = State::Pending;
        break;
    case State::Pending:
    case State::Saved:
        break;
    }
    // A box first: while one is open, the transfer may be waiting for its
    // answer, and no question of ours could be answered.
    if (now.boxOpen)
        return Step::DismissBoxes;
    if (now.transferRunning)
        return Step::StopTransfer;
    if (now.modified && m_state != State::Saved) {
        m_state = State::Asking;
        return Step::AskToSave;
    }
    m_state = State::Finished;
    return Step::Finish;
}

void CloseSequence::answered(bool keepOpen)
{
    if (m_state == State::Asking)
        m_state = keepOpen ? State::Idle : State::Saved;
}
