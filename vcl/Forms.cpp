#include "vcl/Forms.h"

#include "vcl/ControlWidget.h"
#include "vcl/Dialogs.h"
#include "vcl/FileLocations.h"
#include "vcl/FormReader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <limits>

#include <cstdio>

#include <unistd.h>

TApplication* Application = nullptr;

namespace {

// The installed launcher (labmap.desktop), its icon and the window class a
// task bar matches them by all carry the program's name, whatever the
// executable happens to be called.
const QString DesktopName = QStringLiteral("labmap");

// Adds one size of the window icon from the resources. With its format named
// and detection off, the reader loads no image plugin and needs no MIME
// lookup.
void AddIconSize(QIcon& Icon, const char* Path)
{
    if (!QFile::exists(QLatin1String(Path)))
        return;
    QImageReader Reader(QLatin1String(Path), "png");
    Reader.setAutoDetectImageFormat(false);
    const QImage Image = Reader.read();
    if (!Image.isNull())
        Icon.addPixmap(QPixmap::fromImage(Image));
}

}  // namespace

void HandleHandlerException(TObject* Sender) noexcept
{
    try {
        if (Application)
            Application->HandleException(Sender);
        else
            qWarning("labmap: an exception was raised with no application object to report it");
    } catch (...) {
        qWarning("labmap: an exception was raised while reporting an exception");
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
            // The large icon is for task bars and scaled screens, not for the
            // first frame: it is decoded once the window is on screen.
            if (Application && Application->MainForm() == this)
                QTimer::singleShot(0, qApp, [] {
                    QIcon Icon = QApplication::windowIcon();
                    AddIconSize(Icon, ":/MAINICON256");
                    if (!Icon.isNull())
                        QApplication::setWindowIcon(Icon);
                });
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

TApplication::TApplication(int& Argc, char** Argv)
    : TComponent(nullptr)
{
    if (!QCoreApplication::instance())
        FQtApp = std::make_unique<QApplication>(Argc, Argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(DesktopName);
    QGuiApplication::setDesktopFileName(DesktopName);
    // Also for windows without a parent, such as an error box shown before
    // the main form exists.
    QIcon Icon;
    AddIconSize(Icon, ":/MAINICON");
    if (!Icon.isNull())
        QApplication::setWindowIcon(Icon);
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

TDialogService* TApplication::DialogService() const
{
    return FDialogService ? FDialogService : FRealDialogs.get();
}

void TApplication::FormDestroyed(TForm* Form)
{
    if (FMainForm == Form)
        FMainForm = nullptr;
}
