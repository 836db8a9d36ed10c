/*
 * Turns a failed system call's errno into a numeric code and throws it as an IoError with a text
 * for that code. The errno is read together with the step and the path, as some values are
 * ambiguous alone. A caller that already has a code goes straight to raise().
 */
#include "ioerror.h"

#include "qatext.h"

#include <cerrno>

namespace qafiles {

IoError::IoError(int code) : std::runtime_error(textFor(code).toStdString()), m_code(code) {}

QString IoError::textFor(int code)
{
    // Searched from the top: the first matching code gives the text.
    switch (code) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        // Codes from codeForErrno with no text above end here: EBUSY gives 32, shown as "I/O error
        // 32".
        return QStringLiteral("I/O error %1").arg(code);
    }
}

int codeForErrno(int err, Step step, const QByteArray &path)
{
    switch (err) {
    case ENOENT:
        // For "/a/b.txt" this gives 2 if /a is a folder, 3 if /a is missing too.
        return isFolder(folderOf(path)) ? 2 : 3;
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;
    case ENOMEM:
        return 8;
    case ENXIO:
        return 21;
    case ETXTBSY:
    case EBUSY:
        return 32;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return 101;
    case ENAMETOOLONG:
        return 206;
    case ELOOP:
        return 1921;
    case EILSEQ:
    case EINVAL:
        // Only a name can be refused this way; elsewhere it is a plain I/O failure.
        if (step == Step::Open)
            return 123;
        break;
    default:
        break;
    }
    // EIO ends here: 29 when writing, 30 when opening or reading.
    return step == Step::Write ? 29 : 30;
}

void raise(int code)
{
    throw IoError(code);
}

void raiseErrno(Step step, const QByteArray &path)
{
    // Nothing that can change errno may run between the failed call and this one.
    throw IoError(codeForErrno(errno, step, path));
}

} // namespace qafiles
