#include "platform/system_desktop_services.h"

#include "platform/desktop_entry.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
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

QDBusInterface* screenSaver()
{
    static QDBusInterface* interface = [] {
        if (!QDBusConnection::sessionBus().isConnected())
            return static_cast<QDBusInterface*>(nullptr);
        auto* i = new QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"),
                                     QStringLiteral("/org/freedesktop/ScreenSaver"),
                                     QStringLiteral("org.freedesktop.ScreenSaver"),
                                     QDBusConnection::sessionBus());
        return i->isValid() ? i : (delete i, static_cast<QDBusInterface*>(nullptr));
    }();
    return interface;
}

// Test runs set this so that nothing can ever mail or power off for real, even
// through a form built without a recorder.
bool actionsDisabled()
{
    return qEnvironmentVariableIsSet("KELVRA_NO_DESKTOP_ACTIONS");
}

} // namespace

SystemDesktopServices::SystemDesktopServices(QString mailCommand, QString powerOffCommand)
    : m_mailCommand(std::move(mailCommand)), m_powerOffCommand(std::move(powerOffCommand))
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
    if (active == (m_inhibitCookie == 0))
        return;
    QDBusInterface* saver = screenSaver();
    if (!saver)
        return;
    if (active) {
        saver->call(QStringLiteral("UnInhibit"), m_inhibitCookie);
        m_inhibitCookie = 0;
    } else {
        const QDBusReply<uint> reply = saver->call(
            QStringLiteral("Inhibit"), QStringLiteral("Kelvra"), QStringLiteral("transfer"));
        if (reply.isValid())
            m_inhibitCookie = reply.value();
    }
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
