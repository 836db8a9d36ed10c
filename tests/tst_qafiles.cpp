#include "fixture.h"

#include "answerfile.h"
#include "ioerror.h"
#include "questionfile.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

using namespace qafiles;
using fixture::Folder;
using fixture::Nobody;
using fixture::readFile;
using fixture::writeFile;

namespace {

// The code that `step` fails with (0 if it does not), and its message if `message` is given.
int codeOf(const std::function<void()> &step, QString *message = nullptr)
{
    try {
        step();
        return 0;
    } catch (const IoError &e) {
        if (message)
            *message = QString::fromUtf8(e.what());
        return e.code();
    }
}

QByteArray cp1251(const char *utf8)
{
    QStringEncoder enc("windows-1251");
    return enc(QString::fromUtf8(utf8));
}

// A "Unicode" file as a Windows editor saves it: a byte-order mark, then UTF-16.
QByteArray utf16(const QString &text, bool bigEndian = false)
{
    QStringEncoder enc(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
    return (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) + QByteArray(enc(text));
}

// Where each failure case is set up and which step it exercises.
enum class Op { Load, Save };

} // namespace

class TestQaFiles : public QObject
{
    Q_OBJECT

private slots:
    void readsQuestion_data();
    void readsQuestion();
    void readsOnlyTheStart();
    void readsFifoAndDeviceWithoutWaiting();

    void writesAnswerBytes_data();
    void writesAnswerBytes();
    void cyrillicNamesAreUtf8();

    void reportsFailures_data();
    void reportsFailures();
    void messageTexts_data();
    void messageTexts();

    void failedSaveKeepsOldAnswer();
    void failedSaveOnFullFileSystem();
    void saveKeepsLinksAndModes();
    void saveRewritesInPlaceWhereRenameWouldChangeTheFile();
    void saveKeepsGroupAndAcl();
    void saveGivesUpOnAHeldLock();
    void twoSaversNeverMix_data();
    void twoSaversNeverMix();
};

void TestQaFiles::readsQuestion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("question");

    const QByteArray a255(255, 'a');
    QTest::newRow("CR LF") << QByteArray("Is it?\r\nsecond\r\n") << "Is it?";
    QTest::newRow("LF only") << QByteArray("Is it?\nsecond\n") << "Is it?";
    QTest::newRow("no line end") << QByteArray("Is it?") << "Is it?";
    QTest::newRow("lone CR joined") << QByteArray("Is\rit?\r\n") << "Isit?";
    QTest::newRow("CR at end of file") << QByteArray("Is it?\r") << "Is it?";
    QTest::newRow("CR CR LF") << QByteArray("Is it?\r\r\nx") << "Is it?";
    QTest::newRow("Ctrl+Z ends") << QByteArray("Is\x1Ait?\r\n") << "Is";
    QTest::newRow("NUL kept") << QByteArray("Is\0it?\n", 7) << QString::fromUtf8("Is\0it?", 6);
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("empty first line") << QByteArray("\r\nsecond") << "";
    QTest::newRow("255 kept") << a255 + "\n" << QString(a255);
    QTest::newRow("cut at 255") << a255 + "bcd\n" << QString(a255);
    QTest::newRow("dropped CRs do not count") << QByteArray(20, '\r') + a255 + "b" << QString(a255);
    // The file is read in blocks: a CR LF pair may straddle two of them.
    QTest::newRow("CR LF across blocks") << "ab" + QByteArray(4094, '\r') + "\nc"
                                         << "ab";
    QTest::newRow("lone CR across blocks") << "ab" + QByteArray(4094, '\r') + "c\n"
                                           << "abc";

