// The window's ties to the desktop: the tray icon, the launchers, help, the
// home page and the version box.
#include "ui/main_form.h"

#include "platform/app_paths.h"
#include "platform/desktop_entry.h"
#include "platform/desktop_services.h"
#include "platform/dialog_service.h"
#include "platform/ini_file.h"
#include "ui/glyphs.h"
#include "ui/status_panel_bar.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {

// Used only when the settings file has no HomePage entry under Setting; Menu_hpClick reads it
// again on each call.
const QString kDefaultHomePage = QStringLiteral("https://kelvra.example/");

} // namespace

// ---------------------------------------------------------------- the tray

void TMainForm::changeEvent(QEvent* event)
{
    // The base class handles the event first. Only a change into the minimised state goes further,
    // and only while the window is not already in the tray.
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || m_hiddenInTray)
        return;
    // Only where a tray shows the icon: elsewhere the window would be gone
    // for good, so it is minimised as usual.
    if (m_config.options.op8 && desktop().systemTrayAvailable())
        QTimer::singleShot(0, this, &TMainForm::hideToTray);
}

// Runs from a zero timer, so the window may have been restored in the meantime; the same test is
// therefore made again before anything is hidden.
void TMainForm::hideToTray()
{
    if (!isMinimized() || m_hiddenInTray)
        return;
    // The icon is made on the first hide and kept as a child of the window, so it and its
    // connection are reused by every later hide.
    if (!m_trayIcon) {
        m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
        m_trayIcon->setObjectName(QStringLiteral("TrayIcon"));
        m_trayIcon->setContextMenu(PopupMenu2);
        // Only a click or a double click asks for the window back; the context menu comes from
        // PopupMenu2.
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        trayIconClicked();
                });
    }
    // The flag is set before the tip so that changeEvent ignores the state change that hide() may
    // cause.
    hide();
    m_hiddenInTray = true;
    // The tip names the current transfer kind and the text of status panel 2 at the moment of
    // hiding.
    setTrayTip(TrayTipOnHiding(m_trayTransfer, StatusBar2->panelText(2)));
    m_trayIcon->show();
}

// An enabled Send action is taken to mean that no transfer is running.
void TMainForm::trayIconClicked()
{
    // While a transfer runs the window stays in the tray.
    if (!m_hiddenInTray || !action(QStringLiteral("Send"))->isEnabled())
        return;
    restoreFromTray();
}

// Clearing the flag lets the next minimise hide the window again; showNormal() undoes the
// minimised state, and raise() with activateWindow() bring it to the front.
void TMainForm::restoreFromTray()
{
    if (m_trayIcon)
        m_trayIcon->hide();
    m_hiddenInTray = false;
    showNormal();
    raise();
    activateWindow();
}

// Cut to kTrayTipLength characters. Before the first hide there is no icon and the tip is dropped,
// which is why hideToTray creates the icon before it sets the tip.
void TMainForm::setTrayTip(const QString& tip)
{
    if (m_trayIcon)
        m_trayIcon->setToolTip(tip.left(kTrayTipLength));
}

// False before the first hide, and again after restoreFromTray or an accepted closeEvent hides the
// icon.
bool TMainForm::trayIconShown() const
{
    return m_trayIcon && m_trayIcon->isVisible();
}

// Empty while no icon has been made.
QString TMainForm::trayTip() const
{
    return m_trayIcon ? m_trayIcon->toolTip() : QString();
}

void TMainForm::FileExit_sClick()
{
    // The icon goes with the window; an exit cancelled at its question
    // leaves the program in the tray, where it can still be reached.
    requestClose();
}

// ---------------------------------------------------------------- launchers

bool TMainForm::CreateShortcut(int where)
{
    // 1 means the desktop. Any other value, such as SendTo_setClick's 2, means the applications
    // folder.
    const bool onDesktop = where == 1;
    const QString folder = onDesktop ? desktop().desktopFolder() : desktop().applicationsFolder();
    // The icon beside the settings, where it stays as long as they do.
    QString icon = QFileInfo(AppPaths::iniFile()).absolutePath() + QStringLiteral("/kelvra.png");
    // An icon file already there is used as it is. If it cannot be written, the launcher is made
    // with no icon rather than with a path to a missing file.
    if (!QFileInfo::exists(icon) && !windowIcon().pixmap(128, 128).save(icon, "PNG"))
        icon.clear();
    const Launcher launcher =
        LauncherFor(onDesktop, folder, QCoreApplication::applicationFilePath(), icon);
    QString error;
    // The launcher offers the program for NC programs, a type declared here.
    const QString mimePackage = NcMimePackagePath(MimeFolderFor(folder));
    // The type package is written only for a launcher in the applications folder, and it goes
    // beside that folder. If the package fails, no launcher is written.
    if (!onDesktop && !folder.isEmpty() &&
        !WriteMimePackage(mimePackage, NcMimePackageText(), &error)) {
        m_dialogs->messageDialog(QStringLiteral("ｼｮｰﾄｶｯﾄを作成できませんでした｡\n") + mimePackage +
                                     QStringLiteral("\n") + error,
                                 BoxIcon::Error, BoxButton::Ok);
        return false;
    }
    // An empty folder counts as a failure. The message adds the error text only when the writer
    // gave one.
    if (folder.isEmpty() ||
        !WriteDesktopEntry(launcher.path, DesktopEntryText(launcher.entry), &error)) {
        m_dialogs->messageDialog(QStringLiteral("ｼｮｰﾄｶｯﾄを作成できませんでした｡\n") +
                                     launcher.path +
                                     (error.isEmpty() ? QString() : QStringLiteral("\n") + error),
                                 BoxIcon::Error, BoxButton::Ok);
        return false;
    }
    // Only a launcher in the applications folder is announced to the desktop.
    if (!onDesktop)
        desktop().launchersChanged(folder);
    return true;
}

