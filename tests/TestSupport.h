#pragma once

// Shared by the tests and benchmarks that run the form in-process: a dialog
// service that answers from a queue, a program folder in a temporary
// directory, seeds and counts from the environment, a switch to an
// unprivileged user, and a main() that brings up the application object
// next to QtTest's QApplication.

#include "vcl/Vcl.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <functional>
#include <optional>

// Answers InputQuery from Answers (std::nullopt stands for Cancel) and records
// every dialog asked and every error shown, so no test blocks on a modal box.
class TFakeDialogs : public TDialogService
{
public:
    struct TAsked
    {
        QString Caption;
        QString Prompt;
        QString Default;
    };

    std::deque<std::optional<QString>> Answers;
    QList<TAsked> Asked;
    QStringList Errors;

    bool InputQuery(const QString& ACaption, const QString& APrompt, QString& Value) override;
    void ShowError(const QString&, const QString& AMessage) override { Errors.append(AMessage); }
};

// Installs a TFakeDialogs on the application for the lifetime of the scope.
class TDialogScope
{
public:
    TDialogScope() { Application->SetDialogService(&Dialogs); }
    ~TDialogScope() { Application->SetDialogService(nullptr); }
    TFakeDialogs Dialogs;
};

// A folder standing in for the one the program lives in, holding a copy of
// its neighbours; the application believes its executable is ExePath().
// The folder is made below Base (the system's temporary folder when empty),
// so it may stand on a full or read-only file system. Permissions a test
// took away are given back first, so the folder can always be removed.
class TProgramFolder
{
public:
    explicit TProgramFolder(const QString& ExeName = QStringLiteral("labmap"), bool WithBitmap = true,
                            const QString& Base = QString());
    ~TProgramFolder();

    TProgramFolder(const TProgramFolder&) = delete;
    TProgramFolder& operator=(const TProgramFolder&) = delete;

    bool IsValid() const { return FDir.isValid(); }
    QString Dir() const { return FDir.path(); }
    QString Path(const QString& Name) const { return FDir.filePath(Name); }
    QString ExePath() const { return Path(FExeName); }
    QString IniPath() const;

    void WriteIni(const QByteArray& Text) const;
    QByteArray ReadIni() const;

    // Every name in the folder, hidden ones too.
    QStringList Entries() const;

private:
    QTemporaryDir FDir;
    QString FExeName;
    QString FOldExeName;
};

bool WriteBytes(const QString& Path, const QByteArray& Bytes);
QByteArray ReadBytes(const QString& Path);  // "<unreadable>" when it cannot be read

// Every name in folder Dir, hidden ones too.
QStringList FolderEntries(const QString& Dir);

// A control, format or line-separator character: what a message shown to a
// user must not hold.
bool HasHiddenCharacters(const QString& Text);

// Everything read from Fd until its end; Fd is closed then.
QByteArray ReadToEnd(int Fd);

// Waits, through signals, until child Pid ends; its status as waitpid()
// gives it.
int WaitForChild(int Pid);

// An integer from the environment, or Default when unset or not a number.
int EnvironmentInt(const char* Name, int Default);

// The seed of a randomized test: Name's value when set; else a random one
// when LABMAP_RANDOM_SEED=1; else Default, so that a run repeats the last.
// Printed either way, with the variable that repeats it.
quint32 TestSeed(const char* Name, quint32 Default);

// Permissions mean nothing to root, so a test that needs them, started as
// root, forks: the child becomes nobody (uid 65534) and runs the tests, the
// parent waits. AsRoot runs in the child just before it gives up root, in
// a mount namespace of its own. Not root, and with AsRoot given, the child
// stays the same user and runs AsRoot with the powers of a user and mount
// namespace of its own, which it gives up afterwards. Returns the child's
// exit status in the parent; -1 in the child, and at once when neither
// applies.
int RunUnprivileged(const std::function<void()>& AsRoot = {});

// QtTest's main with the application object alive for every test function.
#define LABMAP_TEST_MAIN(TestClass)                                   \
    int main(int argc, char* argv[])                                  \
    {                                                                 \
        QApplication QtApp(argc, argv);                               \
        TApplication App(argc, argv);                                 \
        TestClass Test;                                               \
        return QTest::qExec(&Test, argc, argv);                       \
    }
