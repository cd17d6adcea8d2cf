#include "platform/system_desktop_services.h"

#include "platform/desktop_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

namespace {

const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(
        kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, method);
}

// Test runs set this so that nothing can ever mail or power off for real, even
// through a form built without a recorder.
bool actionsDisabled()
{
    return qEnvironmentVariableIsSet("KELVRA_NO_DESKTOP_ACTIONS");
}

} // namespace

// Whether the screen saver is held off, and by which hold.
struct SystemDesktopServices::ScreenSaverHold
{
    bool wanted = false; // held off, as last asked
    bool asking = false; // an Inhibit call has not been answered yet
    uint cookie = 0;     // the hold the service gave; 0: none
};

SystemDesktopServices::SystemDesktopServices(QString mailCommand, QString powerOffCommand)
    : m_mailCommand(std::move(mailCommand)), m_powerOffCommand(std::move(powerOffCommand)),
      m_screenSaver(std::make_shared<ScreenSaverHold>())
{
}

SystemDesktopServices::~SystemDesktopServices()
{
    setScreenSaverActive(true);
}

bool SystemDesktopServices::shiftHeld() const
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

void SystemDesktopServices::setScreenSaverActive(bool active)
{
    // A service that is slow to answer (or a bus that is) must not hold the
    // window: the calls go out without waiting, and a hold that comes after
    // the screen saver was wanted back is given back at once.
    const std::shared_ptr<ScreenSaverHold> hold = m_screenSaver;
    hold->wanted = !active;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (active) {
        if (hold->cookie != 0 && bus.isConnected())
            bus.send(screenSaverCall(QStringLiteral("UnInhibit")) << hold->cookie);
        hold->cookie = 0;
        return;
    }
    if (hold->cookie != 0 || hold->asking || !bus.isConnected())
        return;
    QDBusMessage inhibit = screenSaverCall(QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("Kelvra") << QStringLiteral("transfer");
    hold->asking = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(inhibit));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [hold](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         hold->asking = false;
                         const QDBusPendingReply<uint> reply = *call;
                         if (reply.isError() || reply.value() == 0)
                             return;
                         if (hold->wanted) {
                             hold->cookie = reply.value();
                             return;
                         }
                         QDBusConnection::sessionBus().send(
                             screenSaverCall(QStringLiteral("UnInhibit")) << reply.value());
                     });
}

void SystemDesktopServices::sendMail(const QString& address, const QString& subject,
                                     const QString& body)
{
    // The test mail's path; the transfer itself is over and logged, so how
    // the mail went is only worth a line on the console.
    sendTestMail(address, subject, body, [](const QString& error) {
        if (!error.isEmpty())
            std::fprintf(stderr, "kelvra: notification mail: %s\n", qUtf8Printable(error));
    });
}

void SystemDesktopServices::sendTestMail(const QString& address, const QString& subject,
                                         const QString& body,
                                         std::function<void(const QString&)> done)
{
    QStringList command = SplitCommand(m_mailCommand);
    if (command.isEmpty()) {
        done(QStringLiteral("メールコマンドが設定されていません｡"));
        return;
    }
    if (actionsDisabled()) {
        done(QStringLiteral("KELVRA_NO_DESKTOP_ACTIONS が設定されています｡"));
        return;
    }
    auto* process = new QProcess;
    m_mails.removeAll(nullptr);
    m_mails.append(process);
    auto report = std::make_shared<std::function<void(const QString&)>>(std::move(done));
    const QString program = command.takeFirst();
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report, program](QProcess::ProcessError e) {
                         // A bounded wait that ran out (Timedout) leaves the
                         // command to go on.
                         if (e != QProcess::FailedToStart || !*report)
                             return;
                         (*report)(program + QStringLiteral(" を起動できません: ") +
                                   process->errorString());
                         *report = nullptr;
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report, program](int exitCode, QProcess::ExitStatus status) {
                         if (*report) {
                             QString error;
                             if (status != QProcess::NormalExit)
                                 error = program + QStringLiteral(" が異常終了しました｡");
                             else if (exitCode != 0)
                                 error = program + QStringLiteral(" の終了コード %1").arg(exitCode);
                             const QString output =
                                 QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                             if (!error.isEmpty() && !output.isEmpty())
                                 error += QStringLiteral("\n") + output.left(500);
                             (*report)(error);
                             *report = nullptr;
                         }
                         process->deleteLater();
                     });
    // The mail goes in once the command runs; the window never waits for it.
    const QByteArray mail = ComposeNotificationMail(address, subject, body);
    QObject::connect(process, &QProcess::started, process, [process, mail] {
        process->write(mail);
        process->closeWriteChannel();
    });
    process->start(program, command);
}

bool SystemDesktopServices::waitForMails(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    bool allGone = true;
    for (const QPointer<QProcess>& process : std::as_const(m_mails)) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        // Takes the start, hands the mail over and waits for the command's end.
        process->waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1)));
        if (process && process->state() != QProcess::NotRunning)
            allGone = false;
    }
    m_mails.removeAll(nullptr);
    return allGone;
}

bool SystemDesktopServices::powerOff()
{
    QStringList command = SplitCommand(m_powerOffCommand);
    if (command.isEmpty() || actionsDisabled())
        return false;
    const QString program = command.takeFirst();
    return QProcess::startDetached(program, command);
}

bool SystemDesktopServices::systemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SystemDesktopServices::openUrl(const QUrl& url)
{
    return !actionsDisabled() && QDesktopServices::openUrl(url);
}

QString SystemDesktopServices::desktopFolder() const
{
    return DesktopFolder();
}

QString SystemDesktopServices::applicationsFolder() const
{
    return ApplicationsFolder();
}

void SystemDesktopServices::launchersChanged(const QString& folder)
{
    if (actionsDisabled())
        return;
    const QString update =
        QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!update.isEmpty())
        QProcess::startDetached(update, {folder});
    // The file type declared beside the launcher counts once its folder's
    // database is rebuilt.
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mime.isEmpty() && QFileInfo::exists(NcMimePackagePath(MimeFolderFor(folder))))
        QProcess::startDetached(mime, {MimeFolderFor(folder)});
}
