#pragma once

// Runs a piece of a test as an ordinary user, so that file modes bind it also where the tests run as
// root (CI does). The piece runs in a child process forked from the test. Under root the child drops
// to the user nobody, and the folders named are given to that user (with all they hold) for the run,
// so that their modes shut the piece out as they would shut out their owner; under any other user
// nothing changes hands and the child stays that user.
//
//   QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
//   const UnprivilegedRun run = run_unprivileged({ home->path(), program->path() }, []() -> QByteArray {
//       return QByteArray("clear: ") + (clear_remembered_session() ? "done" : "failed");
//   });
//   QVERIFY2(run.finished, qPrintable(run.problem));
//   QCOMPARE(run.output, QByteArray("clear: failed"));
//
// The child starts from a copy of the test's memory (program folder, home, seams as they are set)
// and hands back only what the piece returns: QtTest checks inside the piece would fail in the child
// alone, and nothing it changes in memory reaches the test. It ends without running destructors or
// exit handlers, so the test's temporary folders stay the test's. Afterwards the folders belong to
// the test's user again.

#include <functional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <type_traits>

struct UnprivilegedRun
{
    bool finished = false; // the piece returned, run as the ordinary user
    QByteArray output; // what it returned (as much as came back, when it did not finish)
    QString problem; // why it did not finish
};

namespace unprivileged_detail {
UnprivilegedRun run(const QStringList &owned_folders, const std::function<QByteArray()> &piece);
} // namespace unprivileged_detail

template<typename Piece>
UnprivilegedRun run_unprivileged(const QStringList &owned_folders, const Piece &piece)
{
    // With QT_USE_QSTRINGBUILDER a sum of texts is a builder that refers to temporaries, which are
    // gone by the time a std::function turns it into a QByteArray.
    static_assert(std::is_same_v<std::invoke_result_t<const Piece &>, QByteArray>,
        "the piece must return a QByteArray: []() -> QByteArray { ... }");
    return unprivileged_detail::run(owned_folders, piece);
}
