#pragma once

// Points the user's home at a temporary folder and switches QStandardPaths to its test mode, so that
// per-user files (the session-token key) land in a folder of this test run alone and parallel test
// programs never share or delete each other's. Make it before anything reads a standard path:
//
//   void initTestCase() { home = std::make_unique<TestUserHome>(); QVERIFY(home->isValid()); }
//
// data_folder() is the program's private data folder under it (GenericDataLocation + "/corveth").

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestUserHome
{
public:
    TestUserHome();
    ~TestUserHome();
    TestUserHome(const TestUserHome &) = delete;
    TestUserHome &operator=(const TestUserHome &) = delete;

    bool isValid() const { return folder.isValid(); }
    QString path() const { return folder.path(); }
    QString data_folder() const;
    // Removes the program's private data folder, as on a first run.
    bool reset_data_folder() const;

private:
    QTemporaryDir folder;
    QByteArray old_home;
    QByteArray old_data_home;
};
