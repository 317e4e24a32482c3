#include "support/rerun_test_program.h"

#include <QCoreApplication>
#include <QProcess>

TestProgramRun rerun_test_program(const QProcessEnvironment &extra, int timeout_ms)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    TestProgramRun run;
    run.finished = child.waitForFinished(timeout_ms);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    run.exit_code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.out = child.readAllStandardOutput();
    run.err = child.readAllStandardError();
    return run;
}
