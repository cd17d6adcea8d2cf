#pragma once

#include "platform/desktop_services.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <memory>

// The real desktop: keyboard state from the window system, the freedesktop
// screen-saver inhibit interface where a session bus offers it, mail through
// a sendmail-compatible command and power-off through a system command.
// Commands run without a shell. The screen-saver calls never wait for the
// bus: the window's thread goes on while they are answered.
class SystemDesktopServices : public DesktopServices
{
public:
    SystemDesktopServices(QString mailCommand, QString powerOffCommand);
    ~SystemDesktopServices() override;

    bool shiftHeld() const override;
    void setScreenSaverActive(bool active) override;
    void sendMail(const QString& address, const QString& subject, const QString& body) override;
    void sendTestMail(const QString& address, const QString& subject, const QString& body,
                      std::function<void(const QString&)> done) override;
    bool waitForMails(int msecs) override;
    bool powerOff() override;
    bool systemTrayAvailable() const override;
    bool openUrl(const QUrl& url) override;
    QString desktopFolder() const override;
    QString applicationsFolder() const override;
    void launchersChanged(const QString& folder) override;

    static QString defaultMailCommand() { return QStringLiteral("/usr/sbin/sendmail -t"); }
    static QString defaultPowerOffCommand() { return QStringLiteral("systemctl poweroff"); }

private:
    QString m_mailCommand;
    QString m_powerOffCommand;
    QList<QPointer<QProcess>> m_mails; // mail commands started, until they are gone
    struct ScreenSaverHold;
    // Shared with a call still being answered, which may outlive this object.
    std::shared_ptr<ScreenSaverHold> m_screenSaver;
};
