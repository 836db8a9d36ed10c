#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include "ioerror.h"
#include "posix.h"

struct stat;

namespace qafiles {

// An answer file being written. Nothing of the old file is touched before close(): the new line
// goes to a temporary file beside it that replaces it in one rename, so a failed save leaves the
// old answer exactly as it was. The temporary file has no name until it is complete, so a crash
// leaves nothing behind. Where a rename would change what the user has (a folder we may not
// write, hard links, another owner, a group or ACL the new file cannot get) the file is
// rewritten in place under a lock; a FIFO or device is written directly.
class AnswerFile
{
public:
    explicit AnswerFile(const QString &name);
    AnswerFile(const AnswerFile &) = delete;
    AnswerFile &operator=(const AnswerFile &) = delete;

    // Writes the answer text and the line end.
    void write(const QString &answer);
    // The line is in the file once this returns.
    void close();

private:
    enum class Mode { Replace, InPlace, Direct };

    void openExisting(const struct stat &st);
    void openNew(const QByteArray &path);
    QByteArray danglingTarget();
    bool openReplacement(const QByteArray &folder, mode_t mode);
    bool takeOver(const struct stat &st, const QByteArray &acl);
    void rewriteInPlace(UniqueFd fd);
    void lockForRewrite();
    void nameReplacement();
    [[noreturn]] void fail(int err, Step step);

    QByteArray m_path;   // the name as given, for error codes
    QByteArray m_target; // the file that is replaced (symlinks resolved)
    Mode m_mode = Mode::Replace;
    UniqueFd m_fd;
    RemovedFile m_temp; // the replacement's name, once it has one
    bool m_unnamed = false;
    off_t m_written = 0;
};

// Creates, writes and closes in one go.
void saveAnswer(const QString &name, const QString &answer);

} // namespace qafiles
