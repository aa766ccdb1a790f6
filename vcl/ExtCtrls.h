#pragma once

#include "vcl/Controls.h"

#include <memory>

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A plain box with a bevelled edge and a centred caption. A new panel stands
// at (0, 0), 185 x 41, raised, with an empty caption.
class TPanel : public TWinControl
{
public:
    explicit TPanel(TComponent* AOwner);

    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut Value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);

protected:
    void PaintWindow(QPainter& Canvas, const QRect& Dirty) override;
    void CaptionChanged() override;

private:
    TBevelCut FBevelInner = bvNone;
    TBevelCut FBevelOuter = bvRaised;
};

// A picture, drawn by the parent. With Stretch it fills the control's
// bounds (keeping its proportions with Proportional); without, it is drawn
// at its own size from the top left corner.
class TImage : public TGraphicControl
{
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    TPicture* Picture() const { return FPicture.get(); }

    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);

    void Paint(QPainter& Canvas) override;

private:
    std::unique_ptr<TPicture> FPicture;
    bool FStretch = false;
    bool FProportional = false;
    bool FTransparent = false;
};
