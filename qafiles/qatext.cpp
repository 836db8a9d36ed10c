#include "qatext.h"

#include "ioerror.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>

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

// Length of the UTF-8 sequence that `lead` starts, or 0 for a byte that starts none.
static int utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Drops a UTF-8 sequence that the length limit cut short at the end of `bytes`.
static QByteArray dropCutSequence(const QByteArray &bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(bytes.size() - back));
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const int need = utf8SequenceLength(c);
        return need > back ? bytes.left(bytes.size() - back) : bytes;
    }
    return bytes;
}

static bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

QString decodeQuestion(const QByteArray &bytes, bool cutByLimit)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);

    const QByteArray utf8 = cutByLimit ? dropCutSequence(bytes) : bytes;
    QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = fromUtf8(utf8);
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
