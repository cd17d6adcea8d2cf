#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Services of the desktop the program uses around a transfer: the Shift key,
// the screen saver, the notification mail and power-off. Mail and power-off
// run external commands; tests always replace this with a recorder.
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    virtual bool shiftHeld() const = 0;
    // Off while a transfer runs, on again afterwards.
    virtual void setScreenSaverActive(bool active) = 0;
    // Hands the mail to the mail command without waiting for it to start; a
    // command that cannot take it is told on the console.
    virtual void sendMail(const QString& address, const QString& subject, const QString& body) = 0;
    // The settings dialog's test mail: sent like the notification mail, but
    // the mail command is followed to its end. `done` gets an empty text when
    // the command took the mail, otherwise why not (on the GUI thread, later).
    virtual void sendTestMail(const QString& address, const QString& subject, const QString& body,
                              std::function<void(const QString&)> done) = 0;
    // Before the program ends (or powers off): waits at most `msecs` for the
    // mail commands still running to take their mails; false when one is
    // still running then (it is left to go on).
    virtual bool waitForMails(int msecs) = 0;
    // Asks the system to power off; false when the command could not be started.
    virtual bool powerOff() = 0;
    // Whether the desktop shows tray icons (a tray host runs).
    virtual bool systemTrayAvailable() const = 0;
    // Hands a URL (a web page, a local file) to the desktop's browser or
    // viewer; false when nothing took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Where the launchers go: the desktop folder and the applications folder.
    virtual QString desktopFolder() const = 0;
    virtual QString applicationsFolder() const = 0;
    // A launcher was written to the applications folder `folder` (and the
    // file type of NC programs beside it): file managers are told of the
    // types it takes (else they find it at their next start).
    virtual void launchersChanged(const QString& folder) = 0;
};

// The mail as a sendmail-compatible program reads it on its input (-t).
QByteArray ComposeNotificationMail(const QString& address, const QString& subject,
                                   const QString& body);

// Splits a configured command line into program and arguments (quotes group
// blanks); no shell is involved.
QStringList SplitCommand(const QString& command);
