#pragma once

#include "platform/desktop_services.h"

#include <QList>
#include <QString>
#include <QStringList>

// Records what would have been done; for tests.
class RecordingDesktopServices : public DesktopServices
{
public:
    struct Mail
    {
        QString address, subject, body;
    };
    bool shiftHeld() const override { return shift; }
    void setScreenSaverActive(bool active) override { screenSaverStates.append(active); }
    void sendMail(const QString& address, const QString& subject, const QString& body) override
    {
        mails.append({address, subject, body});
        order.append("mail");
    }
    void sendTestMail(const QString& address, const QString& subject, const QString& body,
                      std::function<void(const QString&)> done) override
    {
        mails.append({address, subject, body});
        done(testMailError);
    }
    bool waitForMails(int) override
    {
        order.append("wait for mails");
        return true;
    }
    bool powerOff() override
    {
        ++powerOffs;
        order.append("power off");
        return true;
    }
    bool systemTrayAvailable() const override { return trayAvailable; }
    bool openUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return urlsOpen;
    }
    QString desktopFolder() const override { return desktop; }
    QString applicationsFolder() const override { return applications; }
    void launchersChanged(const QString& folder) override { changedLauncherFolders.append(folder); }

    bool shift = false;
    QList<bool> screenSaverStates;
    QList<Mail> mails;
    QString testMailError; // what the test mail's command reports; empty: it took the mail
    int powerOffs = 0;
    QStringList order; // mails, waits for them and power-offs as they came
    bool trayAvailable = false;
    QList<QUrl> openedUrls;
    bool urlsOpen = true; // whether a browser takes them
    QString desktop;      // the launchers' folders; empty: nowhere to write
    QString applications;
    QStringList changedLauncherFolders;
};
