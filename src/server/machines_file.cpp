/*
 * Reads Machines.ini into a ServerConfiguration: the server's own [Server] keys, plus one
 * MachineSettings for each other section. Every problem is gathered as an error or a note instead
 * of stopping at the first one. MachinesFile::read builds a Reader over the IniFile and PortMap,
 * and readAll reads the server section first and then each machine section in turn. A machine is
 * kept only when its own section added no error and no earlier machine already took its port
 * identity. Relative paths resolve against the INI file's own folder.
 */
#include "server/machines_file.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/network_serial_port.h"
#include "platform/port_map.h"
#include "profiles/profile_numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The keys a machine section may hold, built once and shared by readMachine's unknown-key check
// and by the list that its error message quotes.
const QStringList& machineKeys()
{
    static const QStringList keys = {"Port",          "Profile",     "Folder",
                                     "ReceiveFolder", "AutoReceive", "RequestProgram",
                                     "RequestDelay",  "Extension",   "ReceiveTimeout"};
    return keys;
}

// Keys, section names, Y/N flags and profile letters are all compared without regard to case.
bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The profile number of "1" … "10", "O" or "P"; 0 for anything else.
int profileNumberOf(const QString& key)
{
    // "O" and "P" are checked first; the digits then map as 1–5 unchanged and 6–10 shifted up by
    // one, so "5" → 5, "6" → 7 and "10" → 11.
    if (sameText(key, QStringLiteral("O")))
        return 6;
    if (sameText(key, QStringLiteral("P")))
        return 12;
    // Only 1–9 or 10 match, with no sign and no leading zero, so "01", "0" and "11" all give 0.
    static const QRegularExpression number(QStringLiteral("^(10|[1-9])$"));
    if (!number.match(key).hasMatch())
        return 0;
    const int n = key.toInt();
    return n <= 5 ? n : n + 1;
}

// A device's identity for the one-machine-per-port rule: the same device
// reached through a link or a COM name is the same port.
QString portIdentity(const QString& device)
{
    // A network address is compared as lowercased text only, so two different spellings of one
    // host count as two ports.
    if (NetworkAddress::isNetwork(device))
        return device.toLower();
    // canonicalFilePath follows links but is empty for a path that does not exist now, such as an
    // unplugged adapter; such paths are then compared by their cleaned text.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(device) : canonical;
}

// Appends every machine and problem straight into the caller's ServerConfiguration; it holds
// references, so it lives only for the one read() call.
class Reader
{
public:
    Reader(const IniFile& file, const PortMap& ports, ServerConfiguration& out)
        : m_file(file), m_ports(ports), m_out(out), m_fileName(QFileInfo(file.path()).fileName()),
          m_base(QFileInfo(file.path()).dir())
    {
    }

