#pragma once

// Drives a real lab map window for the reliability tests: a program folder
// that may live anywhere (a full or read-only file system), dialogs answered
// from a queue, and real mouse input injected on the window.

#include "FormInspector.h"
#include "TestSupport.h"

#include <QPointer>
#include <QWindow>
#include <optional>

using TAnswers = QList<std::optional<QString>>;

// The folder the program believes it lives in, named labmap.
class TMapFolder : public TProgramFolder
{
public:
    explicit TMapFolder(const QString& Base = QString(), bool WithBitmap = true)
        : TProgramFolder(QStringLiteral("labmap"), WithBitmap, Base)
    {
    }
};

// One step of a mouse gesture, in the window's coordinates.
struct TMouseStep
{
    enum TKind { Press, Move, Release, DoubleClick } Kind;
    Qt::MouseButton Button;
    QPoint Pos;
};
using TGesture = QList<TMouseStep>;

// Real mouse input on a window. QTest remembers held buttons across tests,
// so whatever is still held is released before the window goes away, or on
// a fresh window once it has.
class TMouse
{
public:
    void Attach(QWindow* Window) { FWindow = Window; }
    Qt::MouseButtons Held() const { return FHeld; }

    void Press(Qt::MouseButton Button, QPoint Pos);
    void Move(QPoint Pos);
    void Release(Qt::MouseButton Button, QPoint Pos);
    void Click(QPoint Pos);
    void DoubleClick(Qt::MouseButton Button, QPoint Pos);
    void Play(const TMouseStep& Step);
    void Play(const TGesture& Gesture);
    void ReleaseAll();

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
    TMapWindow();
    ~TMapWindow();

    TMapWindow(const TMapWindow&) = delete;
    TMapWindow& operator=(const TMapWindow&) = delete;

    QWindow* Window() const { return Form1->Handle()->windowHandle(); }

    // A left click in the middle of a button, on the window.
    void Click(TButton* Button);

    TMouse Mouse;
};

// The program's folder (settings file Ini, AddPc.bmp unless WithBitmap is
// false), its dialogs answered from a queue, and the form created and shown
// as the program does it.
class TLabMapFolder
{
public:
    TLabMapFolder(const QByteArray& Ini, const QString& ExeName, bool WithBitmap);

    TProgramFolder Folder;
    TDialogScope Scope;
};

class TLabMap : public TLabMapFolder, public TMapWindow
{
public:
    explicit TLabMap(const QByteArray& Ini = {}, const QString& ExeName = QStringLiteral("labmap"), bool WithBitmap = true)
        : TLabMapFolder(Ini, ExeName, WithBitmap)
    {
    }

    TFakeDialogs& Dialogs() { return Scope.Dialogs; }

    // Runs Add through its button, its three dialogs answered.
    void Add(const QString& Name, int X, int Y);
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
QStringList MapState();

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
QList<int> SavedValues(const QString& IniPath);
