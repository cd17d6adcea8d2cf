/*
 * Checks ReplaceFile and ReplacingFile, which write new bytes through a temporary file in the
 * target's folder and replace the old file only on commit. A table of cases prepares a folder,
 * writes, and then checks the bytes, the mode, any symbolic link and that no temporary file with
 * the .kelvra- prefix remains. Failing cases must leave the old file and report the strerror text
 * for the expected errno. Cases that depend on permissions switch root's file access to the nobody
 * ids through Unprivileged. The other tests cover cancel, a writer dropped without commit, and
 * filling the temporary file by its path.
 */
#include "platform/replace_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// POSIX calls below need the file name as bytes.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void put(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // chmod runs after the file is closed, so the file gets exactly this mode whatever the umask
    // is. An ASSERT here only returns from put, not from the test.
    ASSERT_EQ(::chmod(native(path).constData(), mode), 0);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // An unreadable file gives a marker text that matches no expected contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    // 07777 keeps the permission and special bits and drops the file type bits; a failed stat
    // gives 0.
    return ::stat(native(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t currentUmask()
{
    // The umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

QStringList temporaryFilesUnder(const QString& dir)
{
    QStringList found;
    // Hidden is needed because the temporary names start with a dot. Subfolders are searched so
    // that leftovers in real/ or locked/ are found too.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QStringLiteral(".kelvra-")))
            found.append(it.filePath());
    }
    return found;
}

QString reason(int error)
{
    // ReplaceFile's error text must equal the C library's message for the expected errno.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Root may write anywhere: while this lives, files are reached as nobody.
class Unprivileged
{
public:
    // Only the filesystem ids change, which affect file access checks alone. When the process is
    // not root, nothing is changed, since permissions already apply to it.
    Unprivileged()
    {
        if (::geteuid() != 0)
            return;
        ::setfsgid(65534);
        ::setfsuid(65534);
        m_dropped = true;
    }
    ~Unprivileged()
    {
        if (!m_dropped)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }

private:
    // Set only when the ids were switched, so the destructor undoes only that.
    bool m_dropped = false;
};

struct Case
{
    const char* name;
    // Fills the folder; gives the path to write.
    std::function<QString(const QString& dir)> prepare;
    // Options passed to ReplaceFile; the table uses Executable in one case.
    ReplacingFile::Options options;
    int error;         // 0: written; else the errno whose text is reported
    const char* file;  // where the bytes land, or the old file that must stay
    mode_t mode;       // its mode after the write (0: the umask's default)
    const char* link;  // a link that must still be one, or ""
    bool unprivileged; // written as a user who is not root
};

const Case kCases[] = {
    {"a new file", [](const QString& d) { return d + "/new.nc"; }, {}, 0, "new.nc", 0, "", false},
    {"a replaced file keeps its mode",
     [](const QString& d) {
         put(d + "/old.nc", "old", 0640);
         return d + "/old.nc";
     },
     {},
     0,
     "old.nc",
     0640,
     "",
     false},
    {"the execute bits are added to the kept mode",
     [](const QString& d) {
         // The kept mode 0640 with execute for owner, group and others gives 0751.
         put(d + "/a.desktop", "old", 0640);
         return d + "/a.desktop";
     },
     ReplacingFile::Executable, 0, "a.desktop", 0751, "", false},
    {"through a link into another folder, which stays a link",
     [](const QString& d) {
         // The link is relative, so it resolves against d. The bytes must land in real/O1.nc, and
         // O1.nc must still be a link.
         QDir(d).mkdir("real");
         put(d + "/real/O1.nc", "old", 0600);
         ::symlink("real/O1.nc", native(d + "/O1.nc").constData());
         return d + "/O1.nc";
     },
     {},
     0,
     "real/O1.nc",
     0600,
     "O1.nc",
     false},
    {"a link to a file not made yet",
     [](const QString& d) {
         QDir(d).mkdir("real");
         ::symlink((d + "/real/O2.nc").toUtf8().constData(), native(d + "/O2.nc").constData());
         return d + "/O2.nc";
     },
     {},
     0,
     "real/O2.nc",
     0,
     "O2.nc",
     false},
    {"a folder that cannot be written",
     [](const QString& d) {
         // The folder becomes read-only after the file is placed in it, so nothing new can be made
         // there even though the file itself is writable.
         QDir(d).mkdir("locked");
         put(d + "/locked/old.nc", "old", 0666);
         ::chmod(native(d + "/locked").constData(), 0555);
         return d + "/locked/old.nc";
     },
     {},
     EACCES,
     "locked/old.nc",
     0666,
     "",
     true},
    {"a file made read-only",
     [](const QString& d) {
         // Here the folder is writable, so only the file's read-only mode can cause the EACCES.
         put(d + "/kept.nc", "old", 0444);
         return d + "/kept.nc";
     },
     {},
     EACCES,
     "kept.nc",
     0444,
     "",
     true},
    {"a folder in the file's place",
     [](const QString& d) {
         // A folder with an entry stands where the file would go; the empty file field skips the
         // old-file check.
         QDir(d).mkpath("dir.nc/inside");
         return d + "/dir.nc";
     },
     {},
     EISDIR,
     "",
     0,
     "",
     false},
    {"a missing folder",
     [](const QString& d) { return d + "/none/x.nc"; },
     {},
     ENOENT,
     "",
     0,
     "",
     false},
};

} // namespace

TEST(ReplaceFile, WritesWholeFilesOrLeavesTheOldOne)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // QTemporaryDir's folder is opened to 0755 so the unprivileged cases can reach into it.
        ASSERT_EQ(::chmod(native(dir.path()).constData(), 0755), 0);
        const QString path = c.prepare(dir.path());
        // The sentinel shows a failure that never sets error.
        QString error = QStringLiteral("(untouched)");
        bool written;
        {
            // The optional limits the dropped ids to this one call, so the checks below run with
            // the test's own rights.
            std::optional<Unprivileged> as;
            if (c.unprivileged)
                as.emplace();
            written = ReplaceFile(path, "new\r\n", &error, c.options);
        }
        const QString file = dir.filePath(QString::fromUtf8(c.file));
        if (c.error == 0) {
            ASSERT_TRUE(written) << error.toStdString();
            EXPECT_EQ(contents(file), "new\r\n");
            // A mode of 0 means a new file's default, 0666 without the umask; under umask 022 that
            // is 0644.
            EXPECT_EQ(modeOf(file), c.mode ? c.mode : 0666 & ~currentUmask());
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(error, reason(c.error));
            // An empty file field means there is no old file to check.
            if (*c.file) {
                EXPECT_EQ(contents(file), "old");
                EXPECT_EQ(modeOf(file), c.mode);
            }
        }
        if (*c.link) {
            EXPECT_TRUE(QFileInfo(dir.filePath(QString::fromUtf8(c.link))).isSymLink());
        }
        // No case, passing or failing, may leave a temporary file behind.
        EXPECT_EQ(temporaryFilesUnder(dir.path()), QStringList());
        ::chmod(native(dir.path() + "/locked").constData(), 0755);
    }
}