    void readAll()
    {
        // A missing file gives one file-level error and nothing else; the [Server] defaults stay,
        // and the server name stays empty because readMqtt never runs.
        if (!m_file.existedOnLoad()) {
            error({}, {}, QStringLiteral("no such file (%1)").arg(m_file.path()));
            return;
        }
        readServer();
        // Maps a port identity to the first section that claimed it; only sections that read
        // cleanly enter it, so a broken earlier section does not block a later one on the same
        // port.
        QHash<QString, QString> machineOfPort;
        for (const QString& section : m_file.sections()) {
            // [server] in any case is skipped here, so it can never be read as a machine.
            if (sameText(section, QString::fromLatin1(MachinesFile::kServerSection)))
                continue;
            MachineSettings machine;
            if (!readMachine(section, machine))
                continue;
            const QString identity = portIdentity(machine.device);
            if (machineOfPort.contains(identity)) {
                error(section, QStringLiteral("Port"),
                      QStringLiteral("%1 is already the port of machine %2")
                          .arg(machine.port, machineOfPort.value(identity)));
                continue;
            }
            machineOfPort.insert(identity, section);
            m_out.machines.append(machine);
        }
        // "No machine" is added only when nothing else went wrong, so it does not pile onto other
        // errors; canRun is false either way.
        if (m_out.machines.isEmpty() && m_out.errors.isEmpty())
            error({}, {}, QStringLiteral("no machine: add a section per machine"));
    }

private:
    void readServer()
    {
        const QString section = QString::fromLatin1(MachinesFile::kServerSection);
        static const QStringList keys = {
            "Listen",   "OpenRead",         "Hosts",   "Name",       "MqttBroker",
            "MqttUser", "MqttPasswordFile", "MqttTls", "MqttCaFile", "MqttJobs"};
        // An unknown key is reported, but reading goes on so that every other problem is still
        // listed.
        for (const QString& key : m_file.keys(section)) {
            const bool known = std::any_of(keys.cbegin(), keys.cend(),
                                           [&](const QString& k) { return sameText(k, key); });
            if (!known)
                error(
                    section, key,
                    QStringLiteral("unknown key (known: %1)").arg(keys.join(QStringLiteral(", "))));
        }
        ServerSettings& server = m_out.server;
        const QString listen = value(section, QStringLiteral("Listen"));
        QString why;
        if (!listen.isEmpty() && !server.setListen(listen, &why))
            error(section, QStringLiteral("Listen"), why);
        server.openRead = readFlag(section, QStringLiteral("OpenRead"), false);
        for (const QString& host :
             value(section, QStringLiteral("Hosts")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            server.hosts.append(host.trimmed().toLower());
        readMqtt(section, server);
    }

    void readMqtt(const QString& section, ServerSettings& server)
    {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]+$"));
        server.name = value(section, QStringLiteral("Name"));
        // The default is the host name up to its first dot ("shop1.lan" → "shop1"); it is checked
        // after defaulting, so a host name with other characters is an error too.
        if (server.name.isEmpty())
            server.name = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
        if (!name.match(server.name).hasMatch())
            error(section, QStringLiteral("Name"),
                  QStringLiteral("%1: a server's name holds only letters, digits, \"-\" and \"_\"")
                      .arg(server.name));
        const QString broker = value(section, QStringLiteral("MqttBroker"));
        if (!broker.isEmpty()) {
            // The broker is parsed into a throwaway ServerSettings so it does not touch the
            // server's Listen; setListen accepts port 0, but a broker on port 0 is refused.
            ServerSettings parsed;
            QString why;
            if (!parsed.setListen(broker, &why) || parsed.listenPort == 0) {
                error(section, QStringLiteral("MqttBroker"),
                      QStringLiteral("%1 is no broker address: host:port, such as 127.0.0.1:1883")
                          .arg(broker));
            } else {
                server.mqttHost = parsed.listenHost;
                server.mqttPort = parsed.listenPort;
            }
        }
        server.mqttUser = value(section, QStringLiteral("MqttUser"));
        const QString password = value(section, QStringLiteral("MqttPasswordFile"));
        if (!password.isEmpty()) {
            // Only readability is checked here; the password's content is not read in this file.
            server.mqttPasswordFile = QDir::cleanPath(m_base.absoluteFilePath(password));
            if (!QFileInfo(server.mqttPasswordFile).isReadable())
                error(section, QStringLiteral("MqttPasswordFile"),
                      QStringLiteral("%1 cannot be read").arg(server.mqttPasswordFile));
        }
        server.mqttTls = readFlag(section, QStringLiteral("MqttTls"), false);
        const QString ca = value(section, QStringLiteral("MqttCaFile"));
        if (!ca.isEmpty()) {
            server.mqttCaFile = QDir::cleanPath(m_base.absoluteFilePath(ca));
            if (!QFileInfo(server.mqttCaFile).isReadable())
                error(section, QStringLiteral("MqttCaFile"),
                      QStringLiteral("%1 cannot be read").arg(server.mqttCaFile));
        }
        server.mqttJobs = readFlag(section, QStringLiteral("MqttJobs"), false);
    }

    bool readMachine(const QString& section, MachineSettings& m)
    {
        // Counting errors before and after tells whether this section alone added any; notes are
        // not counted, so a device missing now still yields a machine.
        const int errorsBefore = int(m_out.errors.size());
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]+$"));
        // A bad name is an error, but the rest of the section is still read so its other problems
        // show up as well.
        if (!name.match(section).hasMatch())
            error(section, {},
                  QStringLiteral("a machine's name holds only letters, digits, "
                                 "\"-\" and \"_\""));
        m.name = section;
        for (const QString& key : m_file.keys(section)) {
            const bool known = std::any_of(machineKeys().cbegin(), machineKeys().cend(),
                                           [&](const QString& k) { return sameText(k, key); });
            if (!known)
                error(section, key,
                      QStringLiteral("unknown key (known: %1)")
                          .arg(machineKeys().join(QStringLiteral(", "))));
        }
        readPort(section, m);
        readProfile(section, m);
        // Folder has no fallback, so a missing or empty value is an error; ReceiveFolder falls
        // back to Folder and must be writable, which is why Folder is read first.
        m.folder = readFolder(section, QStringLiteral("Folder"), QString(), false);
        m.receiveFolder = readFolder(section, QStringLiteral("ReceiveFolder"), m.folder, true);
        m.autoReceive = readFlag(section, QStringLiteral("AutoReceive"), true);
        readRequest(section, m);
        readExtension(section, m);
        readReceiveTimeout(section, m);
        return int(m_out.errors.size()) == errorsBefore;
    }