    const QString russian = QString::fromUtf8("Какой сегодня день? Ёж, ъ, №");
    QTest::newRow("Windows-1251") << cp1251("Какой сегодня день? Ёж, ъ, №") + "\r\n" << russian;
    QTest::newRow("UTF-8") << russian.toUtf8() + "\n" << russian;
    QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + russian.toUtf8() << russian;
    QTest::newRow("ASCII with BOM") << QByteArray("\xEF\xBB\xBFYes?") << "Yes?";
    // 128 two-byte letters are 256 bytes: the 255-byte cut splits the last one.
    QTest::newRow("UTF-8 cut inside a letter")
        << QString(128, QChar(0x0434)).toUtf8() << QString(127, QChar(0x0434));
    QTest::newRow("UTF-8 cut inside a three-byte sign")
        << "a" + QString(85, QChar(0x20AC)).toUtf8() << "a" + QString(84, QChar(0x20AC));
    QTest::newRow("Windows-1251 cut at 255 letters")
        << QByteArray(300, '\xE4') << QString(255, QChar(0x0434));
    // Bytes that are not valid UTF-8 are Windows-1251 text.
    QTest::newRow("broken UTF-8 is Windows-1251") << QByteArray("\xD0\xB4\xE4") << "Рґд";
    QTest::newRow("overlong UTF-8 is Windows-1251") << QByteArray("\xC0\xAF") << "АЇ";
    QTest::newRow("UTF-8 surrogate is Windows-1251")
        << QByteArray("\xED\xA0\x80") << QString::fromUtf8("н\u00A0Ђ");

    // UTF-16 with a byte-order mark: the same rules, counted in characters.
    QTest::newRow("UTF-16LE") << utf16(russian + "\r\nвторая") << russian;
    QTest::newRow("UTF-16BE") << utf16(russian + "\nвторая", true) << russian;
    QTest::newRow("UTF-16 lone CR and Ctrl+Z") << utf16("Is\rit\x1A?") << "Isit";
    QTest::newRow("UTF-16 cut at 255")
        << utf16(QString(300, QChar(0x0434))) << QString(255, QChar(0x0434));
    const QString face = QString::fromUtf8("\U0001F600");
    QTest::newRow("UTF-16 pair is one character")
        << utf16(QString(254, u'a') + face + "b") << QString(254, u'a') + face;
    QTest::newRow("UTF-16 CR LF across blocks")
        << utf16("ab" + QString(2045, u'\r') + "\nc") << "ab";
    QTest::newRow("UTF-16 odd last byte dropped") << utf16("Yes") + "\x01"
                                                  << "Yes";
    QTest::newRow("UTF-16 mark only") << QByteArray("\xFF\xFE") << "";
    QTest::newRow("FF alone is Windows-1251") << QByteArray("\xFF") << "я";
    QTest::newRow("FF FF is Windows-1251") << QByteArray("\xFF\xFF\r\n") << "яя";
}

void TestQaFiles::readsQuestion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, question);
    Folder dir;
    writeFile(dir.path("q.txt"), content);

    QuestionFile file(QStringLiteral("q.txt"));
    QCOMPARE(file.readQuestion(), question);
    file.close();
}

void TestQaFiles::readsOnlyTheStart()
{
    // A huge sparse file with a short first line: only its start is ever read.
    Folder dir;
    const QString path = dir.path("big.txt");
    writeFile(path, "Big?\n");
    QVERIFY(QFile::resize(path, qint64(1) << 30));
    QCOMPARE(loadQuestion(path), QStringLiteral("Big?"));

    // Reading /dev/zero ends at the length limit instead of running forever.
    QCOMPARE(loadQuestion(QStringLiteral("/dev/zero")), QString(255, QChar(0)));
}

void TestQaFiles::readsFifoAndDeviceWithoutWaiting()
{
    Folder dir;
    const QByteArray fifo = QFile::encodeName(dir.path("fifo"));
    QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);

    // No writer at all: an empty question, at once.
    QCOMPARE(loadQuestion(dir.path("fifo")), QString());

    // A writer that has not written yet: still no wait.
    const int writer = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(writer >= 0);
    QCOMPARE(loadQuestion(dir.path("fifo")), QString());

    // What is in the pipe is read.
    QCOMPARE(::write(writer, "Pipe?\nrest", 10), 10);
    QCOMPARE(loadQuestion(dir.path("fifo")), QStringLiteral("Pipe?"));
    ::close(writer);
}

