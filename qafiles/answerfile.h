#pragma once

#include <QByteArray>
#include <QString>

#include "ioerror.h"

namespace qafiles {

// An answer file being written. Nothing of the old file is touched before close(): the new line
// goes to a temporary file beside it that replaces it in one rename, so a failed save leaves the
// old answer exactly as it was. Where a rename would change what the user has (a folder we may
// not write, hard links, another owner) the file is rewritten in place; a FIFO or device is
// written directly.
class AnswerFile
{
public:
    explicit AnswerFile(const QString &name);
    ~AnswerFile();
    AnswerFile(const AnswerFile &) = delete;
    AnswerFile &operator=(const AnswerFile &) = delete;

    // Writes the answer text and the line end.
    void write(const QString &answer);
    // The line is in the file once this returns.
    void close();

private:
    enum class Mode { Replace, InPlace, Direct };

    void openExisting(int flags, Mode mode);
    [[noreturn]] void fail(int err, Step step);

    QByteArray m_path;   // the name as given, for error codes
    QByteArray m_target; // the file that is replaced (symlinks resolved)
    QByteArray m_temp;   // the temporary file while it exists
    Mode m_mode = Mode::Replace;
    int m_fd = -1;
    off_t m_written = 0;
};

// Creates, writes and closes in one go.
void saveAnswer(const QString &name, const QString &answer);

} // namespace qafiles