    // Every value is trimmed, so a value of only spaces counts as empty.
    QString value(const QString& section, const QString& key) const
    {
        return m_file.readString(section, key).trimmed();
    }

    void readPort(const QString& section, MachineSettings& m)
    {
        const QString key = QStringLiteral("Port");
        m.port = value(section, key);
        if (m.port.isEmpty()) {
            error(section, key,
                  QStringLiteral("missing: COMn, a device path, tcp://host:port "
                                 "or rfc2217://host:port"));
            return;
        }
        // A COM name is turned into a device through the port map, an absolute path is taken as it
        // is, and a network address must parse; anything else is refused.
        if (PortMap::portNumber(m.port) > 0) {
            m.device = m_ports.devicePath(m.port);
        } else if (m.port.startsWith(QLatin1Char('/'))) {
            m.device = m.port;
        } else if (NetworkAddress::isNetwork(m.port)) {
            QString why;
            if (!NetworkAddress::parse(m.port, &why)) {
                error(section, key, why);
                return;
            }
            m.device = m.port;
        } else {
            error(section, key,
                  QStringLiteral("%1 is no port: COM1 … COM%2, a device path, tcp://host:port "
                                 "or rfc2217://host:port")
                      .arg(m.port)
                      .arg(PortMap::kPortCount));
            return;
        }
        // A COM name can lead to a network address in the port map, so the device is checked again
        // here, and a network device skips the stat below.
        if (NetworkAddress::isNetwork(m.device)) {
            QString why;
            if (!NetworkAddress::parse(m.device, &why))
                error(section, key, m.port + QStringLiteral(" leads to ") + why);
            return;
        }
        struct stat info = {};
        // A device that is not there now is only a note: the machine stays configured.
        if (::stat(QFile::encodeName(m.device).constData(), &info) != 0) {
            note(section, key,
                 QStringLiteral("%1 is not there now: the machine is offline until it appears")
                     .arg(m.device));
            return;
        }
        // A path that exists but is a regular file or a folder, not a character device, is an
        // error.
        if (!S_ISCHR(info.st_mode))
            error(section, key, QStringLiteral("%1 is no serial device").arg(m.device));
    }

    void readProfile(const QString& section, MachineSettings& m)
    {
        const QString key = QStringLiteral("Profile");
        const QString text = value(section, key);
        const int number = profileNumberOf(text);
        if (number == 0) {
            error(section, key,
                  text.isEmpty() ? QStringLiteral("missing: 1 … 10, O or P")
                                 : QStringLiteral("%1 is no profile: 1 … 10, O or P").arg(text));
            return;
        }
        m.SetNo = number;
        // The key is stored in upper case, so "o" becomes "O".
        m.profileKey = text.toUpper();
    }