void TestQaFiles::writesAnswerBytes_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("да") << QString::fromUtf8("да") << QByteArray("\xE4\xE0\r\n");
    QTest::newRow("нет") << QString::fromUtf8("нет") << QByteArray("\xED\xE5\xF2\r\n");
    QTest::newRow("no answer") << QString() << QByteArray("\r\n");
}

void TestQaFiles::writesAnswerBytes()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, bytes);
    Folder dir;

    // A new file, then an existing longer one: the line replaces all of it.
    saveAnswer(QStringLiteral("new.txt"), answer);
    QCOMPARE(readFile(dir.path("new.txt")), bytes);

    writeFile(dir.path("old.txt"), QByteArray(1000, 'x'));
    saveAnswer(QStringLiteral("old.txt"), answer);
    QCOMPARE(readFile(dir.path("old.txt")), bytes);

    // Same name for question and answer: the question file becomes the answer line.
    writeFile(dir.path("both.txt"), "Question?\r\n");
    QCOMPARE(loadQuestion(QStringLiteral("both.txt")), QStringLiteral("Question?"));
    saveAnswer(QStringLiteral("both.txt"), answer);
    QCOMPARE(readFile(dir.path("both.txt")), bytes);

    QCOMPARE(dir.entries(), QStringList({"both.txt", "new.txt", "old.txt"}));
}

void TestQaFiles::cyrillicNamesAreUtf8()
{
    // The names that a file manager shows: UTF-8 bytes, whatever the locale of the process.
    Folder dir;
    const QByteArray question = QStringLiteral("вопрос.txt").toUtf8();
    const int fd = ::open(question.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "Да?\n", 6), 6);
    ::close(fd);
    QCOMPARE(loadQuestion(QStringLiteral("вопрос.txt")), QStringLiteral("Да?"));

    saveAnswer(QStringLiteral("ответ.txt"), QStringLiteral("да"));
    QVERIFY(::access(QStringLiteral("ответ.txt").toUtf8().constData(), F_OK) == 0);
}

void TestQaFiles::reportsFailures_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QString notFound = QStringLiteral("File not found");
    const QString invalid = QStringLiteral("Invalid filename");
    const QString denied = QStringLiteral("File access denied");

    // The folder holds: "folder/", "file", "readonly" (0444, "old\r\n"), "secret" (0200),
    // "fifo" (no reader) and "q" * 255 (a question file).
    QTest::newRow("load: missing file") << Op::Load << "missing.txt" << false << 2 << notFound;
    QTest::newRow("load: missing folder") << Op::Load << "nodir/q.txt" << false << 3 << invalid;
    QTest::newRow("load: file as folder") << Op::Load << "file/q.txt" << false << 3 << invalid;
    QTest::newRow("load: a folder") << Op::Load << "folder" << false << 5 << denied;
    QTest::newRow("load: unreadable") << Op::Load << "secret" << true << 5 << denied;
    QTest::newRow("load: empty name") << Op::Load << "" << false << 6 << "I/O error 6";
    QTest::newRow("load: NUL in name")
        << Op::Load << QString::fromUtf8("file\0x", 6) << false << 123 << "I/O error 123";
    QTest::newRow("load: long name, cut one missing")
        << Op::Load << QString(300, u'z') << false << 2 << notFound;
    QTest::newRow("load: long name, cut one too long for the system")
        << Op::Load << QString(300, QChar(0x044F)) << false << 206 << "I/O error 206";
    QTest::newRow("load: long name, cut one exists")
        << Op::Load << QString(255, u'q') + "-ignored" << false << 0 << "";
    QTest::newRow("load: name of a missing folder")
        << Op::Load << "nodir/" << false << 2 << notFound;
    QTest::newRow("load: spaces are kept") << Op::Load << " file" << false << 2 << notFound;
    QTest::newRow("load: no ~ expansion") << Op::Load << "~/file" << false << 3 << invalid;

    QTest::newRow("save: missing folder") << Op::Save << "nodir/a.txt" << false << 3 << invalid;
    QTest::newRow("save: a folder") << Op::Save << "folder" << false << 5 << denied;
    QTest::newRow("save: read-only file") << Op::Save << "readonly" << true << 5 << denied;
    QTest::newRow("save: read-only folder") << Op::Save << "folder/new.txt" << true << 5 << denied;
    QTest::newRow("save: name ending in /") << Op::Save << "nodir/" << false << 3 << invalid;
    QTest::newRow("save: empty name") << Op::Save << "" << false << 105 << "I/O error 105";
    QTest::newRow("save: NUL in name")
        << Op::Save << QString::fromUtf8("a\0b", 3) << false << 123 << "I/O error 123";
    QTest::newRow("save: /dev/full") << Op::Save << "/dev/full" << false << 101 << "Disk full";
    QTest::newRow("save: FIFO without reader")
        << Op::Save << "fifo" << false << 21 << "I/O error 21";
}

