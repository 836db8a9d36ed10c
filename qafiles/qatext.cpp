#include "qatext.h"

#include "ioerror.h"
#include "posix.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>
#include <sys/stat.h>

namespace qafiles {

static const char Cp1251[] = "windows-1251";

// Qt knows Windows-1251 through ICU; a Qt built without it must say so, not garble the text.
static void requireCp1251(bool valid)
{
    if (!valid)
        throw std::runtime_error("Windows-1251 text is not supported by this Qt build");
}

QByteArray fileNameBytes(const QString &text, int emptyCode)
{
    if (text.isEmpty())
        raise(emptyCode);
    QString name = text;
    qsizetype cut = 0;
    for (qsizetype chars = 0; cut < name.size() && chars < MaxNameLength; ++chars)
        cut += (name.at(cut).isHighSurrogate() && cut + 1 < name.size()) ? 2 : 1;
    name.truncate(cut);
    if (name.contains(QChar(u'\0')))
        raise(123);
    return QFile::encodeName(name);
}

QByteArray folderOf(const QByteArray &path)
{
    QByteArray name = path;
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : name.left(slash);
}

bool isFolder(const QByteArray &path)
{
    struct stat st;
    return retryEintr([&] { return ::stat(path.constData(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

QString decodeQuestion(const QByteArray &bytes, bool cutByLimit)
{
    // Stateless, a UTF-8 sequence broken off at the end is an error; stateful, it is held back
    // as if more were to come, which drops a sequence that the length limit cut short.
    QStringDecoder fromUtf8(QStringDecoder::Utf8, cutByLimit ? QStringDecoder::Flag::Default
                                                             : QStringDecoder::Flag::Stateless);
    QString text = fromUtf8(bytes);
    if (!fromUtf8.hasError()) {
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }

    QStringDecoder fromCp1251(Cp1251);
    requireCp1251(fromCp1251.isValid());
    return fromCp1251(bytes);
}

QByteArray encodeAnswer(const QString &text)
{
    QStringEncoder toCp1251(Cp1251);
    requireCp1251(toCp1251.isValid());
    return toCp1251(text);
}

} // namespace qafiles
