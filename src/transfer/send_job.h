#pragma once

#include "app/options.h"
#include "profiles/profile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What a send works on: a snapshot of the editor taken when it starts, and
// the settings in force at that moment.
struct SendJob
{
    QByteArray text;             // the editor text as CP932 bytes
    QList<qsizetype> lineStarts; // where each line of `text` starts
    int textLength = 0;          // bytes of the editor text, CR LF between lines
    QString documentName;        // the document's file name
    QStringList logOpening;      // the log lines the send starts with
    // Selective send: the 0-based lines of `text` where the programs not to
    // send begin. By line, not by text: two programs may share a header.
    QSet<int> excludedProgramStarts;
    bool buildIndexWhileSending = false; // the program-number index was empty
    ActiveProfile profile;
    int SetNo = 1;
    Options options;
    bool hiddenInTray = false;
    bool RepeatSend = false;      // pass after pass until stopped
    int RepeatCount = 0;          // the pass number shown for the first pass
    bool StepSendEnabled = false; // each line waits for the step key
    // Unattended lines (the server): the control's start signal came before
    // the send began, so the send does not wait for it; and a wait for the
    // start signal gives up after this long (0: waits until stopped).
    bool startSignalReceived = false;
    int startWaitTimeoutMs = 0;
    // How long the port stays open after the last character, for it to
    // leave the line. A line that always listens (the server) takes it up
    // again sooner: what the control punches next must not go unheard.
    int closingPauseMs = 4000;

    // Takes an editor text (any line ends) as the text of the job.
    void setText(const QString& text);
    // Takes CP932 bytes as the editor holds them. Lines end where the editor
    // ends them: at CR LF, at LF, and at a CR on its own.
    void setCp932Text(QByteArray bytes);
    // The editor's text (UTF-8) as it stands when the send starts.
    void takeEditorText(QByteArrayView utf8);

    int lineCount() const { return int(lineStarts.size()); }
    // Line `index` (0-based) without its line end.
    QByteArray line(int index) const;
};