void TestQaFiles::reportsFailures()
{
    QFETCH(Op, op);
    QFETCH(QString, name);
    QFETCH(bool, unprivileged);
    QFETCH(int, code);
    QFETCH(QString, text);

    Folder dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    ::chmod(QFile::encodeName(dir.path("folder")).constData(), 0555);
    writeFile(dir.path("file"), "x");
    writeFile(dir.path("readonly"), "old\r\n");
    ::chmod(QFile::encodeName(dir.path("readonly")).constData(), 0444);
    writeFile(dir.path("secret"), "hidden?\n");
    ::chmod(QFile::encodeName(dir.path("secret")).constData(), 0200);
    writeFile(dir.path(QString(255, u'q')), "Long?\n");
    QCOMPARE(::mkfifo(QFile::encodeName(dir.path("fifo")).constData(), 0666), 0);
    const QStringList before = dir.entries();

    QString message;
    const auto step = [&] {
        const int fds = fixture::openDescriptors();
        const int result = codeOf(
            [&] {
                if (op == Op::Load)
                    loadQuestion(name);
                else
                    saveAnswer(name, QString::fromUtf8("да"));
            },
            &message);
        // Every path, failed or not, gives its descriptors back.
        return fixture::openDescriptors() == fds ? result : -100;
    };
    const int got = unprivileged ? fixture::asUnprivileged(step) : step();
    SKIP_WITHOUT_UNPRIVILEGED_USER(got);
    QCOMPARE(got, code);
    // The text travels with the error; a child process hands back only the code.
    if (!unprivileged)
        QCOMPARE(message, text);

    // A failed step leaves the folder as it was: no stray temporary file, nothing changed.
    QCOMPARE(dir.entries(), before);
    QCOMPARE(readFile(dir.path("readonly")), QByteArray("old\r\n"));
}

void TestQaFiles::messageTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << "File not found";
    QTest::newRow("3") << 3 << "Invalid filename";
    QTest::newRow("4") << 4 << "Too many open files";
    QTest::newRow("5") << 5 << "File access denied";
    QTest::newRow("100") << 100 << "Read beyond end of file";
    QTest::newRow("101") << 101 << "Disk full";
    QTest::newRow("106") << 106 << "Invalid numeric input";
    QTest::newRow("other") << 1921 << "I/O error 1921";
    QTest::newRow("zero") << 0 << "I/O error 0";
}

void TestQaFiles::messageTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    const IoError e(code);
    QCOMPARE(e.code(), code);
    QCOMPARE(e.message(), text);
    QCOMPARE(QString::fromUtf8(e.what()), text);
}

