#include "vcl/Forms.h"

#include "vcl/ControlWidget.h"
#include "vcl/Dialogs.h"
#include "vcl/FileLocations.h"
#include "vcl/FormReader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QResizeEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <unistd.h>

TApplication* Application = nullptr;

namespace {

// What the window system platform says while it starts is held back: when
// it cannot start, its plugin chatter and Qt's advice to reinstall would
// hide the one thing the user needs to hear, that there is no display.
struct THeldMessage
{
    QtMsgType Type;
    QByteArray File;
    int Line;
    QByteArray Function;
    QByteArray Category;
    QString Text;
};

QtMessageHandler PreviousHandler = nullptr;
std::mutex HeldMutex;  // the platform's threads may speak too
std::vector<THeldMessage>* HeldMessages = nullptr;
QByteArray ProgramNameForMessages;

bool EnvironmentSet(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value && *Value;
}

[[noreturn]] void NoDisplay(const QString& FatalText)
{
    bool Refused = false;
    for (const THeldMessage& Message : *HeldMessages)
        Refused = Refused || Message.Text.contains(QLatin1String("could not connect to display"));
    QByteArray Line = ProgramNameForMessages;
    if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY") && !EnvironmentSet("QT_QPA_PLATFORM")) {
        Line += ": cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n";
    } else if (Refused) {
        Line += ": cannot open a display: the display refused the connection (DISPLAY=" + qgetenv("DISPLAY") + ")\n";
    } else {
        // Not a missing display: what the platform said tells why.
        for (const THeldMessage& M : *HeldMessages)
            PreviousHandler(M.Type, QMessageLogContext(M.File.constData(), M.Line, M.Function.constData(), M.Category.constData()), M.Text);
        Line += ": cannot start the window system platform: " + FatalText.section(QLatin1Char('\n'), 0, 0).toLocal8Bit() + "\n";
    }
    [[maybe_unused]] const ssize_t Written = write(STDERR_FILENO, Line.constData(), size_t(Line.size()));
    // No core and no abort: nothing went wrong inside the program.
    _exit(1);
}

void StartupMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
{
    std::unique_lock<std::mutex> Lock(HeldMutex);
    if (!HeldMessages) {  // a late word from another thread
        Lock.unlock();
        PreviousHandler(Type, Context, Text);
        return;
    }
    if (Type == QtFatalMsg)
        NoDisplay(Text);
    HeldMessages->push_back({Type, Context.file, Context.line, Context.function, Context.category, Text});
}

}  // namespace

void HandleHandlerException(TObject* Sender) noexcept
{
    try {
        if (Application)
            Application->HandleException(Sender);
        else
            qWarning("%s: an exception was raised with no application object to report it",
                     qPrintable(QCoreApplication::applicationName()));
    } catch (...) {
        qWarning("%s: an exception was raised while reporting an exception", qPrintable(QCoreApplication::applicationName()));
    }
}

bool BindEvent(TComponent* Target, const QString& Event, const TNotifyEvent& Handler)
{
    if (Event == QLatin1String("OnClick")) {
        if (auto* Control = dynamic_cast<TControl*>(Target)) {
            Control->OnClick = Handler;
            return true;
        }
    } else if (Event == QLatin1String("OnDestroy")) {
        if (auto* Form = dynamic_cast<TForm*>(Target)) {
            Form->OnDestroy = Handler;
            return true;
        }
    }
    return false;
}

bool BindEvent(TComponent* Target, const QString& Event, const TMouseEvent& Handler)
{
    auto* Control = dynamic_cast<TControl*>(Target);
    if (!Control)
        return false;
    if (Event == QLatin1String("OnMouseDown"))
        Control->OnMouseDown = Handler;
    else if (Event == QLatin1String("OnMouseUp"))
        Control->OnMouseUp = Handler;
    else
        return false;
    return true;
}

bool BindEvent(TComponent* Target, const QString& Event, const TMouseMoveEvent& Handler)
{
    auto* Control = dynamic_cast<TControl*>(Target);
    if (!Control || Event != QLatin1String("OnMouseMove"))
        return false;
    Control->OnMouseMove = Handler;
    return true;
}

