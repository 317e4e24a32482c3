#pragma once

// Runs the test program itself once more, in a process of its own, for a scenario that needs one:
// process-wide limits, a real event loop to its end, anything that must not reach the test process.
// The variables given are added to the test's own environment; the program's main() reads them and
// runs the scenario instead of the tests.
//
//   QProcessEnvironment extra;
//   extra.insert(QStringLiteral("CORVETH_FAULTS_SCENARIO"), QStringLiteral("size_limit"));
//   const TestProgramRun child = rerun_test_program(extra, 60000);
//   QVERIFY2(child.finished && child.exit_code == 0, child.err.constData());
//   QVERIFY2(child.out.contains("cards: 0\n"), child.out.constData());

#include <QByteArray>
#include <QProcessEnvironment>

struct TestProgramRun
{
    bool finished = false; // ended by itself within the time allowed; else it was killed
    int exit_code = -1; // -1 when it crashed or was killed
    QByteArray out;
    QByteArray err;
};

TestProgramRun rerun_test_program(const QProcessEnvironment &extra, int timeout_ms);