void TestQaFiles::failedSaveKeepsOldAnswer()
{
    // The file system refuses to grow the new file past two bytes: the save fails after the
    // temporary file exists, and the old answer must survive untouched.
    Folder dir;
    writeFile(dir.path("answer.txt"), "\xE4\xE0\r\n");
    ::chmod(QFile::encodeName(dir.path("answer.txt")).constData(), 0640);

    const int code = fixture::inChild(
        [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{2, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return codeOf([] { saveAnswer("answer.txt", QString::fromUtf8("нет")); });
        },
        false);
    QCOMPARE(code, 101);
    QCOMPARE(readFile(dir.path("answer.txt")), QByteArray("\xE4\xE0\r\n"));
    QCOMPARE(dir.entries(), QStringList{"answer.txt"});
    QCOMPARE(QFileInfo(dir.path("answer.txt")).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                 QFile::ReadGroup);
}

// In a child process: a 64 KiB file system of its own on `dir` (a mount namespace, and a user
// namespace where we are not root), gone when the child ends.
static bool mountSmallFileSystem(const char *dir)
{
    if (::geteuid() != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto put = [](const char *file, const QByteArray &text) {
            QFile f(QString::fromLatin1(file));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", dir, "tmpfs", 0, "size=64k,mode=0777") == 0;
}

void TestQaFiles::failedSaveOnFullFileSystem()
{
    // A real full file system: the old answer must survive the failed save, with no stray file.
    constexpr int NoFileSystem = -10, Damaged = -11, Stray = -12;
    Folder dir;
    QVERIFY(QDir(dir.path()).mkdir("full"));
    const int result = fixture::inChild(
        [&] {
            if (!mountSmallFileSystem("full"))
                return NoFileSystem;
            const QByteArray old = "\xE4\xE0\r\n";
            QFile answer("full/answer.txt");
            if (!answer.open(QIODevice::WriteOnly) || answer.write(old) != old.size())
                return Damaged;
            answer.close();
            const int filler = ::open("full/filler", O_WRONLY | O_CREAT, 0644);
            const QByteArray block(4096, 'x');
            while (::write(filler, block.constData(), block.size()) > 0) {
            }
            ::close(filler);

            const int code =
                codeOf([] { saveAnswer("full/answer.txt", QString::fromUtf8("нет")); });
            if (readFile("full/answer.txt") != old)
                return Damaged;
            if (QDir("full").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) !=
                QStringList({"answer.txt", "filler"}))
                return Stray;
            return code;
        },
        false);
    if (result == NoFileSystem)
        QSKIP("no file system of our own can be mounted here");
    QCOMPARE(result, 101);
}

void TestQaFiles::saveKeepsLinksAndModes()
{
    Folder dir;
    writeFile(dir.path("real.txt"), "old\r\n");
    ::chmod(QFile::encodeName(dir.path("real.txt")).constData(), 0604);
    QVERIFY(QFile::link("real.txt", dir.path("link.txt")));
    QVERIFY(QFile::link("future.txt", dir.path("dangling.txt")));

    saveAnswer("link.txt", QString::fromUtf8("нет"));
    QVERIFY(QFileInfo(dir.path("link.txt")).isSymLink());
    QCOMPARE(readFile(dir.path("real.txt")), QByteArray("\xED\xE5\xF2\r\n"));
    QCOMPARE(QFileInfo(dir.path("real.txt")).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                                QFile::ReadUser | QFile::WriteUser |
                                                                QFile::ReadOther);

    // A link to a file not there yet creates that file and stays a link.
    saveAnswer("dangling.txt", QString::fromUtf8("да"));
    QVERIFY(QFileInfo(dir.path("dangling.txt")).isSymLink());
    QCOMPARE(readFile(dir.path("future.txt")), QByteArray("\xE4\xE0\r\n"));

    // A new file gets 0666 less the umask.
    const mode_t old = ::umask(027);
    saveAnswer("fresh.txt", QString());
    ::umask(old);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dir.path("fresh.txt")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));

    QCOMPARE(dir.entries(),
             QStringList({"dangling.txt", "fresh.txt", "future.txt", "link.txt", "real.txt"}));
}

