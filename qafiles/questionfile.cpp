#include "questionfile.h"

#include "ioerror.h"
#include "qatext.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qafiles {

namespace {
constexpr char Lf = 0x0A;
constexpr char Cr = 0x0D;
constexpr char Sub = 0x1A;
constexpr int EmptyNameCode = 6;
} // namespace

void QuestionScanner::feed(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size && !m_done; ++i) {
        const char c = data[i];
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == Lf) {
                m_done = true;
                break;
            }
        }
        if (c == Lf || c == Sub) {
            m_done = true;
        } else if (c == Cr) {
            m_pendingCr = true; // a line end only if a line feed follows
        } else {
            m_bytes.append(c);
            if (m_bytes.size() == MaxQuestionLength)
                m_done = m_cut = true;
        }
    }
}

void QuestionScanner::finish()
{
    m_pendingCr = false;
    m_done = true;
}

QString QuestionScanner::question() const
{
    return decodeQuestion(m_bytes, m_cut);
}

QuestionFile::QuestionFile(const QString &name) : m_path(fileNameBytes(name, EmptyNameCode))
{
    // Non-blocking, so that a FIFO without a writer or a quiet device cannot hang the window.
    do
        m_fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        raiseErrno(Step::Open, m_path);

    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        close();
        raise(codeForErrno(err, Step::Read, m_path));
    }
    if (S_ISDIR(st.st_mode)) {
        close();
        raise(5);
    }
}

QuestionFile::~QuestionFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString QuestionFile::readQuestion()
{
    QuestionScanner scanner;
    char block[4096];
    while (!scanner.done()) {
        const ssize_t n = ::read(m_fd, block, sizeof block);
        if (n > 0) {
            scanner.feed(block, n);
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            scanner.finish(); // a FIFO or device with nothing to give ends the question too
        } else if (errno != EINTR) {
            raiseErrno(Step::Read, m_path);
        }
    }
    return scanner.question();
}

void QuestionFile::close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close() reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        raiseErrno(Step::Read, m_path);
}

QString loadQuestion(const QString &name)
{
    QuestionFile file(name);
    QString question = file.readQuestion();
    file.close();
    return question;
}

} // namespace qafiles
