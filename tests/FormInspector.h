#pragma once

#include "Unit1.h"

// Read-only access to the lab map form's private state, for tests.
struct TForm1Inspector
{
    static TPanel* DragPanel(const TForm1* F) { return F->DragPanel; }
    static int OldLeft(const TForm1* F) { return F->OldLeft; }
    static int OldTop(const TForm1* F) { return F->OldTop; }
    static int DownX(const TForm1* F) { return F->DownX; }
    static int DownY(const TForm1* F) { return F->DownY; }
};