void TestQaFiles::saveRewritesInPlaceWhereRenameWouldChangeTheFile()
{
    Folder dir;
    const auto inode = [&](const QString &name) {
        struct stat st;
        return ::stat(QFile::encodeName(dir.path(name)).constData(), &st) == 0 ? st.st_ino : 0;
    };

    // Hard links: both names see the new answer.
    writeFile(dir.path("one.txt"), "a much longer old content\r\n");
    QCOMPARE(::link(QFile::encodeName(dir.path("one.txt")).constData(),
                    QFile::encodeName(dir.path("two.txt")).constData()),
             0);
    const ino_t linked = inode("one.txt");
    saveAnswer("one.txt", QString::fromUtf8("да"));
    QCOMPARE(readFile(dir.path("two.txt")), QByteArray("\xE4\xE0\r\n"));
    QCOMPARE(inode("one.txt"), linked);

    // A folder closed to new files, holding a file the user may write: saved in place.
    QVERIFY(QDir(dir.path()).mkdir("closed"));
    const QString inClosed = dir.path("closed/answer.txt");
    writeFile(inClosed, "old old old\r\n");
    QCOMPARE(::chown(QFile::encodeName(inClosed).constData(), fixture::testUid(), -1), 0);
    ::chmod(QFile::encodeName(dir.path("closed")).constData(), 0555);
    const ino_t closedInode = inode("closed/answer.txt");
    const int code = fixture::asUnprivileged(
        [] { return codeOf([] { saveAnswer("closed/answer.txt", QString::fromUtf8("нет")); }); });
    SKIP_WITHOUT_UNPRIVILEGED_USER(code);
    QCOMPARE(code, 0);
    QCOMPARE(readFile(inClosed), QByteArray("\xED\xE5\xF2\r\n"));
    QCOMPARE(inode("closed/answer.txt"), closedInode);
    QCOMPARE(
        QDir(dir.path("closed")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"answer.txt"});

    // Another user's file that we may write (a shared folder): its owner stays.
    if (::geteuid() == 0) {
        writeFile(dir.path("theirs.txt"), "theirs\r\n");
        QCOMPARE(::chown(QFile::encodeName(dir.path("theirs.txt")).constData(), 1, -1), 0);
        ::chmod(QFile::encodeName(dir.path("theirs.txt")).constData(), 0666);
        QCOMPARE(fixture::asUnprivileged(
                     [] { return codeOf([] { saveAnswer("theirs.txt", QString()); }); }),
                 0);
        QCOMPARE(readFile(dir.path("theirs.txt")), QByteArray("\r\n"));
        QCOMPARE(QFileInfo(dir.path("theirs.txt")).ownerId(), 1u);
    }
}

static gid_t groupOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

static QByteArray aclOf(const QString &path)
{
    char acl[4096];
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", acl, sizeof acl);
    return size < 0 ? QByteArray() : QByteArray(acl, size);
}

void TestQaFiles::saveKeepsGroupAndAcl()
{
    Folder dir;
    const QByteArray no = "\xED\xE5\xF2\r\n";

    // A file shared through its group: the replacement belongs to the same group.
    gid_t shared = Nobody;
    if (::geteuid() != 0) {
        gid_t groups[64];
        const int count = ::getgroups(64, groups);
        shared = gid_t(-1);
        for (int i = 0; i < count; ++i)
            if (groups[i] != ::getegid())
                shared = groups[i];
    }
    if (shared != gid_t(-1)) {
        writeFile(dir.path("shared.txt"), "old\r\n");
        const QByteArray path = QFile::encodeName(dir.path("shared.txt"));
        QCOMPARE(::chown(path.constData(), uid_t(-1), shared), 0);
        QCOMPARE(::chmod(path.constData(), 0664), 0);
        saveAnswer("shared.txt", QString::fromUtf8("нет"));
        QCOMPARE(readFile(dir.path("shared.txt")), no);
        QCOMPARE(groupOf(dir.path("shared.txt")), shared);
        struct stat st;
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0664));
    }

    // Our file, of a group we are not in: the new file could not have it, so it is rewritten in
    // place and keeps it.
    if (::geteuid() == 0) {
        writeFile(dir.path("rootgroup.txt"), "old\r\n");
        const QByteArray path = QFile::encodeName(dir.path("rootgroup.txt"));
        QCOMPARE(::chown(path.constData(), Nobody, 0), 0);
        QCOMPARE(::chmod(path.constData(), 0664), 0);
        const int code = fixture::asUnprivileged(
            [] { return codeOf([] { saveAnswer("rootgroup.txt", QString::fromUtf8("нет")); }); });
        SKIP_WITHOUT_UNPRIVILEGED_USER(code);
        QCOMPARE(code, 0);
        QCOMPARE(readFile(dir.path("rootgroup.txt")), no);
        QCOMPARE(groupOf(dir.path("rootgroup.txt")), gid_t(0));
    }

    // A POSIX ACL that lets one more user write the file stays with it.
    writeFile(dir.path("acl.txt"), "old\r\n");
    QProcess setfacl;
    setfacl.start("setfacl", {"-m", "u:12345:rw", dir.path("acl.txt")});
    QVERIFY2(setfacl.waitForFinished() && setfacl.exitCode() == 0,
             setfacl.readAllStandardError().constData());
    const QByteArray acl = aclOf(dir.path("acl.txt"));
    QVERIFY(!acl.isEmpty());
    saveAnswer("acl.txt", QString::fromUtf8("нет"));
    QCOMPARE(readFile(dir.path("acl.txt")), no);
    QCOMPARE(aclOf(dir.path("acl.txt")), acl);
    QCOMPARE(dir.entries().filter(".kvizor-"), QStringList());
}

