// The program's entry: whatever escapes the creation of the main form is
// shown once and the entry still returns 0; a form that closes ends the loop.

#include "TestSupport.h"
#include "app/Entry.h"

#include <QPushButton>
#include <functional>
#include <stdexcept>

namespace {

// A main form that fails in its constructor after it has made parts of its
// own, as a broken form definition would.
class TFailingForm : public TForm
{
public:
    static inline std::function<void()> Raise;

    explicit TFailingForm(TComponent* AOwner)
        : TForm(AOwner)
    {
        auto* Piece = new TButton(this);
        Piece->SetParent(this);
        Raise();
    }
};

// A main form that closes itself as soon as the loop runs, optionally after
// one of its handlers has failed.
class TClosingForm : public TForm
{
public:
    static inline bool FailFirst = false;

    explicit TClosingForm(TComponent* AOwner)
        : TForm(AOwner)
    {
        auto* Button = new TButton(this);
        Button->SetParent(this);
        Button->OnClick = [](TObject*) { throw Exception(QStringLiteral("oops")); };
        QTimer::singleShot(0, Handle(), [this, Button] {
            ShownWhenClosed = Visible() && Handle()->isVisible();
            if (FailFirst)
                static_cast<QPushButton*>(Button->Handle())->click();
            Close();
        });
    }

    bool ShownWhenClosed = false;
};

// The application object made afresh for each case, as main() makes it, so
// no case inherits another's main form or ended loop.
class TFreshApplication
{
public:
    TFreshApplication() = default;
    TApplication* operator->() { return &FApp; }

private:
    int FArgc = 0;
    char* FArgv[1] = {nullptr};
    TApplication FApp{FArgc, FArgv};
};

enum TRaise { RaiseException, RaiseDerived, RaiseStd, RaiseInt };

}  // namespace

class TestEntry : public QObject
{
    Q_OBJECT

private slots:
    void failedCreationIsShown_data();
    void failedCreationIsShown();
    void closingMainFormEndsRun_data();
    void closingMainFormEndsRun();
};

void TestEntry::failedCreationIsShown_data()
{
    QTest::addColumn<int>("raise");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Exception") << int(RaiseException) << "bad definition" << "bad definition.";
    QTest::newRow("message with its own period") << int(RaiseException) << "bad definition." << "bad definition.";
    QTest::newRow("message ending below '.'") << int(RaiseException) << "stop!" << "stop!";
    QTest::newRow("empty message") << int(RaiseException) << "" << "";
    QTest::newRow("derived class") << int(RaiseDerived) << "Unknown class TFoo" << "Unknown class TFoo.";
    QTest::newRow("std::runtime_error") << int(RaiseStd) << "bad definition" << "";
    QTest::newRow("int") << int(RaiseInt) << "" << "";
}

void TestEntry::failedCreationIsShown()
{
    QFETCH(int, raise);
    QFETCH(QString, message);
    QFETCH(QString, shown);

    TFreshApplication App;
    TDialogScope Scope;
    TFailingForm::Raise = [raise, message] {
        switch (raise) {
        case RaiseException: throw Exception(message);
        case RaiseDerived: throw EReadError(message);
        case RaiseStd: throw std::runtime_error(message.toStdString());
        default: throw 42;
        }
    };

    // Should the entry run the loop anyway, this ends it instead of hanging.
    bool LoopRan = false;
    QTimer Guard;
    Guard.setSingleShot(true);
    connect(&Guard, &QTimer::timeout, &Guard, [&LoopRan] {
        LoopRan = true;
        QCoreApplication::quit();
    });
    Guard.start(0);

    TFailingForm* Form = nullptr;
    const int Result = ApplicationEntry(Form);

    QCOMPARE(Result, 0);
    QVERIFY(!LoopRan);
    QCOMPARE(Scope.Dialogs.Errors, QStringList{shown});
    QVERIFY(Scope.Dialogs.Asked.isEmpty());
    QCOMPARE(Form, nullptr);
    QCOMPARE(App->MainForm(), nullptr);
    QCOMPARE(App->ComponentCount(), 0);
}

void TestEntry::closingMainFormEndsRun_data()
{
    QTest::addColumn<bool>("failFirst");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("closes at once") << false << QStringList();
    QTest::newRow("a handler fails first") << true << QStringList{"oops."};
}

void TestEntry::closingMainFormEndsRun()
{
    QFETCH(bool, failFirst);
    QFETCH(QStringList, errors);

    TFreshApplication App;
    TDialogScope Scope;
    TClosingForm::FailFirst = failFirst;

    TClosingForm* Form = nullptr;
    const int Result = ApplicationEntry(Form);

    QCOMPARE(Result, 0);
    QVERIFY(Form);
    QCOMPARE(App->MainForm(), Form);
    QVERIFY(Form->ShownWhenClosed);
    QVERIFY(!Form->Visible());
    QVERIFY(!Form->Handle()->isVisible());
    QVERIFY(App->Terminated());
    QCOMPARE(Scope.Dialogs.Errors, errors);
}

// Each case brings its own application object; only Qt's is shared.
int main(int argc, char* argv[])
{
    QApplication QtApp(argc, argv);
    TestEntry Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_entry.moc"
