#pragma once

#include <QString>
#include <stdexcept>

namespace qafiles {

// The failure of one file step: the numeric code and the text that users see for it.
class IoError : public std::runtime_error
{
public:
    explicit IoError(int code);

    int code() const noexcept { return m_code; }
    QString message() const { return textFor(m_code); }

    // The message text for a code; unknown codes read "I/O error N".
    static QString textFor(int code);

private:
    int m_code;
};

// Which kind of step failed: the same errno reads differently when opening and when writing.
enum class Step { Open, Read, Write };

// Maps a failed system call's errno to the code users see. `path` is the name that was used,
// needed to tell a missing file (2) from a missing folder (3).
int codeForErrno(int err, Step step, const QByteArray &path);

[[noreturn]] void raise(int code);
[[noreturn]] void raiseErrno(Step step, const QByteArray &path);

} // namespace qafiles
