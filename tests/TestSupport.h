#pragma once

// Shared by the GUI tests: a dialog service that answers from a queue, a
// program folder in a temporary directory, and a main() that brings up the
// application object next to QtTest's QApplication.

#include "vcl/Vcl.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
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

    bool InputQuery(const QString& ACaption, const QString& APrompt, QString& Value) override
    {
        Asked.append({ACaption, APrompt, Value});
        if (Answers.empty())
            return false;  // an unexpected dialog is cancelled; tests check Asked
        const std::optional<QString> Answer = Answers.front();
        Answers.pop_front();
        if (!Answer)
            return false;
        Value = *Answer;
        return true;
    }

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
class TProgramFolder
{
public:
    explicit TProgramFolder(const QString& ExeName = QStringLiteral("labmap"), bool WithBitmap = true)
        : FExeName(ExeName)
    {
        if (WithBitmap)
            QFile::copy(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp"), Path(QStringLiteral("AddPc.bmp")));
        FOldExeName = Application->ExeName();
        Application->SetExeName(ExePath());
    }
    ~TProgramFolder() { Application->SetExeName(FOldExeName); }

    QString Path(const QString& Name) const { return FDir.filePath(Name); }
    QString ExePath() const { return Path(FExeName); }
    QString IniPath() const { return Path(QFileInfo(FExeName).completeBaseName() + QStringLiteral(".ini")); }

    void WriteIni(const QByteArray& Text) const
    {
        QFile F(IniPath());
        QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(Text);
    }

    QByteArray ReadIni() const
    {
        QFile F(IniPath());
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }

private:
    QTemporaryDir FDir;
    QString FExeName;
    QString FOldExeName;
};

// QtTest's main with the application object alive for every test function.
#define LABMAP_TEST_MAIN(TestClass)                                   \
    int main(int argc, char* argv[])                                  \
    {                                                                 \
        QApplication QtApp(argc, argv);                               \
        TApplication App(argc, argv);                                 \
        TestClass Test;                                               \
        return QTest::qExec(&Test, argc, argv);                       \
    }
