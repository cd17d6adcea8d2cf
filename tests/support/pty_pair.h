#pragma once

// A pseudo-terminal for tests: the master stands for the machine control,
// the slave path is what the program opens as its serial port.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            char name[128] = {};
            if (::ptsname_r(m_master, name, sizeof name) == 0)
                m_slavePath = QString::fromLocal8Bit(name);
        }
    }
    ~PtyPair() { closeMaster(); }

    bool ok() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    int master() const { return m_master; }
    QString slavePath() const { return m_slavePath; }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // The termios of the line as the program left it (termios ioctls on the
    // master act on the slave).
    termios2 lineTermios() const
    {
        termios2 t{};
        ::ioctl(m_master, TCGETS2, &t);
        return t;
    }
    // Sets the line's termios as another program might have left it, and
    // gives it back as the pseudo-terminal keeps it (it forces CS8 without
    // parity).
    termios2 setLineTermios(const termios2& t) const
    {
        ::ioctl(m_master, TCSETS2, &t);
        return lineTermios();
    }

    // True once the slave has been opened and closed again: the master then
    // reports a hang-up. A fresh pair never opened says false.
    bool slaveWasOpened() const
    {
        pollfd p{m_master, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
    }

    void send(const QByteArray& bytes) const
    {
        (void)!::write(m_master, bytes.constData(), size_t(bytes.size()));
    }

    // One chunk of what has arrived, waiting up to `timeoutMs` for it.
    QByteArray readSome(int timeoutMs) const
    {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
            return QByteArray();
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }

    // Everything that arrives until nothing more comes for `quietMs`.
    QByteArray receive(int quietMs = 100) const
    {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN))
                return all;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return all;
            all.append(buffer, n);
        }
    }

private:
    int m_master = -1;
    QString m_slavePath;
};

// Another program holding a line open: `sleep` with the slave as its
// standard input, ended when this goes.
class SlaveHolder
{
public:
    explicit SlaveHolder(const QString& slavePath)
    {
        const int fd = ::open(slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fd, 0);
        char name[] = "sleep";
        char seconds[] = "300";
        char* argv[] = {name, seconds, nullptr};
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ) == 0)
            m_pid = pid;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fd);
    }
    ~SlaveHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SlaveHolder(const SlaveHolder&) = delete;
    SlaveHolder& operator=(const SlaveHolder&) = delete;

    bool ok() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
