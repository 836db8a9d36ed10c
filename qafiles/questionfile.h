#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include "posix.h"

namespace qafiles {

// Picks the question out of the start of a file's bytes, fed in pieces of any size. A line feed,
// a CR LF pair, a Ctrl+Z, the end of the file or the length limit end it; a lone CR is dropped.
// A file that starts with a UTF-16 byte-order mark is read as UTF-16 by the same rules, counted
// in characters; any other as 8-bit text.
class QuestionScanner
{
public:
    // Takes the next bytes; once done(), the question is complete and no more are needed.
    void feed(const char *data, qsizetype size);
    // The file ended.
    void finish();

    bool done() const { return m_done; }
    QString question() const;

private:
    enum class Encoding { Unknown, Bytes, Utf16 };

    void detectEncoding(uchar byte);
    void take(char16_t c);

    Encoding m_encoding = Encoding::Unknown;
    QByteArray m_bytes;     // 8-bit text, decoded at the end
    QStringDecoder m_utf16; // after a UTF-16 byte-order mark
    QString m_text;         // UTF-16 text
    qsizetype m_length = 0; // characters taken, a surrogate pair counting once
    int m_held = -1;        // the first byte, while it may start a byte-order mark
    bool m_pendingCr = false;
    bool m_done = false;
    bool m_cut = false;
};

// A question file open for reading. Opening never blocks; the descriptor is closed on every path.
class QuestionFile
{
public:
    explicit QuestionFile(const QString &name);
    QuestionFile(const QuestionFile &) = delete;
    QuestionFile &operator=(const QuestionFile &) = delete;

    // Reads as far as the question goes, never further.
    QString readQuestion();
    void close();

private:
    QByteArray m_path;
    UniqueFd m_fd;
};

// Opens, reads and closes in one go.
QString loadQuestion(const QString &name);

} // namespace qafiles
