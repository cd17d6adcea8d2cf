#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IniFile;
class PortMap;

// One machine the server serves, as its section of Machines.ini describes it.
struct MachineSettings
{
    QString name;   // the section name: letters, digits, "-" and "_"
    QString port;   // as written: "COM3", a device path or a server address
    QString device; // what the port leads to
    QString profileKey = QStringLiteral("1"); // "1" … "10", "O" or "P"
    int SetNo = 1;                            // the profile's number
    QString folder;                           // programs are sent only from here
    QString receiveFolder;                    // received programs go here
    bool autoReceive = true;
    int requestNumber = -1; // program number of a remote request; -1: off
    int requestDelaySeconds = 5;
    // A tape that brings no byte for this long is cut (kept as incomplete),
    // and a send that waits this long for the control's start gives up.
    int receiveTimeoutSeconds = 60;
    QString extension = QStringLiteral(".NC");

    bool osp() const;
    // "O9999", or empty when remote requests are off.
    QString requestProgram() const;
};

// Something wrong with the configuration, where it is.
struct ConfigProblem
{
    QString file;
    QString section; // empty: the file as a whole
    QString key;     // empty: the section as a whole
    QString message;

    // "Machines.ini [Mill-1] Port: no such port COM31"
    QString text() const;
};

// The server's own keys, section [Server].
struct ServerSettings
{
    static constexpr int kDefaultPort = 8310;
    QString listenHost = QStringLiteral("127.0.0.1"); // Listen=host:port
    int listenPort = kDefaultPort;
    bool openRead = false; // OpenRead=Y: other hosts may read without the token
    QStringList hosts;     // Hosts=: further names the server is reached by

    // MQTT: the server's name in the topics, and the broker (empty: off).
    QString name;
    QString mqttHost;
    int mqttPort = 1883;
    QString mqttUser;
    QString mqttPasswordFile; // the password is never in the INI file
    bool mqttTls = false;
    QString mqttCaFile;
    bool mqttJobs = false; // take send/DNC/stop requests from the broker

    // "127.0.0.1:8310", "[::1]:8310"; false with `why` when it is none.
    bool setListen(const QString& text, QString* why);
    QString listenText() const;
};

struct ServerConfiguration
{
    ServerSettings server;
    QList<MachineSettings> machines;
    QList<ConfigProblem> errors; // the server cannot run with these
    QList<ConfigProblem> notes;  // worth knowing, no error (an adapter unplugged now)

    bool canRun() const { return errors.isEmpty() && !machines.isEmpty(); }
};

namespace MachinesFile {

inline constexpr const char* kFileName = "Machines.ini";
// The section that holds the server's own keys, not a machine.
inline constexpr const char* kServerSection = "Server";
inline constexpr int kMaxRequestDelaySeconds = 3600;
inline constexpr int kMaxReceiveTimeoutSeconds = 86400;

// Reads the machines of `file` (its path names it in problems); COM names
// lead through `ports`.
ServerConfiguration read(const IniFile& file, const PortMap& ports);
// Machines.ini and [Ports] of kelvra.INI from the settings folder.
ServerConfiguration load();

} // namespace MachinesFile