    QString readFolder(const QString& section, const QString& key, const QString& fallback,
                       bool written)
    {
        QString path = value(section, key);
        if (path.isEmpty()) {
            // Without a fallback, a key that is absent and a key that is present but empty give
            // different messages; with a fallback, neither case is an error and the fallback is
            // returned.
            if (fallback.isEmpty() && !m_file.hasKey(section, key))
                error(section, key, QStringLiteral("missing: the machine's program folder"));
            else if (fallback.isEmpty() && m_file.hasKey(section, key))
                error(section, key, QStringLiteral("empty"));
            return fallback;
        }
        // A relative path resolves against the INI file's folder and is then cleaned of "." and
        // ".." parts.
        path = QDir::cleanPath(m_base.absoluteFilePath(path));
        const QFileInfo info(path);
        // Only the first failing check is reported; for a written folder, writability is tested
        // before readability.
        if (!info.isDir())
            error(section, key, QStringLiteral("%1 is no folder").arg(path));
        else if (written && !info.isWritable())
            error(section, key, QStringLiteral("%1 cannot be written").arg(path));
        else if (!info.isReadable())
            error(section, key, QStringLiteral("%1 cannot be read").arg(path));
        return path;
    }

    bool readFlag(const QString& section, const QString& key, bool fallback)
    {
        const QString text = value(section, key);
        // An empty value gives the fallback; otherwise only Y or N in any case is accepted, and
        // anything else is an error that also returns the fallback.
        if (text.isEmpty())
            return fallback;
        if (sameText(text, QStringLiteral("Y")))
            return true;
        if (sameText(text, QStringLiteral("N")))
            return false;
        error(section, key, QStringLiteral("%1 is neither Y nor N").arg(text));
        return fallback;
    }

    void readRequest(const QString& section, MachineSettings& m)
    {
        const QString key = QStringLiteral("RequestProgram");
        const QString text = value(section, key);
        if (!text.isEmpty()) {
            // The O is optional and the number has 1–8 digits, so "O9999" and "9999" both give
            // 9999, and "O0012" gives 12, which requestProgram shows as "O12".
            static const QRegularExpression number(QStringLiteral("^[Oo]?([0-9]{1,8})$"));
            const QRegularExpressionMatch match = number.match(text);
            if (match.hasMatch())
                m.requestNumber = match.captured(1).toInt();
            else
                error(section, key, QStringLiteral("%1 is no program number (O9999)").arg(text));
        }
        const QString delayKey = QStringLiteral("RequestDelay");
        const QString delay = value(section, delayKey);
        // RequestDelay is read even when RequestProgram is unset; an empty value keeps the default
        // of 5 seconds.
        if (delay.isEmpty())
            return;
        bool ok = false;
        const int seconds = delay.toInt(&ok);
        if (!ok || seconds < 0 || seconds > MachinesFile::kMaxRequestDelaySeconds)
            error(section, delayKey,
                  QStringLiteral("%1 is no number of seconds from 0 to %2")
                      .arg(delay)
                      .arg(MachinesFile::kMaxRequestDelaySeconds));
        else
            m.requestDelaySeconds = seconds;
    }

    void readReceiveTimeout(const QString& section, MachineSettings& m)
    {
        const QString key = QStringLiteral("ReceiveTimeout");
        const QString text = value(section, key);
        if (text.isEmpty())
            return;
        bool ok = false;
        const int seconds = text.toInt(&ok);
        // The range is 1–86400, so unlike RequestDelay a value of 0 is refused.
        if (!ok || seconds < 1 || seconds > MachinesFile::kMaxReceiveTimeoutSeconds)
            error(section, key,
                  QStringLiteral("%1 is no number of seconds from 1 to %2")
                      .arg(text)
                      .arg(MachinesFile::kMaxReceiveTimeoutSeconds));
        else
            m.receiveTimeoutSeconds = seconds;
    }

