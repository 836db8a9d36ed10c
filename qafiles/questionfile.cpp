#include "questionfile.h"

#include "ioerror.h"
#include "qatext.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qafiles {

namespace {
constexpr char Lf = 0x0A;
constexpr char Cr = 0x0D;
constexpr char Sub = 0x1A;
constexpr int EmptyNameCode = 6;
} // namespace

void QuestionScanner::feed(const char *data, qsizetype size)
{
    qsizetype i = 0;
    for (; i < size && m_encoding == Encoding::Unknown && !m_done; ++i)
        detectEncoding(uchar(data[i]));
    if (m_encoding == Encoding::Bytes) {
        for (; i < size && !m_done; ++i)
            take(uchar(data[i]));
    } else if (m_encoding == Encoding::Utf16 && i < size && !m_done) {
        // Stateful: half a character at the end of a block waits for the next one.
        const QString units = m_utf16(QByteArrayView(data + i, size - i));
        for (qsizetype k = 0; k < units.size() && !m_done; ++k)
            take(units.at(k).unicode());
    }
}

// Only the first two bytes can say UTF-16: FF FE (little-endian) or FE FF (big-endian).
void QuestionScanner::detectEncoding(uchar byte)
{
    if (m_held < 0 && (byte == 0xFF || byte == 0xFE)) {
        m_held = byte;
        return;
    }
    const int first = std::exchange(m_held, -1);
    if (first >= 0 && first != byte) {
        m_encoding = Encoding::Utf16;
        // The mark is read here; one more at the start is text.
        m_utf16 = QStringDecoder(first == 0xFF ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                                 QStringDecoder::Flag::ConvertInitialBom);
        return;
    }
    m_encoding = Encoding::Bytes;
    if (first >= 0)
        take(char16_t(first));
    if (!m_done)
        take(byte);
}

void QuestionScanner::take(char16_t c)
{
    if (m_pendingCr) {
        m_pendingCr = false;
        if (c == Lf) {
            m_done = true;
            return;
        }
    }
    if (c == Lf || c == Sub) {
        m_done = true;
        return;
    }
    if (c == Cr) {
        m_pendingCr = true; // a line end only if a line feed follows
        return;
    }
    if (m_encoding == Encoding::Bytes) {
        m_bytes.append(char(c));
        if (m_bytes.size() == MaxQuestionLength)
            m_done = m_cut = true;
        return;
    }
    // The second half of a surrogate pair belongs to the character before it.
    const bool joins =
        QChar::isLowSurrogate(c) && !m_text.isEmpty() && m_text.back().isHighSurrogate();
    if (!joins) {
        if (m_length == MaxQuestionLength) {
            m_done = m_cut = true;
            return;
        }
        ++m_length;
    }
    m_text.append(QChar(c));
    if (m_length == MaxQuestionLength && !QChar::isHighSurrogate(c))
        m_done = m_cut = true;
}

void QuestionScanner::finish()
{
    if (m_done)
        return;
    // A lone first byte is 8-bit text; half a UTF-16 character at the end is dropped.
    if (m_encoding == Encoding::Unknown && m_held >= 0) {
        m_encoding = Encoding::Bytes;
        take(char16_t(std::exchange(m_held, -1)));
    }
    m_pendingCr = false;
    m_done = true;
}

QString QuestionScanner::question() const
{
    if (m_encoding == Encoding::Utf16)
        return m_text;
    return decodeQuestion(m_bytes, m_cut);
}

QuestionFile::QuestionFile(const QString &name) : m_path(fileNameBytes(name, EmptyNameCode))
{
    // Non-blocking, so that a FIFO without a writer or a quiet device cannot hang the window.
    m_fd.reset(retryEintr(
        [&] { return ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!m_fd.valid())
        raiseErrno(Step::Open, m_path);

    struct stat st;
    if (retryEintr([&] { return ::fstat(m_fd.get(), &st); }) != 0)
        raiseErrno(Step::Read, m_path);
    if (S_ISDIR(st.st_mode))
        raise(5);
}

QString QuestionFile::readQuestion()
{
    QuestionScanner scanner;
    char block[4096];
    while (!scanner.done()) {
        const ssize_t n = retryEintr([&] { return ::read(m_fd.get(), block, sizeof block); });
        if (n > 0)
            scanner.feed(block, n);
        else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            scanner.finish(); // a FIFO or device with nothing to give ends the question too
        else
            raiseErrno(Step::Read, m_path);
    }
    return scanner.question();
}

void QuestionFile::close()
{
    if (!m_fd.close())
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
