/*
 * Turns the program's arguments into pending work and into calls on the window, one argument at a
 * time, first to last. Each argument loses a leading switch mark and is matched, without regard to
 * case, through its upper-cased copy against six rules in order, the first that applies taking it:
 * collect a file, send the collection, open an absolute path, send a file, receive into a file,
 * then END and N=. CommandLineState carries the flags from one argument to the next, so an earlier
 * argument can block a later one, and CommandLineHost does the editor, folder and box work.
 */
#include "app/command_line.h"

#include "platform/dialog_service.h"
#include "platform/native_path.h"
#include "profiles/profile_numbers.h"

#include <QFile>

#include <sys/stat.h>

namespace {

const QLatin1String kSwitchKeys[] = {
    QLatin1String("S01="), QLatin1String("S02="), QLatin1String("S03="), QLatin1String("S04="),
    QLatin1String("S05="), QLatin1String("S06="), QLatin1String("S07="), QLatin1String("S08="),
    QLatin1String("S09="), QLatin1String("S10="), QLatin1String("SE=Y"), QLatin1String("S="),
    QLatin1String("R="),   QLatin1String("N=")};

// A "/" in front of a key at the start of an argument is only the switch mark
// (/S=O1.NC, /N=3, /END); every other "/" belongs to a path.
QString withoutSwitchMark(const QString& argument)
{
    if (!argument.startsWith(QLatin1Char('/')))
        return argument;
    const QString rest = argument.mid(1);
    if (rest.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
        return rest;
    for (QLatin1String key : kSwitchKeys) {
        if (rest.startsWith(key, Qt::CaseInsensitive))
            return rest;
    }
    // A path such as /home/u/O1.NC starts with no key, so it keeps its slash and can reach the
    // absolute-path rule.
    return argument;
}

// Deletes the key where it was found in the upper-cased argument.
QString removeKey(const QString& argument, const QString& upper, QLatin1String key)
{
    // The key's position comes from the upper-cased copy so it is found whatever its case, while
    // the text it is removed from keeps the file name's own case: s=o1.nc gives o1.nc.
    QString result = argument;
    result.remove(upper.indexOf(key), key.size());
    return result;
}

QString resolve(const QString& argument, const QString& name, const CommandLineHost& host)
{
    // Any slash in the argument means the file was named by a path, and the text without its key
    // is used as it stands; only a bare name goes into the data folder, with a trailing slash
    // dropped so that folder /home/u/ and S=O1.NC give /home/u/O1.NC.
    if (argument.contains(QLatin1Char('/')))
        return name;
    QString folder = host.dataFolder();
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + name;
}

void reportMissing(CommandLineHost& host, const QString& file)
{
    host.dialogs().messageDialog(QStringLiteral("送信ﾃﾞｰﾀ\n") + file +
                                     QStringLiteral("が見つかりません｡"),
                                 BoxIcon::Error, BoxButton::Yes);
}

bool noTransferRequested(const CommandLineState& s)
{
    // Both flags stay 'N' until a send or receive is requested; after that the collect, send and
    // receive rules pass over every later argument.
    return s.PendingSend == 'N' && s.PendingReceive == 'N';
}

// Opens the file for sending and requests the send; reports a missing file.
void requestSend(CommandLineState& state, CommandLineHost& host)
{
    if (IsExistingFile(state.TransferFileName)) {
        // A file that cannot be read is never sent as whatever the editor holds.
        state.PendingSend = host.openForSending(state.TransferFileName) ? 'Y' : 'N';
    } else {
        reportMissing(host, state.TransferFileName);
        state.PendingSend = 'N';
    }
}

// Reads the value of N=; false when it is not a whole number.
bool parseProfileNumber(const QString& text, int* n)
{
    bool ok = false;
    // Surrounding spaces are ignored and anything else fails: " 3 " gives 3, "3a" gives false.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    *n = value;
    return true;
}

} // namespace

bool IsExistingFile(const QString& path)
{
    struct stat info;
    // The path is encoded for the file system before stat; a stat failure or a folder both count
    // as not existing.
    return ::stat(NativePath::encode(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void ProcessCommandLine(const QStringList& arguments, CommandLineState& state,
                        CommandLineHost& host)
{
    for (const QString& original : arguments) {
        const QString a = withoutSwitchMark(original);
        const QString u = a.toUpper();

        // 1. Collect a file into the collection.
        QLatin1String collectKey("");
        // Only the ten collection keys are searched, and the first one found is the one removed
        // from the argument.
        for (int i = 0; i < 10; ++i) {
            if (u.contains(kSwitchKeys[i])) {
                collectKey = kSwitchKeys[i];
                break;
            }
        }
        // With a transfer already pending, a collection argument is not collected but falls
        // through to the later rules.
        if (collectKey.size() > 0 && noTransferRequested(state)) {
            state.TransferFileName = resolve(a, removeKey(a, u, collectKey), host);
            if (IsExistingFile(state.TransferFileName)) {
                host.collectFile(state.TransferFileName);
            } else {
                reportMissing(host, state.TransferFileName);
                state.PendingSend = 'N';
            }
            continue;
        }

        // 2. Send the collection.
        if (u.contains(QLatin1String("SE=Y")) && noTransferRequested(state)) {
            state.TransferFileName = host.collectionFile();
            requestSend(state, host);
            continue;
        }

        const bool hasSend = u.contains(QLatin1String("S="));
        const bool hasReceive = u.contains(QLatin1String("R="));

        // 3. Open a file given by its absolute path.
        if (a.startsWith(QLatin1Char('/')) && !hasSend && !hasReceive &&
            !state.CommandLineFileOpened) {
            // The editor's changes are offered for saving before the file replaces them; no send
            // is requested here, whatever openForSending returns.
            host.saveChangesPrompt();
            state.TransferFileName = a;
            host.openForSending(a);
            state.CommandLineFileOpened = true;
            continue;
        }

        // 4. Send a file.
        if (hasSend && noTransferRequested(state)) {
            state.TransferFileName = resolve(a, removeKey(a, u, QLatin1String("S=")), host);
            requestSend(state, host);
            continue;
        }

        // 5. Receive into a file (or, for the OSP profiles, a folder).
        if (hasReceive && noTransferRequested(state)) {
            state.TransferFileName = resolve(a, removeKey(a, u, QLatin1String("R=")), host);
            if (IsExistingFile(state.TransferFileName)) {
                const int answer = host.dialogs().messageDialog(
                    QStringLiteral("すでに") + state.TransferFileName +
                        QStringLiteral("が有ります｡\n上書きしますか？"),
                    BoxIcon::Warning, BoxButton::Yes | BoxButton::No);
                state.PendingReceive = answer == BoxButton::Yes ? 'Y' : 'N';
            } else {
                state.PendingReceive = 'Y';
            }
            continue;
        }

        // 6. Anything else.
        if (u.contains(QLatin1String("END")) && a.size() <= 4)
            state.ExitAfterTransfer = true;
        if (u.contains(QLatin1String("N="))) {
            const QString written = removeKey(a, u, QLatin1String("N="));
            int n = 0;
            if (!parseProfileNumber(written, &n)) {
                host.dialogs().messageDialog(QStringLiteral("通信設定番号\n") + written +
                                                 QStringLiteral("は数値ではありません｡"),
                                             BoxIcon::Error, BoxButton::Ok);
                state.stoppedOnBadNumber = true;
                // A value that is not a number stops the processing: no later argument is applied,
                // and stoppedOnBadNumber lets the caller see why.
                break;
            }
            // A number past the last profile is reported and processing goes on; zero or a
            // negative number is passed over without a box.
            if (n > ProfileNumbers::kCount) {
                host.dialogs().messageDialog(QStringLiteral("通信設定番号\n") + written +
                                                 QStringLiteral("は存在しません｡"),
                                             BoxIcon::Error, BoxButton::Yes);
            } else if (n >= 1) {
                host.selectProfile(ProfileNumbers::fromCommandLine(n));
            }
        }
    }
    // Only the first absolute path of a call is opened; clearing the flag lets the next call open
    // one again.
    state.CommandLineFileOpened = false;
}

bool ResetCollectionFile(const QString& path, QString* error)
{
    QFile file(path);
    // Truncate creates a missing file and empties an existing one; the file closes when it goes
    // out of scope, and error may be null.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
