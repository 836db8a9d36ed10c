#pragma once

#include <QByteArray>
#include <QString>

namespace qafiles {

// Picks the question out of the start of a file's bytes, fed in pieces of any size. A line feed,
// a CR LF pair, a Ctrl+Z, the end of the file or the length limit end it; a lone CR is dropped.
class QuestionScanner
{
public:
    // Takes the next bytes; once done(), the question is complete and no more are needed.
    void feed(const char *data, qsizetype size);
    // The file ended.
    void finish();

    bool done() const { return m_done; }
    const QByteArray &bytes() const { return m_bytes; }
    bool cutByLimit() const { return m_cut; }
    QString question() const;

private:
    QByteArray m_bytes;
    bool m_pendingCr = false;
    bool m_done = false;
    bool m_cut = false;
};

// A question file open for reading. Opening never blocks; the descriptor is closed on every path.
class QuestionFile
{
public:
    explicit QuestionFile(const QString &name);
    ~QuestionFile();
    QuestionFile(const QuestionFile &) = delete;
    QuestionFile &operator=(const QuestionFile &) = delete;

    // Reads as far as the question goes, never further.
    QString readQuestion();
    void close();

private:
    QByteArray m_path;
    int m_fd = -1;
};

// Opens, reads and closes in one go.
QString loadQuestion(const QString &name);

} // namespace qafiles
