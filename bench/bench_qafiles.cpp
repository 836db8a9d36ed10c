// The file layer's costs: loading depends on the question, not on the file; saving is
// dominated by its fsyncs.

#include "answerfile.h"
#include "questionfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Files go below the current folder, on a real disk, so that fsync costs what it costs.
QTemporaryDir &folder()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-XXXXXX"));
    return dir;
}

QString makeFile(const char *name, const QByteArray &start, qint64 size)
{
    const QString path = folder().filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(start) != start.size() ||
        !f.resize(size))
        std::abort();
    return path;
}

void load(benchmark::State &state, const QString &path)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qafiles::loadQuestion(path));
}

void BM_LoadSmall(benchmark::State &state)
{
    load(state, makeFile("small.txt", "What is your answer?", 20));
}

void BM_LoadSparse1GiB(benchmark::State &state)
{
    load(state, makeFile("sparse.txt", "Short first line?\r\n", qint64(1) << 30));
}

void BM_Load1MiBNoLineEnd(benchmark::State &state)
{
    load(state, makeFile("long.txt", QByteArray(1 << 20, 'a'), 1 << 20));
}

void BM_SaveAtomic(benchmark::State &state)
{
    const QString path = makeFile("atomic.txt", "", 0);
    for (auto _ : state)
        qafiles::saveAnswer(path, QStringLiteral("нет"));
}

void BM_SaveInPlace(benchmark::State &state)
{
    // A second hard link makes the save rewrite the file in place.
    const QString path = makeFile("inplace.txt", "", 0);
    const QString link = folder().filePath(QStringLiteral("inplace-link.txt"));
    QFile::remove(link);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) != 0)
        std::abort();
    for (auto _ : state)
        qafiles::saveAnswer(path, QStringLiteral("нет"));
}

} // namespace

BENCHMARK(BM_LoadSmall);
BENCHMARK(BM_LoadSparse1GiB);
BENCHMARK(BM_Load1MiBNoLineEnd);
BENCHMARK(BM_SaveAtomic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