// -------------------------------------------------------------------- TForm

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner)
{
    SetVisible(false);
    auto* Widget = new TControlWidget(this, Qt::Window);
    Widget->setAttribute(Qt::WA_DeleteOnClose, false);
    SetHandle(Widget);
}

TForm::~TForm()
{
    if (Application)
        Application->FormDestroyed(this);
}

void TForm::BeforeDestruction()
{
    if (FDestroying)
        return;
    FDestroying = true;
    if (OnDestroy)
        CallHandler(this, [this] { OnDestroy(this); });
}

void TForm::Close()
{
    if (Handle())
        Handle()->close();
}

void TForm::LoadDesign(const QString& ResourcePath, const TPublished& Published)
{
    ReadFormDefinition(this, ResourcePath, Published);
}

int TForm::ClientWidth() const
{
    return int(std::max<qint64>(qint64(Width()) - FrameWidth, std::numeric_limits<int>::min()));
}

int TForm::ClientHeight() const
{
    return int(std::max<qint64>(qint64(Height()) - FrameHeight, std::numeric_limits<int>::min()));
}

void TForm::UpdateWidgetGeometry()
{
    // The window already has the size it reports; moving it back to a
    // position it was dragged away from would be wrong.
    if (!Handle() || FFollowingWidget)
        return;
    Handle()->move(DrawnCoordinate(Left()), DrawnCoordinate(Top()));
    Handle()->resize(DrawnSize(ClientWidth()), DrawnSize(ClientHeight()));
}

void TForm::UpdateWidgetVisibility()
{
    if (Handle())
        Handle()->setVisible(Visible());
}

void TForm::CaptionChanged()
{
    if (Handle())
        Handle()->setWindowTitle(Caption());
}

bool TForm::WidgetEvent(QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::Close:
        Event->accept();
        SetVisible(false);
        if (Application && Application->MainForm() == this)
            Application->Terminate();
        return true;
    case QEvent::Paint:
        if (!FPainted) {
            FPainted = true;
            if (Application && Application->MainForm() == this)
                Application->FirstFramePainted();
        }
        return TWinControl::WidgetEvent(Event);
    case QEvent::Resize: {
        // The window system or the user sized the window: Width and Height
        // tell its size from now on.
        const QSize Size = static_cast<QResizeEvent*>(Event)->size();
        if (Size != QSize(DrawnSize(ClientWidth()), DrawnSize(ClientHeight()))) {
            FFollowingWidget = true;
            SetBounds(Left(), Top(), Size.width() + FrameWidth, Size.height() + FrameHeight);
            FFollowingWidget = false;
        }
        return TWinControl::WidgetEvent(Event);
    }
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // A press whose release can no longer reach us must not stay open.
        if (CaptureControl())
            CancelMouseCapture();
        return TWinControl::WidgetEvent(Event);
    default:
        return TWinControl::WidgetEvent(Event);
    }
}

// ------------------------------------------------------------- TApplication