void TestQaFiles::saveGivesUpOnAHeldLock()
{
    // Another program holds the lock of a file that must be rewritten in place: the save waits
    // a bounded time, then says the file is in use, and the file is untouched.
    Folder dir;
    writeFile(dir.path("a.txt"), "old\r\n");
    QCOMPARE(::link("a.txt", "b.txt"), 0);
    const int holder = ::open("a.txt", O_RDWR | O_CLOEXEC);
    QVERIFY(holder >= 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    QCOMPARE(::fcntl(holder, F_OFD_SETLK, &lock), 0);

    QCOMPARE(codeOf([] { saveAnswer("a.txt", QString::fromUtf8("да")); }), 32);
    QCOMPARE(readFile(dir.path("a.txt")), QByteArray("old\r\n"));

    // Released, the next save goes through.
    ::close(holder);
    QCOMPARE(codeOf([] { saveAnswer("a.txt", QString::fromUtf8("да")); }), 0);
    QCOMPARE(readFile(dir.path("b.txt")), QByteArray("\xE4\xE0\r\n"));
}

void TestQaFiles::twoSaversNeverMix_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("replaced") << false;
    QTest::newRow("hard-linked, rewritten in place") << true;
}

void TestQaFiles::twoSaversNeverMix()
{
    // Two programs save "да" and "нет" to one file at once; a reader that locks as the savers
    // do must only ever see one whole line, and so must everyone once they are done.
    QFETCH(bool, linked);
    Folder dir;
    writeFile(dir.path("a.txt"), "\r\n");
    if (linked)
        QCOMPARE(::link("a.txt", "b.txt"), 0);

    constexpr int Rounds = 200;
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = ::fork();
        if (savers[i] == 0) {
            const QString answer = QString::fromUtf8(i ? "нет" : "да");
            for (int round = 0; round < Rounds; ++round)
                if (const int code = codeOf([&] { saveAnswer("a.txt", answer); }))
                    ::_exit(code);
            ::_exit(0);
        }
        QVERIFY(savers[i] > 0);
    }

    const QList<QByteArray> whole = {"\r\n", "\xE4\xE0\r\n", "\xED\xE5\xF2\r\n"};
    QList<QByteArray> broken;
    int status[2] = {-1, -1};
    while (status[0] == -1 || status[1] == -1) {
        const int fd = ::open("a.txt", O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        QCOMPARE(::fcntl(fd, F_OFD_SETLKW, &lock), 0);
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (!whole.contains(QByteArray(buffer, int(n))))
            broken.append(QByteArray(buffer, int(n)));
        for (int i = 0; i < 2; ++i)
            if (status[i] == -1 && ::waitpid(savers[i], &status[i], WNOHANG) == 0)
                status[i] = -1;
    }
    // Each saver's exit code is the first failure it met.
    QCOMPARE(status[0], 0);
    QCOMPARE(status[1], 0);
    QCOMPARE(broken, QList<QByteArray>());
    QVERIFY(whole.mid(1).contains(readFile(dir.path("a.txt"))));
    QCOMPARE(dir.entries(), linked ? QStringList({"a.txt", "b.txt"}) : QStringList{"a.txt"});
}

QTEST_GUILESS_MAIN(TestQaFiles)
#include "tst_qafiles.moc"
