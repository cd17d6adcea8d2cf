// kelvra-server: serves every machine of a shop at once, unattended. See
// README.md, section "kelvra-server".

#include "app/configuration.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/native_path.h"
#include "platform/termination_signals.h"
#include "profiles/profile_numbers.h"
#include "server/dnc_server.h"
#include "server/job_socket.h"
#include "server/machine_worker.h"
#include "server/machines_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// Written to stderr by usage() after a bad command line, and to stdout by --help.
const char kUsage[] =
    "usage: kelvra-server [--home DIR]                  serve every machine of Machines.ini\n"
    "       kelvra-server --check [--home DIR]          check the configuration, open no port\n"
    "       --listen ADDR:PORT                          the HTTP interface (default "
    "127.0.0.1:8310)\n"
    "       kelvra-server --send MACHINE FILE [--home DIR]\n"
    "       kelvra-server --dnc MACHINE FILE [MAIN] [--home DIR]\n"
    "                                                   hand a job to the running server\n"
    "       kelvra-server --version | --help\n"
    "The settings folder: --home DIR, else $KELVRA_HOME, else ~/.config/kelvra.\n";

// Prints the problem when there is one, then the usage text, and ends the process with status 2.
// It never returns, so parse() may call it halfway through reading an option's value.
[[noreturn]] void usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "kelvra-server: %s\n", problem);
    std::fputs(kUsage, stderr);
    std::exit(2);
}

// What parse() keeps of the command line: job stays empty unless --send or --dnc was given, and
// main is only filled for --dnc.
struct Arguments
{
    bool check = false;
    QString listen; // --listen ADDR:PORT
    QString job;    // "send" or "dnc"
    QString machine, file, main;
};

// Reads from index 1 on, since index 0 is the program. --home is not stored: it becomes
// KELVRA_HOME as an absolute path at once, so every later settings lookup in this process sees it.
// Example: "--dnc M1 A.NC MAIN" gives job "dnc", machine "M1", file "A.NC", main "MAIN".
Arguments parse(const QStringList& args)
{
    Arguments a;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Takes the next argument as the current option's value and moves i past it. A missing
        // value, or one that begins with "--", ends the process through usage(what).
        auto value = [&](const char* what) {
            if (i + 1 >= args.size() || args[i + 1].startsWith(QStringLiteral("--")))
                usage(what);
            return args[++i];
        };
        if (arg == QStringLiteral("--home")) {
            const QString dir = value("--home needs a folder");
            qputenv("KELVRA_HOME", QFile::encodeName(QDir(dir).absolutePath()));
        } else if (arg == QStringLiteral("--listen")) {
            a.listen = value("--listen needs an address, such as 127.0.0.1:8310");
        } else if (arg == QStringLiteral("--check")) {
            a.check = true;
        } else if (arg == QStringLiteral("--send") || arg == QStringLiteral("--dnc")) {
            if (!a.job.isEmpty())
                usage("one job at a time");
            // Strips the leading "--", leaving "send" or "dnc".
            a.job = arg.mid(2);
            a.machine = value("--send and --dnc need a machine and a file");
            a.file = value("--send and --dnc need a machine and a file");
            // The optional MAIN is taken only for --dnc and only when the next argument is no
            // option; after --send a third word falls to "unknown argument".
            if (a.job == QStringLiteral("dnc") && i + 1 < args.size() &&
                !args[i + 1].startsWith(QStringLiteral("--")))
                a.main = args[++i];
        } else if (arg == QStringLiteral("--version")) {
            std::printf("kelvra-server %s\n", KELVRA_VERSION);
            std::exit(0);
        } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            usage(qPrintable(QStringLiteral("unknown argument %1").arg(arg)));
        }
    }
    if (a.check && !a.job.isEmpty())
        usage("--check hands no job");
    return a;
}

// One line per machine for --check. The device is shown only when it differs from the port. A
// negative requestNumber means remote requests are off.
QString machineLine(const MachineSettings& m)
{
    QString line = m.name + QStringLiteral(": port ") + m.port;
    if (m.device != m.port)
        line += QStringLiteral(" (") + m.device + QLatin1Char(')');
    line += QStringLiteral(", profile ") + m.profileKey;
    line += QStringLiteral(", programs from ") + m.folder;
    line += QStringLiteral(", received into ") + m.receiveFolder;
    line += QStringLiteral(", extension ") +
            (m.extension.isEmpty() ? QStringLiteral("none") : m.extension);
    line +=
        m.autoReceive ? QStringLiteral(", auto-receive on") : QStringLiteral(", auto-receive off");
    if (m.requestNumber >= 0)
        line += QStringLiteral(", remote requests %1 answered after %2 s")
                    .arg(m.requestProgram())
                    .arg(m.requestDelaySeconds);
    else
        line += QStringLiteral(", remote requests off");
    return line;
}

