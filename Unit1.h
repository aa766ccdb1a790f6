#pragma once

#include "vcl/Vcl.h"

struct TForm1Inspector;

// The lab map window: computers are added by name and position, dragged
// inside a sunken frame, and the frame's geometry is saved and loaded.
class TForm1 : public TForm
{
public:  // published: filled and bound from the form definition
    TButton* Button1;
    TButton* Button2;
    TButton* Button3;
    TButton* Button4;
    TImage* Image1;
    TButton* Button5;
    TButton* Button6;

    void Button1Click(TObject* Sender);
    void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void FormDestroy(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button6Click(TObject* Sender);

private:
    friend struct TForm1Inspector;  // read-only access for tests

    int DownX;
    int DownY;
    int OldLeft;
    int OldTop;
    TPanel* DragPanel;

public:
    explicit TForm1(TComponent* Owner);

    static const TPublished& Published();
};

extern TForm1* Form1;
extern bool Dragging;
