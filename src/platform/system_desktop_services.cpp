#include "platform/system_desktop_services.h"

#include "platform/desktop_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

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

bool SystemDesktopServices::sendMail(const QString& address, const QString& subject,
                                     const QString& body)
{
    QStringList command = SplitCommand(m_mailCommand);
    if (command.isEmpty() || actionsDisabled())
        return false;
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            process->deleteLater();
    });
    const QString program = command.takeFirst();
    process->start(program, command);
    if (!process->waitForStarted(5000))
        return false;
    process->write(ComposeNotificationMail(address, subject, body));
    process->closeWriteChannel();
    return true;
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
    auto report = std::make_shared<std::function<void(const QString&)>>(std::move(done));
    const QString program = command.takeFirst();
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report, program](QProcess::ProcessError e) {
                         if ((e != QProcess::FailedToStart && e != QProcess::Timedout) || !*report)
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
    const QString update =
        QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!update.isEmpty() && !actionsDisabled())
        QProcess::startDetached(update, {folder});
}
