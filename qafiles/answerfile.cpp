#include "answerfile.h"

#include "ioerror.h"
#include "qatext.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qafiles {

namespace {
constexpr int EmptyNameCode = 105;
constexpr int SharingViolation = 32;
constexpr char AclName[] = "system.posix_acl_access";

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

UniqueFd openFile(const QByteArray &path, int flags, mode_t mode = 0)
{
    return UniqueFd(
        retryEintr([&] { return ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY, mode); }));
}

// Refusals that mean "no new file here", not "no saving at all".
bool isRefusal(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

// The file systems that cannot make a file without a name.
bool lacksUnnamedFiles(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// The file's POSIX access ACL as the kernel stores it; empty when it has none. False when it
// cannot be read, so that nothing is replaced by a file that might lack it.
bool readAcl(int fd, QByteArray *acl)
{
    const ssize_t size = retryEintr([&] { return ::fgetxattr(fd, AclName, nullptr, 0); });
    if (size < 0)
        return errno == ENODATA || errno == EOPNOTSUPP;
    acl->resize(size);
    const ssize_t got =
        retryEintr([&] { return ::fgetxattr(fd, AclName, acl->data(), acl->size()); });
    return got == size;
}

QByteArray randomName(const QByteArray &folder)
{
    return folder + "/.kvizor-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}
} // namespace

AnswerFile::AnswerFile(const QString &name) : m_path(fileNameBytes(name, EmptyNameCode))
{
    struct stat st;
    if (retryEintr([&] { return ::stat(m_path.constData(), &st); }) == 0) {
        openExisting(st);
        return;
    }
    if (errno != ENOENT)
        fail(errno, Step::Open);

    struct stat link;
    if (retryEintr([&] { return ::lstat(m_path.constData(), &link); }) == 0) {
        if (!S_ISLNK(link.st_mode))
            fail(ENOENT, Step::Open); // gone and back between the two looks: say what stat saw
        // A dangling link: the file it names is made as any new file, and the link stays.
        openNew(danglingTarget());
        return;
    }
    if (errno != ENOENT)
        fail(errno, Step::Open);
    openNew(m_path);
}

// The missing file at the end of a chain of symbolic links that starts at the name.
QByteArray AnswerFile::danglingTarget()
{
    QByteArray path = m_path;
    for (int links = 0; links < 40; ++links) {
        struct stat st;
        if (retryEintr([&] { return ::lstat(path.constData(), &st); }) != 0) {
            if (errno != ENOENT)
                fail(errno, Step::Open);
            return path;
        }
        if (!S_ISLNK(st.st_mode))
            fail(ENOENT, Step::Open);
        char buffer[PATH_MAX];
        const ssize_t size =
            retryEintr([&] { return ::readlink(path.constData(), buffer, sizeof buffer); });
        if (size < 0)
            fail(errno, Step::Open);
        if (size == ssize_t(sizeof buffer))
            fail(ENAMETOOLONG, Step::Open);
        const QByteArray target(buffer, size);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    fail(ELOOP, Step::Open);
}

void AnswerFile::openExisting(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        raise(5);
    if (!S_ISREG(st.st_mode)) {
        // A FIFO, a terminal, /dev/null: written as it is, and never waited for.
        m_fd = openFile(m_path, O_WRONLY | O_NONBLOCK);
        if (!m_fd.valid())
            fail(errno, Step::Open);
        m_mode = Mode::Direct;
        return;
    }
    // A real open tells whether we may write the file; mode bits do not (ACLs, root, read-only
    // mounts). This descriptor serves if the file must be rewritten in place.
    UniqueFd existing = openFile(m_path, O_WRONLY);
    if (!existing.valid())
        fail(errno, Step::Open);
    if (st.st_nlink > 1 || st.st_uid != ::geteuid()) {
        rewriteInPlace(std::move(existing)); // a new file would split the links or change the owner
        return;
    }

    char *resolved = retryEintr([&] { return ::realpath(m_path.constData(), nullptr); });
    if (!resolved)
        fail(errno, Step::Open);
    m_target = resolved;
    std::free(resolved);

    QByteArray acl;
    if (!readAcl(existing.get(), &acl) || !openReplacement(folderOf(m_target), 0600) ||
        !takeOver(st, acl)) {
        m_fd.reset();
        m_temp.reset();
        rewriteInPlace(std::move(existing));
    }
}

void AnswerFile::openNew(const QByteArray &path)
{
    const QByteArray folder = folderOf(path);
    struct stat st;
    if (retryEintr([&] { return ::stat(folder.constData(), &st); }) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            raise(3);
        fail(errno, Step::Open);
    }
    if (!S_ISDIR(st.st_mode))
        raise(3);
    m_target = path;
    // Made like any new file: 0666 less the umask, or what the folder's default ACL says.
    if (!openReplacement(folder, 0666))
        fail(errno, Step::Open);
    if (!m_unnamed && retryEintr([&] { return ::fchmod(m_fd.get(), 0666 & ~currentUmask()); }))
        fail(errno, Step::Open);
}

// Opens the replacement in `folder`, unnamed where the file system allows. False with errno set
// when the folder takes no new file; other failures are thrown.
bool AnswerFile::openReplacement(const QByteArray &folder, mode_t mode)
{
    m_fd = openFile(folder, O_TMPFILE | O_WRONLY, mode);
    if (m_fd.valid()) {
        m_unnamed = true;
        return true;
    }
    if (!lacksUnnamedFiles(errno)) {
        if (isRefusal(errno))
            return false;
        fail(errno, Step::Open);
    }

    QByteArray temp;
    m_fd.reset(retryEintr([&] {
        temp = folder + "/.kvizor-XXXXXX"; // mkostemp overwrites the X's: start again
        return ::mkostemp(temp.data(), O_CLOEXEC);
    }));
    if (!m_fd.valid()) {
        if (isRefusal(errno))
            return false;
        fail(errno, Step::Open);
    }
    m_temp.reset(temp);
    m_unnamed = false;
    return true;
}

// Gives the replacement the old file's group, permission bits and ACL. False where it cannot
// have them, so that the old file is rewritten in place instead.
bool AnswerFile::takeOver(const struct stat &st, const QByteArray &acl)
{
    const int fd = m_fd.get();
    // The group first: changing it may clear the set-group-ID bit, which fchmod then restores.
    if (retryEintr([&] { return ::fchown(fd, uid_t(-1), st.st_gid); }) != 0)
        return false;
    if (retryEintr([&] { return ::fchmod(fd, st.st_mode & 07777); }) != 0)
        fail(errno, Step::Open);
    if (!acl.isEmpty() &&
        retryEintr([&] { return ::fsetxattr(fd, AclName, acl.constData(), acl.size(), 0); }) != 0)
        return false;
    return true;
}

void AnswerFile::rewriteInPlace(UniqueFd fd)
{
    m_fd = std::move(fd);
    m_mode = Mode::InPlace;
    lockForRewrite();
}

// Another saver of the same file is waited for, about a second at most, so that two rewrites
// never mix; the lock goes with the descriptor.
void AnswerFile::lockForRewrite()
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    for (int tries = 0;; ++tries) {
        if (retryEintr([&] { return ::fcntl(m_fd.get(), F_OFD_SETLK, &lock); }) == 0)
            return;
        if (errno != EAGAIN && errno != EACCES) {
            // A file system without locks is still written, as any editor would.
            if (errno == ENOLCK || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                return;
            fail(errno, Step::Open);
        }
        if (tries == 100)
            raise(SharingViolation);
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

void AnswerFile::fail(int err, Step step)
{
    raise(codeForErrno(err, step, m_path));
}

void AnswerFile::write(const QString &answer)
{
    const QByteArray line = encodeAnswer(answer) + "\r\n";
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = retryEintr(
            [&] { return ::write(m_fd.get(), line.constData() + done, line.size() - done); });
        if (n > 0)
            done += n;
        else if (n == 0)
            raise(101); // nothing more goes in: a short write
        else
            fail(errno, Step::Write);
    }
    m_written += done;
}

// The complete replacement gets its name just before it is renamed over the target.
void AnswerFile::nameReplacement()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.get());
    const QByteArray folder = folderOf(m_target);
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray temp = randomName(folder);
        int linked = retryEintr([&] {
            return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(),
                            AT_SYMLINK_FOLLOW);
        });
        if (linked != 0 && errno == ENOENT) // no /proc: the call that needs privileges
            linked = retryEintr([&] {
                return ::linkat(m_fd.get(), "", AT_FDCWD, temp.constData(), AT_EMPTY_PATH);
            });
        if (linked == 0) {
            m_temp.reset(temp);
            return;
        }
        if (errno != EEXIST)
            fail(errno, Step::Write);
    }
    fail(EEXIST, Step::Write);
}

void AnswerFile::close()
{
    if (m_mode == Mode::InPlace &&
        retryEintr([&] { return ::ftruncate(m_fd.get(), m_written); }) != 0)
        fail(errno, Step::Write);
    if (m_mode != Mode::Direct && retryEintr([&] { return ::fsync(m_fd.get()); }) != 0)
        fail(errno, Step::Write);
    if (m_mode != Mode::Replace) {
        if (!m_fd.close())
            fail(errno, Step::Write);
        return;
    }

    if (m_unnamed)
        nameReplacement();
    if (retryEintr([&] { return ::rename(m_temp.name().constData(), m_target.constData()); }))
        fail(errno, Step::Write);
    m_temp.release();
    if (!m_fd.close())
        fail(errno, Step::Write);
    // The rename itself must survive a crash too.
    const UniqueFd dir = openFile(folderOf(m_target), O_RDONLY | O_DIRECTORY);
    if (dir.valid() && retryEintr([&] { return ::fsync(dir.get()); }) != 0 && errno != EINVAL)
        fail(errno, Step::Write);
}

void saveAnswer(const QString &name, const QString &answer)
{
    AnswerFile file(name);
    file.write(answer);
    file.close();
}

} // namespace qafiles