// Prints the settings folder, the listen address, each machine and every note and error, and
// returns 1 when the configuration cannot run, else 0. A missing profile file is only a note,
// because the profile's defaults stand in.
int check(const ServerConfiguration& configuration)
{
    std::printf("settings folder %s\n", qPrintable(AppPaths::settingsFolder()));
    std::printf("HTTP interface on %s%s\n", qPrintable(configuration.server.listenText()),
                configuration.server.openRead ? ", open to read from other hosts" : "");
    for (const MachineSettings& m : configuration.machines) {
        std::printf("%s\n", qPrintable(machineLine(m)));
        const QString profileFile = AppPaths::inPlace(ProfileNumbers::fileName(m.SetNo));
        if (!QFileInfo::exists(profileFile))
            std::printf("note: %s [%s] Profile: %s is missing: the profile's defaults are used\n",
                        MachinesFile::kFileName, qPrintable(m.name),
                        qPrintable(QFileInfo(profileFile).fileName()));
    }
    for (const ConfigProblem& note : configuration.notes)
        std::printf("note: %s\n", qPrintable(note.text()));
    for (const ConfigProblem& error : configuration.errors)
        std::printf("error: %s\n", qPrintable(error.text()));
    if (!configuration.canRun()) {
        std::printf("the configuration cannot run: %lld error(s)\n",
                    static_cast<long long>(configuration.errors.size()));
        return 1;
    }
    std::printf("the configuration can run: %lld machine(s)\n",
                static_cast<long long>(configuration.machines.size()));
    return 0;
}

} // namespace

// Runs in one of three modes: a job handed to a running server, a --check, or the server itself.
// The first two return before any port or HTTP interface opens.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvra-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    // By their bytes: a file named in Shift-JIS is named exactly.
    const Arguments args =
        parse(QStringList{app.arguments().value(0)} + NativePath::arguments(argc, argv));

    // A job goes to the running server through its socket. Machines.ini is not loaded for it, and
    // the exit status is the one RunJobClient returns.
    if (!args.job.isEmpty()) {
        QJsonObject request{{"job", args.job}, {"machine", args.machine}, {"file", args.file}};
        if (!args.main.isEmpty())
            request.insert(QStringLiteral("main"), args.main);
        return RunJobClient(DncServer::socketPath(), request);
    }

    ServerConfiguration configuration = MachinesFile::load();
    // The --listen override is applied before --check, so --check reports it. An address setListen
    // refuses ends the process through usage with status 2.
    if (!args.listen.isEmpty()) {
        QString why;
        if (!configuration.server.setListen(args.listen, &why))
            usage(qPrintable(QStringLiteral("--listen: ") + why));
    }
    if (args.check)
        return check(configuration);
    if (!configuration.canRun()) {
        for (const ConfigProblem& error : configuration.errors)
            std::fprintf(stderr, "kelvra-server: %s\n", qPrintable(error.text()));
        std::fprintf(stderr, "kelvra-server: the configuration cannot run (see --check)\n");
        return 1;
    }
    for (const ConfigProblem& note : configuration.notes)
        std::fprintf(stderr, "kelvra-server: %s\n", qPrintable(note.text()));

    // The general settings are read from the ini file, apart from Machines.ini, and only their
    // options reach the server.
    const Configuration settings = ConfigurationFile::read(IniFile(AppPaths::iniFile()));
    DncServer server(configuration, settings.options);
    // A termination signal only asks the server to stop; the process ends when the server reports
    // stopped.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &server,
                     [&server](int number) {
                         std::fprintf(stderr, "kelvra-server: signal %d: stopping\n", number);
                         server.stop();
                     });
    // After a clean stop, the event loop ends and main goes on to stopHttp. After an unclean one,
    // _exit ends the process at once, skipping stopHttp and every destructor.
    QObject::connect(&server, &DncServer::stopped, &app, [](bool clean) {
        std::fprintf(stderr, "kelvra-server: stopped%s\n",
                     clean ? "" : " (a transfer did not end in time)");
        std::fflush(stderr);
        if (!clean)
            ::_exit(0); // a transfer thread still blocks: the process's end frees its port
        QCoreApplication::exit(0);
    });
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "kelvra-server: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "kelvra-server %s: serving %lld machine(s) from %s\n", KELVRA_VERSION,
                 static_cast<long long>(server.machines().size()),
                 qPrintable(AppPaths::settingsFolder()));
    // The announced address carries the port the server reports from httpPort(), not necessarily
    // the configured one.
    ServerSettings listening = configuration.server;
    listening.listenPort = server.httpPort();
    std::fprintf(stderr, "kelvra-server: dashboard and API on http://%s/\n",
                 qPrintable(listening.listenText()));
    std::fflush(stderr);
    // Returns only after the stopped handler calls exit after a clean stop.
    const int status = app.exec();
    server.stopHttp();
    return status;
}
