#pragma once

#include "vcl/Controls.h"

class TButtonWidget;

// A push button; its click (mouse, Space or Enter) calls OnClick.
class TButton : public TWinControl
{
public:
    explicit TButton(TComponent* AOwner);

protected:
    void CaptionChanged() override;
};

// Text drawn by its parent. With AutoSize (the default) the label takes the
// size of its text.
class TLabel : public TGraphicControl
{
public:
    explicit TLabel(TComponent* AOwner);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);

    void Paint(QPainter& Canvas) override;

protected:
    void CaptionChanged() override;
    void ParentChanged(TWinControl* Old) override;
    void ParentFontChanged() override;

private:
    void AdjustBounds();

    bool FAutoSize = true;
    bool FTransparent = false;
    int FTextLeft = 0;      // where the text's baseline starts, from
    int FTextBaseline = 0;  // AdjustBounds
};
