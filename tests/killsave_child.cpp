// The child of tst_killsave: the real lab map form, offscreen, saving over and
// over until it is killed. Before Save number N the frame is moved to
// KillSaveBounds(N); each Save that returned is reported on stdout.
//
// Usage: killsave_child <program path> <first N>

#include "KillSave.h"
#include "FormInspector.h"

#include <QApplication>
#include <cstdlib>
#include <unistd.h>

namespace {

// Unbuffered, so that every line is out before a kill can land.
void Say(const QByteArray& Line)
{
    qsizetype Done = 0;
    while (Done < Line.size()) {
        const ssize_t N = ::write(STDOUT_FILENO, Line.constData() + Done, size_t(Line.size() - Done));
        if (N <= 0)
            std::_Exit(3);
        Done += N;
    }
}

// No dialog may wait for an answer here: an error ends the child, and the
// parent reports it.
class TReportingDialogs : public TDialogService
{
public:
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void ShowError(const QString&, const QString& AMessage) override
    {
        Say("error " + AMessage.toUtf8() + '\n');
        std::_Exit(1);
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    QApplication QtApp(argc, argv);
    TApplication App(argc, argv);
    TReportingDialogs Dialogs;
    Application->SetDialogService(&Dialogs);
    Application->SetExeName(QString::fromLocal8Bit(argv[1]));
    const qint64 First = QByteArray(argv[2]).toLongLong();

    Application->CreateForm(Form1);
    Say("ready\n");
    for (qint64 N = First;; ++N) {
        TForm1Inspector::DragPanel(Form1)->SetBounds(KillSaveBounds(N).left(), KillSaveBounds(N).top(),
                                                     KillSaveBounds(N).width(), KillSaveBounds(N).height());
        Form1->Button4->Click();
        Say("saved " + QByteArray::number(N) + '\n');
    }
}