TApplication::TApplication(int& Argc, char** Argv, const QString& Name)
    : TComponent(nullptr)
{
    if (!Name.isEmpty())
        QCoreApplication::setApplicationName(Name);
    if (!QCoreApplication::instance()) {
        ProgramNameForMessages = Name.isEmpty() && Argc > 0 && Argv[0] ? QFileInfo(QString::fromLocal8Bit(Argv[0])).fileName().toLocal8Bit()
                                                                       : Name.toLocal8Bit();
        std::vector<THeldMessage> Held;
        HeldMessages = &Held;
        PreviousHandler = qInstallMessageHandler(StartupMessageHandler);
        FQtApp = std::make_unique<QApplication>(Argc, Argv);
        qInstallMessageHandler(PreviousHandler);
        {
            const std::lock_guard<std::mutex> Lock(HeldMutex);
            HeldMessages = nullptr;
        }
        for (const THeldMessage& M : Held)
            PreviousHandler(M.Type, QMessageLogContext(M.File.constData(), M.Line, M.Function.constData(), M.Category.constData()), M.Text);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    FRealDialogs = CreateRealDialogService();
    Application = this;
}

TApplication::~TApplication()
{
    // Forms go first, while the Qt application they draw on still exists.
    DestroyComponents();
    if (Application == this)
        Application = nullptr;
    // Qt's Wayland client can deadlock joining its event threads when it
    // tears down the connection (one thread quits with a read prepared, the
    // other waits for it forever). Nothing of ours is left: the compositor
    // frees a client's objects when its connection closes.
    if (FQtApp && QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::fflush(nullptr);
        ::_exit(0);
    }
}

void TApplication::Initialize()
{
    // A program that cannot find its own folder says so before anything
    // looks for the files beside it.
    ExeName();
}

void TApplication::Run()
{
    if (FTerminated)
        return;
    if (FMainForm)
        FMainForm->Show();
    if (FTerminated)
        return;
    FRunning = true;
    QApplication::exec();
    FRunning = false;
}

void TApplication::Terminate()
{
    FTerminated = true;
    // Only the loop that Run started is ours to end; a test's or a modal
    // dialog's loop is not.
    if (FRunning)
        QCoreApplication::quit();
}

QString TApplication::ExeName() const
{
    if (!FExeName.isEmpty())
        return FExeName;
    if (FLocatedExeName.isEmpty())
        FLocatedExeName = LocateExeName();
    return FLocatedExeName;
}

QString TApplication::Title() const
{
    // Never throws: it titles the box that reports an executable path that
    // cannot be found.
    QString Path = FExeName.isEmpty() ? FLocatedExeName : FExeName;
    if (Path.isEmpty()) {
        try {
            Path = ExeName();
        } catch (const Exception&) {
            Path = QCoreApplication::arguments().value(0);
        }
    }
    const QString Name = QFileInfo(Path).completeBaseName();
    return Name.isEmpty() ? QCoreApplication::applicationName() : Name;
}

void TApplication::ShowException(const Exception* E)
{
    QString Message = E ? E->Message : QString();
    // The class library's rule, which messages are written for: a full
    // stop is added unless the last character sorts at or below '.' (so
    // "done." and "done!" stay, "done" and "why?" get one).
    if (!Message.isEmpty() && Message.back() > QLatin1Char('.'))
        Message += QLatin1Char('.');
    DialogService()->ShowError(Title(), Message);
}

void TApplication::HandleException(TObject*)
{
    // The error box is modal: it must not find the mouse grabbed.
    if (CaptureControl() || GetCapture())
        CancelMouseCapture();
    try {
        throw;
    } catch (const Exception& E) {
        ShowException(&E);
    } catch (const std::bad_alloc&) {
        const Exception E(QStringLiteral("Out of memory"));
        ShowException(&E);
    } catch (const std::exception& E) {
        const Exception Wrapped(QString::fromLocal8Bit(E.what()));
        ShowException(&Wrapped);
    } catch (...) {
        // Something that is no exception object has no message to show,
        // but a blank error box would tell the user nothing at all.
        const Exception Unknown(QStringLiteral("An unexpected error occurred"));
        ShowException(&Unknown);
    }
}

void TApplication::SetDesktopFileName(const QString& Name)
{
    QGuiApplication::setDesktopFileName(Name);
}

void TApplication::SetIcon(const QIcon& Icon)
{
    if (!Icon.isNull())
        QApplication::setWindowIcon(Icon);
}

QIcon TApplication::Icon() const
{
    return QApplication::windowIcon();
}

void TApplication::AfterFirstFrame(std::function<void()> Work)
{
    if (FFirstFramePainted)
        QTimer::singleShot(0, qApp, std::move(Work));
    else
        FAfterFirstFrame.push_back(std::move(Work));
}

void TApplication::FirstFramePainted()
{
    if (FFirstFramePainted)
        return;
    FFirstFramePainted = true;
    // Queued behind the flush that puts the frame on the screen.
    for (std::function<void()>& Work : FAfterFirstFrame)
        QTimer::singleShot(0, qApp, std::move(Work));
    FAfterFirstFrame.clear();
}

TDialogService* TApplication::DialogService() const
{
    return FDialogService ? FDialogService : FRealDialogs.get();
}

void TApplication::FormDestroyed(TForm* Form)
{
    if (FMainForm == Form)
        FMainForm = nullptr;
}
