#pragma once

#include "vcl/Controls.h"
#include "vcl/SysUtils.h"

#include <QString>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class QApplication;
class QIcon;
class TDialogService;
class TForm;

// What a form class publishes so that its definition can be read into it:
// its component fields, filled by name, and its event handlers, bound by
// name. C++ has no published section, so each form lists them itself.
struct TPublishedField
{
    QString Name;
    std::function<void(TForm* Form, TComponent* Component)> Assign;  // throws on a class mismatch
};

using TPublishedMethod = std::function<bool(TForm* Form, TComponent* Target, const QString& Event)>;

struct TPublishedMethodEntry
{
    QString Name;
    TPublishedMethod Bind;  // false when the handler does not fit that event
};

struct TPublished
{
    std::vector<TPublishedField> Fields;
    std::vector<TPublishedMethodEntry> Methods;
};

// Entries for a TPublished table, typed by the member they stand for.
template <class TForm_, class TComp>
TPublishedField PublishField(const QString& Name, TComp* TForm_::*Field)
{
    return {Name, [Name, Field](TForm* Form, TComponent* Component) {
                auto* Typed = dynamic_cast<TComp*>(Component);
                if (!Typed)
                    throw EReadError(QStringLiteral("Field %1 does not fit the class of the component of that name").arg(Name));
                static_cast<TForm_*>(Form)->*Field = Typed;
            }};
}

bool BindEvent(TComponent* Target, const QString& Event, const TNotifyEvent& Handler);
bool BindEvent(TComponent* Target, const QString& Event, const TMouseEvent& Handler);
bool BindEvent(TComponent* Target, const QString& Event, const TMouseMoveEvent& Handler);

template <class TForm_, class... Args>
TPublishedMethodEntry PublishMethod(const QString& Name, void (TForm_::*Method)(Args...))
{
    return {Name, [Method](TForm* Form, TComponent* Target, const QString& Event) {
                auto* Self = static_cast<TForm_*>(Form);
                std::function<void(Args...)> Handler = [Self, Method](Args... A) { (Self->*Method)(A...); };
                return BindEvent(Target, Event, Handler);
            }};
}

// A top-level window. Width and Height are its outer size, frame and caption
// included, as designed; the client area is smaller by the frame. They
// follow the window when the user resizes it.
class TForm : public TWinControl
{
public:
    // The designed frame: 3 pixels each side and a 24-pixel caption.
    static constexpr int FrameWidth = 6;
    static constexpr int FrameHeight = 27;

    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    int ClientWidth() const;
    int ClientHeight() const;

    bool OldCreateOrder() const { return FOldCreateOrder; }
    void SetOldCreateOrder(bool Value) { FOldCreateOrder = Value; }
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int Value) { FPixelsPerInch = Value; }
    int TextHeight() const { return FTextHeight; }
    void SetTextHeight(int Value) { FTextHeight = Value; }

    // Hides the form; closing the main form ends the application's loop.
    void Close();

    TNotifyEvent OnDestroy;

    void BeforeDestruction() override;
    bool WidgetEvent(QEvent* Event) override;

protected:
    // Reads the form definition at ResourcePath into this form: creates the
    // designed components in order, sets their properties, fills the fields
    // and binds the handlers that Published names. Throws EReadError.
    void LoadDesign(const QString& ResourcePath, const TPublished& Published);

    void UpdateWidgetGeometry() override;
    void UpdateWidgetVisibility() override;
    void CaptionChanged() override;

private:
    bool FOldCreateOrder = false;
    int FPixelsPerInch = 96;
    int FTextHeight = 13;
    bool FDestroying = false;
    bool FPainted = false;
    bool FFollowingWidget = false;  // taking the size the window was given
};

// The application object: owns the forms, runs the message loop and is the
// last stop of every exception a handler throws.
class TApplication : public TComponent
{
public:
    // Makes the Qt application unless one exists (tests bring their own).
    // Name is the program's: the window class, the messages and the
    // settings carry it. When no window system can be reached, says so on
    // standard error and ends the process with status 1.
    TApplication(int& Argc, char** Argv, const QString& Name = QString());
    ~TApplication() override;

    void Initialize();

    // Sets Reference before the form's constructor runs, so the form's own
    // code can use it, as the program relies on.
    template <class T>
    void CreateForm(T*& Reference)
    {
        void* Memory = ::operator new(sizeof(T));
        Reference = static_cast<T*>(Memory);
        try {
            new (Memory) T(this);
        } catch (...) {
            Reference = nullptr;
            ::operator delete(Memory);
            throw;
        }
        if (!FMainForm)
            FMainForm = Reference;
    }

    // Shows the main form and processes events until it has closed.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    TForm* MainForm() const { return FMainForm; }
    QString Title() const;

    // The executable's path (see LocateExeName); throws Exception where it
    // cannot be found.
    QString ExeName() const;
    // For tests and embedding hosts: where the program believes it lives.
    void SetExeName(const QString& Path) { FExeName = Path; }

    void ShowException(const Exception* E);
    // Reports the exception being handled; called from a catch block.
    void HandleException(TObject* Sender);

    // The launcher a desktop matches the program's windows with.
    void SetDesktopFileName(const QString& Name);
    // The icon of every window, those without a parent included.
    void SetIcon(const QIcon& Icon);
    QIcon Icon() const;

    // Runs Work once the main form has put its first frame on the screen:
    // the place for what that frame does not need.
    void AfterFirstFrame(std::function<void()> Work);

    TDialogService* DialogService() const;
    // nullptr restores the real dialogs.
    void SetDialogService(TDialogService* Service) { FDialogService = Service; }

    void FormDestroyed(TForm* Form);

private:
    friend class TForm;
    void FirstFramePainted();

    bool FRunning = false;
    bool FFirstFramePainted = false;
    std::vector<std::function<void()>> FAfterFirstFrame;
    std::unique_ptr<QApplication> FQtApp;
    TForm* FMainForm = nullptr;
    QString FExeName;
    mutable QString FLocatedExeName;
    TDialogService* FDialogService = nullptr;
    std::unique_ptr<TDialogService> FRealDialogs;
    bool FTerminated = false;
};

extern TApplication* Application;
