#pragma once

// Small helpers shared by the tests: files in a fresh folder, and running a step as a user
// without privileges (root passes every permission check, so refusals need someone else).

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixture {

inline constexpr uid_t Nobody = 65534;

inline uid_t testUid()
{
    return ::geteuid() == 0 ? Nobody : ::geteuid();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// A fresh folder that the unprivileged test user may enter, made the current directory so
// that relative names resolve in it.
class Folder
{
public:
    Folder() : m_old(QDir::currentPath())
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
        QDir::setCurrent(m_dir.path());
    }
    ~Folder()
    {
        QDir::setCurrent(m_old);
        // Tests close folders to new files; open them again so that the folder can go.
        QDirIterator it(m_dir.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0700);
    }
    QString path(const QString &name = {}) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }
    QStringList entries() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

private:
    QString m_old;
    QTemporaryDir m_dir;
};

// What inChild returns when the child could not give up root.
inline constexpr int NoUnprivilegedUser = -2;

// Runs `step` in a child process; as root the child first becomes nobody. Returns what the step
// returned, or -1 if the child did not report.
inline int inChild(const std::function<int()> &step, bool dropPrivileges)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        bool ok = true;
        if (dropPrivileges && ::geteuid() == 0)
            ok = ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
        const int result = ok ? step() : NoUnprivilegedUser;
        (void)!::write(pipeFds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int result = -1;
    if (::read(pipeFds[0], &result, sizeof result) != sizeof result)
        result = -1;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

inline int asUnprivileged(const std::function<int()> &step)
{
    return inChild(step, true);
}

// A refused permission cannot be shown where even `nobody` cannot be had.
#define SKIP_WITHOUT_UNPRIVILEGED_USER(result)                                                     \
    do {                                                                                           \
        if ((result) == fixture::NoUnprivilegedUser)                                               \
            QSKIP("running as root, and cannot become nobody to meet a refused permission");       \
    } while (false)

inline int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace fixture
