// One load or save through the real file layer, for tests that fail its system calls from
// outside (strace) or kill it part way. Ready for the step, it stops itself, so that a tracer
// attached then counts the step's system calls from the first one. Prints the code it ended
// with (0 for success), the question for a load, and how many descriptors it left open.
//
//   qa_step load NAME
//   qa_step save NAME да|нет|-

#include "fixture.h"

#include "answerfile.h"
#include "ioerror.h"
#include "qatext.h"
#include "questionfile.h"

#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 3 || (std::strcmp(argv[1], "save") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: qa_step load NAME | qa_step save NAME ANSWER\n");
        return 2;
    }
    const bool save = std::strcmp(argv[1], "save") == 0;
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString answer =
        save && std::strcmp(argv[3], "-") != 0 ? QString::fromUtf8(argv[3]) : QString();
    // Whatever Qt loads once per process (encodings, the random source) is loaded before the
    // step, so that the step's system calls are the file layer's own.
    qafiles::encodeAnswer(answer);
    qafiles::decodeQuestion("\xE4", false);
    qafiles::fileNameBytes(name.isEmpty() ? QStringLiteral("x") : name, 6);
    QRandomGenerator::global()->generate();
    const int before = fixture::openDescriptors();
    // Any tracer may attach, also where only ancestors may (Yama), and the step waits for it.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    ::raise(SIGSTOP);

    // Marks the start of the step in a system-call trace.
    (void)::access("/kvizor-step-begins", F_OK);
    int code = 0;
    QString question;
    try {
        if (save)
            qafiles::saveAnswer(name, answer);
        else
            question = qafiles::loadQuestion(name);
    } catch (const qafiles::IoError &e) {
        code = e.code();
    }
    (void)::access("/kvizor-step-ends", F_OK);
    std::printf("code %d\nleaked %d\nquestion %s\n", code, fixture::openDescriptors() - before,
                question.toUtf8().toHex().constData());
    return 0;
}
