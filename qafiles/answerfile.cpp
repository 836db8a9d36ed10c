#include "answerfile.h"

#include "ioerror.h"
#include "qatext.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qafiles {

namespace {
constexpr int EmptyNameCode = 105;

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

int retryOpen(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Refusals that mean "no new file here", not "no saving at all".
bool isRefusal(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

// Creates an empty temporary file with `mode` in `folder`; -1 with errno set on failure.
int makeTemporary(const QByteArray &folder, mode_t mode, QByteArray *temp)
{
    *temp = folder + "/.kvizor-XXXXXX";
    const int fd = ::mkostemp(temp->data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp->constData());
        errno = err;
        return -1;
    }
    return fd;
}
} // namespace

AnswerFile::AnswerFile(const QString &name) : m_path(fileNameBytes(name, EmptyNameCode))
{
    struct stat st;
    if (::stat(m_path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            raise(5);
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a terminal, /dev/null: written as it is, and never waited for.
            openExisting(O_WRONLY | O_NONBLOCK, Mode::Direct);
            return;
        }
        // A real open tells whether we may write the file; mode bits do not (ACLs, root,
        // read-only mounts). This descriptor serves if the file must be rewritten in place.
        openExisting(O_WRONLY, Mode::InPlace);
        if (st.st_nlink > 1 || st.st_uid != ::geteuid())
            return; // a new file would split the links or change the owner

        char *resolved = ::realpath(m_path.constData(), nullptr);
        if (!resolved)
            fail(errno, Step::Open);
        m_target = resolved;
        std::free(resolved);

        QByteArray temp;
        const int fd = makeTemporary(folderOf(m_target), st.st_mode & 07777, &temp);
        if (fd < 0) {
            if (isRefusal(errno))
                return; // the folder is closed to new files, the file itself is not
            fail(errno, Step::Open);
        }
        ::close(m_fd);
        m_fd = fd;
        m_temp = temp;
        m_mode = Mode::Replace;
        return;
    }

    if (errno != ENOENT)
        fail(errno, Step::Open);
    struct stat link;
    if (::lstat(m_path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A dangling link: creating the file it names keeps the link.
        openExisting(O_WRONLY | O_CREAT, Mode::InPlace);
        return;
    }
    const QByteArray folder = folderOf(m_path);
    if (!isFolder(folder))
        raise(3);
    m_target = m_path;
    m_fd = makeTemporary(folder, 0666 & ~currentUmask(), &m_temp);
    if (m_fd < 0) {
        m_temp.clear();
        fail(errno, Step::Open);
    }
    m_mode = Mode::Replace;
}

void AnswerFile::openExisting(int flags, Mode mode)
{
    m_fd = retryOpen(m_path, flags, 0666);
    if (m_fd < 0)
        fail(errno, Step::Open);
    m_mode = mode;
}

AnswerFile::~AnswerFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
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
        const ssize_t n = ::write(m_fd, line.constData() + done, line.size() - done);
        if (n > 0)
            done += n;
        else if (n == 0)
            raise(101); // nothing more goes in: a short write
        else if (errno != EINTR)
            fail(errno, Step::Write);
    }
    m_written += done;
}

void AnswerFile::close()
{
    if (m_mode == Mode::InPlace) {
        if (::ftruncate(m_fd, m_written) != 0 || ::fsync(m_fd) != 0)
            fail(errno, Step::Write);
    } else if (m_mode == Mode::Replace) {
        if (::fsync(m_fd) != 0)
            fail(errno, Step::Write);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno, Step::Write);
    if (m_mode != Mode::Replace)
        return;

    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        fail(errno, Step::Write);
    m_temp.clear();
    // The rename itself must survive a crash too.
    const int dir = retryOpen(folderOf(m_target), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        const bool synced = ::fsync(dir) == 0 || errno == EINVAL;
        const int err = errno;
        ::close(dir);
        if (!synced)
            fail(err, Step::Write);
    }
}

void saveAnswer(const QString &name, const QString &answer)
{
    AnswerFile file(name);
    file.write(answer);
    file.close();
}

} // namespace qafiles
