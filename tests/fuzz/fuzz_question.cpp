// Feeds arbitrary bytes to the question reader, both as a real file read through QuestionFile
// and in pieces through the scanner that it uses, and checks what must always hold.

#include "questionfile.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

void checkQuestion(const QString &question)
{
    require(question.toUcs4().size() <= 255, "at most 255 characters");
    for (QChar c : question)
        require(c != u'\r' && c != u'\n' && c != QChar(0x1A), "no CR, LF or SUB");
}

QString readThroughFile(const uint8_t *data, size_t size)
{
    static const int fd = ::memfd_create("question", MFD_CLOEXEC);
    require(fd >= 0, "memfd");
    require(::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == ssize_t(size), "write");
    qafiles::QuestionFile file(QStringLiteral("/proc/self/fd/%1").arg(fd));
    QString question = file.readQuestion();
    file.close();
    return question;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString fromFile = readThroughFile(data, size);
    checkQuestion(fromFile);

    // The same bytes in pieces of a size that the input picks: the pieces must not matter.
    const size_t piece = size ? 1 + data[0] % 7 : 1;
    qafiles::QuestionScanner scanner;
    for (size_t at = 0; at < size && !scanner.done(); at += piece)
        scanner.feed(reinterpret_cast<const char *>(data) + at,
                     qsizetype(std::min(piece, size - at)));
    scanner.finish();
    require(scanner.question() == fromFile, "pieces read as the whole file");
    return 0;
}