// A writer that gives up part way, or never commits, leaves the old file.
TEST(ReplaceFile, AFileNotCommittedLeavesTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    put(path, "old", 0644);
    // With byCancel true the file is cancelled and then commit is tried; with false the object is
    // dropped without commit. Both must leave the old bytes.
    for (bool byCancel : {true, false}) {
        ReplacingFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("new, but only a part"));
        if (byCancel) {
            file.cancel();
            EXPECT_FALSE(file.commit());
        }
    }
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(temporaryFilesUnder(dir.path()), QStringList());
}

// The printer writes the temporary file by its name.
TEST(ReplaceFile, AWriterMayFillTheTemporaryFileByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("listing.pdf");
    put(path, "old", 0600);
    ReplacingFile file(path);
    ASSERT_TRUE(file.open());
    // The temporary file is in the same folder as the target.
    EXPECT_EQ(QFileInfo(file.temporaryPath()).absolutePath(), QFileInfo(path).absolutePath());
    {
        QFile byName(file.temporaryPath());
        // A separate QFile writes by path, and the block closes it before commit.
        ASSERT_TRUE(byName.open(QIODevice::WriteOnly | QIODevice::Truncate));
        byName.write("%PDF");
    }
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(contents(path), "%PDF");
    // The old file's 0600 is kept even though the bytes came through another QFile.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(temporaryFilesUnder(dir.path()), QStringList());
}