    void readExtension(const QString& section, MachineSettings& m)
    {
        const QString key = QStringLiteral("Extension");
        // An absent key keeps the ".NC" default, while a key present but empty clears it.
        if (!m_file.hasKey(section, key))
            return;
        QString text = value(section, key);
        if (text.isEmpty()) {
            m.extension.clear(); // programs are files without an extension
            return;
        }
        // A leading dot is added when it is missing and the case is kept: "nc" → ".nc"; the name
        // after the dot must be 1–16 characters.
        if (!text.startsWith(QLatin1Char('.')))
            text.prepend(QLatin1Char('.'));
        static const QRegularExpression extension(QStringLiteral("^\\.[A-Za-z0-9_-]{1,16}$"));
        if (!extension.match(text).hasMatch())
            error(section, key, QStringLiteral("%1 is no file extension (.NC)").arg(text));
        else
            m.extension = text;
    }

    // Problems record only the file's name, not its full path, together with the section and the
    // key.
    void error(const QString& section, const QString& key, const QString& message)
    {
        m_out.errors.append({m_fileName, section, key, message});
    }
    void note(const QString& section, const QString& key, const QString& message)
    {
        m_out.notes.append({m_fileName, section, key, message});
    }

    const IniFile& m_file;
    const PortMap& m_ports;
    ServerConfiguration& m_out;
    QString m_fileName;
    QDir m_base;
};

} // namespace

bool MachineSettings::osp() const
{
    return ProfileNumbers::isOsp(SetNo);
}

QString MachineSettings::requestProgram() const
{
    // -1 turns requests off and gives an empty string; otherwise the result is "O" followed by the
    // number without padding.
    return requestNumber < 0 ? QString() : QStringLiteral("O%1").arg(requestNumber);
}

bool ServerSettings::setListen(const QString& text, QString* why)
{
    // host:port, [v6]:port
    static const QRegularExpression form(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]\\s]+):([0-9]{1,5})$"));
    // The host is either a bracketed IPv6 address or a run with no colon, bracket or whitespace,
    // so an unbracketed "::1:8310" fails; "[::1]:8310" gives the host "::1".
    const QRegularExpressionMatch match = form.match(text.trimmed());
    const int port = match.hasMatch() ? match.captured(2).toInt() : 0;
    // Port 0 passes, while 65536–99999 fit the five digits but are refused; on failure listenHost
    // and listenPort are left unchanged.
    if (!match.hasMatch() || port > 65535) { // 0: any free port (tests)
        *why = QStringLiteral("%1 is no address: host:port, such as 127.0.0.1:%2")
                   .arg(text)
                   .arg(kDefaultPort);
        return false;
    }
    QString host = match.captured(1);
    // The brackets are stripped so that listenHost holds the bare IPv6 address.
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    listenHost = host;
    listenPort = port;
    return true;
}

QString ServerSettings::listenText() const
{
    // A host with a colon is wrapped in brackets again, so setListen and listenText round-trip:
    // "::1" with 8310 → "[::1]:8310".
    const QString host = listenHost.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + listenHost + QLatin1Char(']')
                             : listenHost;
    return host + QLatin1Char(':') + QString::number(listenPort);
}

QString ConfigProblem::text() const
{
    // An empty section or key is left out, so a file-level problem reads "Machines.ini: no
    // machine: …".
    QString where = file;
    if (!section.isEmpty())
        where += QStringLiteral(" [") + section + QLatin1Char(']');
    if (!key.isEmpty())
        where += QLatin1Char(' ') + key;
    return where + QStringLiteral(": ") + message;
}

namespace MachinesFile {

// Problems are named after this file, and COM names are resolved through `ports`; nothing outside
// the returned value is changed.
ServerConfiguration read(const IniFile& file, const PortMap& ports)
{
    ServerConfiguration out;
    Reader(file, ports, out).readAll();
    return out;
}

ServerConfiguration load()
{
    // The port map is loaded fresh on each call, so load() always uses the port names as they are
    // now.
    const IniFile file(AppPaths::inPlace(QString::fromLatin1(kFileName)));
    return read(file, PortMap::load());
}

} // namespace MachinesFile
