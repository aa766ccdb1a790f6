#pragma once

// Drives a real lab map window for the reliability tests: a program folder
// that may live anywhere (a full or read-only file system), dialogs answered
// from a queue, and real mouse input injected on the window.

#include "FormInspector.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>
#include <optional>
#include <typeinfo>

using TAnswers = QList<std::optional<QString>>;

// The folder the program believes it lives in. Permissions a test took away
// are given back first, so the folder can always be removed.
class TMapFolder
{
public:
    explicit TMapFolder(const QString& Base = QString(), bool WithBitmap = true)
        : FDir(Base.isEmpty() ? QDir::tempPath() + QStringLiteral("/labmap-XXXXXX")
                              : Base + QStringLiteral("/labmap-XXXXXX"))
    {
        if (WithBitmap)
            QFile::copy(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp"), Path(QStringLiteral("AddPc.bmp")));
        FOldExeName = Application->ExeName();
        Application->SetExeName(Path(QStringLiteral("labmap")));
    }
    ~TMapFolder()
    {
        Application->SetExeName(FOldExeName);
        const QFileDevice::Permissions Owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QFile::setPermissions(FDir.path(), Owner);
        for (const QFileInfo& Entry : QDir(FDir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!Entry.isSymLink())
                QFile::setPermissions(Entry.filePath(), Owner);
        }
    }

    TMapFolder(const TMapFolder&) = delete;
    TMapFolder& operator=(const TMapFolder&) = delete;

    bool IsValid() const { return FDir.isValid(); }
    QString Dir() const { return FDir.path(); }
    QString Path(const QString& Name) const { return FDir.filePath(Name); }
    QString IniPath() const { return Path(QStringLiteral("labmap.ini")); }

    QStringList Entries() const
    {
        return QDir(FDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir FDir;
    QString FOldExeName;
};

inline bool WriteBytes(const QString& Path, const QByteArray& Bytes)
{
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size() && F.flush();
}

inline QByteArray ReadBytes(const QString& Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

// Real mouse input on a window. QTest remembers held buttons across tests,
// so whatever is still held is released before the window goes away.
class TMouse
{
public:
    void Attach(QWindow* Window) { FWindow = Window; }
    Qt::MouseButtons Held() const { return FHeld; }

    void Press(Qt::MouseButton Button, QPoint Pos)
    {
        FLast = Pos;
        FHeld |= Button;
        QTest::mousePress(FWindow, Button, {}, Pos);
    }
    void Move(QPoint Pos)
    {
        FLast = Pos;
        QTest::mouseMove(FWindow, Pos);
    }
    void Release(Qt::MouseButton Button, QPoint Pos)
    {
        FLast = Pos;
        FHeld &= ~Button;
        QTest::mouseRelease(FWindow, Button, {}, Pos);
    }
    void Click(QPoint Pos) { QTest::mouseClick(FWindow, Qt::LeftButton, {}, Pos); }

    void ReleaseAll()
    {
        if (!FHeld)
            return;
        QWidget Fresh;
        QWindow* Target = FWindow;
        QPoint At = FLast;
        if (!Target || !Target->isVisible()) {
            Fresh.resize(100, 100);
            Fresh.show();
            if (!QTest::qWaitForWindowExposed(&Fresh))
                qWarning("could not show a window to release the held mouse buttons on");
            Target = Fresh.windowHandle();
            At = QPoint(50, 50);
        }
        for (Qt::MouseButton B : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (FHeld & B)
                QTest::mouseRelease(Target, B, {}, At);
        }
        FHeld = {};
    }

private:
    QPointer<QWindow> FWindow;
    Qt::MouseButtons FHeld;
    QPoint FLast;
};

// The form created and shown the way the program does it; start-up reads
// the settings file of whatever TMapFolder is in effect.
class TMapWindow
{
public:
    TMapWindow()
    {
        Application->CreateForm(Form1);
        Form1->Show();
        Mouse.Attach(Window());
    }
    ~TMapWindow()
    {
        Mouse.ReleaseAll();
        TComponent::Free(Form1);
        Form1 = nullptr;
        Dragging = false;
    }

    TMapWindow(const TMapWindow&) = delete;
    TMapWindow& operator=(const TMapWindow&) = delete;

    QWindow* Window() const { return Form1->Handle()->windowHandle(); }

    // A left click in the middle of a button, on the window.
    void Click(TButton* Button)
    {
        QWidget* W = Button->Handle();
        Mouse.Click(W->mapTo(Form1->Handle(), W->rect().center()));
    }

    TMouse Mouse;
};

inline TPanel* Frame()
{
    return TForm1Inspector::DragPanel(Form1);
}

inline TControl* ControlNamed(const QString& Name)
{
    return dynamic_cast<TControl*>(Form1->FindComponent(Name));
}

// All that a user could see or save of the map.
inline QStringList MapState()
{
    QStringList State;
    for (int I = 0; I < Form1->ComponentCount(); ++I) {
        TComponent* C = Form1->Components(I);
        QString Line = QStringLiteral("%1 '%2'").arg(QLatin1String(typeid(*C).name()), C->Name());
        if (auto* Control = dynamic_cast<TControl*>(C)) {
            const QRect R = Control->BoundsRect();
            const QString Parent = !Control->Parent() ? QStringLiteral("<none>")
                                 : Control->Parent() == Frame() ? QStringLiteral("<frame>")
                                                                : Control->Parent()->Name();
            Line += QStringLiteral(" in %1 at %2,%3 %4x%5 %6 '%7'")
                        .arg(Parent)
                        .arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height())
                        .arg(Control->Visible() ? QStringLiteral("shown") : QStringLiteral("hidden"), Control->Caption());
        }
        State << Line;
    }
    State << QStringLiteral("Dragging=%1").arg(Dragging);
    return State;
}

// The eight keys Save writes, in its order.
inline QStringList SavedKeys()
{
    return {QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"), QStringLiteral("Height"),
            QStringLiteral("OffsetX"), QStringLiteral("OffsetY"), QStringLiteral("OldLeft"), QStringLiteral("OldTop")};
}

// What a Save of Frame at this moment must have written, as the settings
// file reads back.
inline QList<int> ExpectedSave(const QRect& FrameBounds, int OldLeft = 0, int OldTop = 0)
{
    return {FrameBounds.left(), FrameBounds.top(), FrameBounds.width(), FrameBounds.height(),
            OldLeft - FrameBounds.left(), OldTop - FrameBounds.top(), OldLeft, OldTop};
}

// The eight keys of a settings file as read back, or an empty list when any
// is missing or not a number.
inline QList<int> SavedValues(const QString& IniPath)
{
    const TIniFile Ini(IniPath);
    QList<int> Values;
    for (const QString& Key : SavedKeys()) {
        bool Ok = false;
        const int V = Ini.ReadString(QStringLiteral("PC"), Key, QString()).toInt(&Ok);
        if (!Ok)
            return {};
        Values << V;
    }
    return Values;
}
