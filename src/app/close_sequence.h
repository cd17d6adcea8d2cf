#pragma once

// The one way the program closes, whatever it is doing: the window's close
// button, File > 終了, the tray's exit and a termination signal (SIGTERM,
// SIGINT, SIGHUP) all ask this sequence for the next step, and the window
// carries the step out and asks again when that step has completed.
//
// A close the operator asked for asks what only the operator can decide (stop
// a reception that is running, save the edits); a signal asks nobody: a
// reception keeps what came, and unsaved edits go to a recovery file.
class CloseSequence
{
public:
    // What the window is doing when it asks.
    struct Situation
    {
        bool boxOpen = false;          // a box or dialog is showing
        bool transferRunning = false;  // a transfer has not yet reported its end
        bool modified = false;         // the text has changes not saved
        bool receptionRunning = false; // the transfer running is a reception
        bool bySignal = false;         // this request came from a termination signal
    };

    enum class Step
    {
        DismissBoxes,       // close what is showing (as if cancelled), then ask again
        AskToStopReception, // the question whether to stop the reception; answer
                            // with answeredStop()
        StopTransfer,       // ask the transfer to stop; ask again when it has ended
        AskToSave,          // the one save question; answered(true) keeps the window open
        SaveRecovery,       // write the unsaved text where the next start finds it
        Finish,             // write the settings, release the ports, close
        Nothing,            // a close is under way already (its question is showing),
                            // or the program has closed
    };

    // A request to close, or the next step of one under way.
    Step next(const Situation& now);
    // The save question was answered: `keepOpen` when the operator cancelled
    // it or the save did not happen.
    void answered(bool keepOpen);
    // The question whether to stop the reception was answered.
    void answeredStop(bool stop);
    // Finish has been carried out.
    bool finished() const { return m_state == State::Finished; }
    // A close has been asked for and has not been cancelled.
    bool pending() const
    {
        return m_state == State::Pending || m_state == State::Asking ||
               m_state == State::AskingStop || m_state == State::Saved;
    }
    // A termination signal is behind the close under way.
    bool bySignal() const { return m_bySignal; }

private:
    enum class State
    {
        Idle,
        Pending,
        AskingStop,
        Asking,
        Saved,
        Finished
    };
    State m_state = State::Idle;
    bool m_stopConfirmed = false;
    bool m_bySignal = false;
};