void TMainForm::DeskTop_setClick()
{
    CreateShortcut(1);
}

void TMainForm::SendTo_setClick()
{
    CreateShortcut(2);
}

// ---------------------------------------------------------------- help

QString TMainForm::helpFile() const
{
    // An explicit m_helpFile wins; otherwise the help index beside the executable is used.
    return m_helpFile.isEmpty() ? AppPaths::helpIndex(QCoreApplication::applicationDirPath())
                                : m_helpFile;
}

void TMainForm::Menu_help1Click()
{
    const QString file = helpFile();
    // A missing path or a folder both give the warning.
    if (!QFileInfo(file).isFile()) {
        m_dialogs->systemBox(QStringLiteral("ﾍﾙﾌﾟﾌｧｲﾙが見つかりません｡"), QStringLiteral("ｴﾗｰ"),
                             BoxIcon::Warning, BoxButton::Ok);
        return;
    }
    // The desktop's handler gets the file first. The built-in viewer is used only when openUrl
    // returns false.
    if (desktop().openUrl(QUrl::fromLocalFile(file)))
        return;
    // No browser took it: the program's own viewer.
    if (!m_helpViewer) {
        // Built once and kept as a child of the window. Later calls find its single QTextBrowser
        // by type.
        m_helpViewer = new QDialog(this);
        m_helpViewer->setObjectName(QStringLiteral("HelpViewer"));
        m_helpViewer->setWindowTitle(QStringLiteral("Kelvra ﾍﾙﾌﾟ"));
        auto* browser = new QTextBrowser(m_helpViewer);
        browser->setObjectName(QStringLiteral("HelpBrowser"));
        browser->setAccessibleName(QStringLiteral("ﾍﾙﾌﾟ"));
        browser->setOpenExternalLinks(true);
        auto* layout = new QVBoxLayout(m_helpViewer);
        layout->addWidget(browser);
        m_helpViewer->resize(720, 600);
    }
    auto* browser = m_helpViewer->findChild<QTextBrowser*>();
    // The source is set on every call, so the viewer follows helpFile() if it has changed since
    // the viewer was built.
    browser->setSource(QUrl::fromLocalFile(file));
    m_helpViewer->show();
    m_helpViewer->raise();
    browser->setFocus();
}

void TMainForm::Menu_hpClick()
{
    // The settings file is read on each click, so an edited HomePage takes effect without a
    // restart. A failure shows the address that was tried.
    IniFile ini(AppPaths::iniFile());
    const QString page =
        ini.readString(QStringLiteral("Setting"), QStringLiteral("HomePage"), kDefaultHomePage);
    if (!desktop().openUrl(QUrl(page)))
        m_dialogs->messageDialog(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞを開けませんでした｡\n") + page,
                                 BoxIcon::Warning, BoxButton::Ok);
}

void TMainForm::Menu_verClick()
{
    // The box shows the version suffix together with the running Qt version and the name of the
    // operating system.
    const QString name = QStringLiteral("Kelvra") + m_versionSuffix;
    m_dialogs->systemBox(
        name + QStringLiteral("\n") + QStringLiteral("NCﾌﾟﾛｸﾞﾗﾑ転送 (RS-232C)  DNC運転対応\n") +
            QStringLiteral("Copyright (C) 2026 The Kelvra developers\n") +
            QStringLiteral("GNU General Public License version 3 or later\n"
                           "(GPL-3.0-or-later) の下で配布されます｡無保証です｡\n\n") +
            QStringLiteral("Qt %1 / %2")
                .arg(QString::fromLatin1(qVersion()), QSysInfo::prettyProductName()),
        name + QStringLiteral(" のﾊﾞｰｼﾞｮﾝ情報"), BoxIcon::Information, BoxButton::Ok);
}
