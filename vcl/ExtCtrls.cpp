/*
 * Implements two concrete controls: a panel with its own widget that paints a background, up to
 * two nested bevels and a centred caption, and an image drawn by its parent from a TPicture. Each
 * setter stores the value and requests a repaint, the panel on its own widget and the image
 * through Invalidate on its parent.
 */
#include "vcl/ExtCtrls.h"

#include "vcl/ControlWidget.h"

#include <QPainter>

TPanel::TPanel(TComponent* AOwner)
    : TWinControl(AOwner)
{
    // Bounds are set before the widget exists; SetHandle then applies them to it.
    SetBounds(0, 0, 185, 41);
    auto* Widget = new TControlWidget(this);
    // The panel's widget does not take keyboard focus.
    Widget->setFocusPolicy(Qt::NoFocus);
    SetHandle(Widget);
}

void TPanel::SetBevelInner(TBevelCut Value)
{
    FBevelInner = Value;
    if (Handle())
        Handle()->update();
}

void TPanel::SetBevelOuter(TBevelCut Value)
{
    FBevelOuter = Value;
    if (Handle())
        Handle()->update();
}

void TPanel::CaptionChanged()
{
    // The caption is drawn by the panel's own widget, not by the parent, so that widget is
    // repainted.
    if (Handle())
        Handle()->update();
}

namespace {

// One bevel one pixel wide around R; returns R shrunk by it.
QRect DrawBevel(QPainter& Canvas, const QRect& R, TBevelCut Cut)
{
    if (Cut == bvNone)
        return R;
    // bvSpace takes its pixel of room without drawing; only bvLowered and bvRaised draw lines,
    // with the colours swapped between them.
    if (Cut != bvSpace) {
        const QColor Light = ColorToQColor(clBtnHighlight);
        const QColor Dark = ColorToQColor(clBtnShadow);
        const QColor TopLeft = Cut == bvLowered ? Dark : Light;
        const QColor BottomRight = Cut == bvLowered ? Light : Dark;
        Canvas.fillRect(QRect(R.left(), R.top(), R.width(), 1), TopLeft);
        Canvas.fillRect(QRect(R.left(), R.top(), 1, R.height()), TopLeft);
        // Bottom and right edges are drawn last, so the top-right and bottom-left corner pixels
        // take the bottom-right colour. For R = (0, 0, 185, 41) the edges lie on rows 0 and 40 and
        // columns 0 and 184, and (1, 1, 183, 39) is returned.
        Canvas.fillRect(QRect(R.left(), R.bottom(), R.width(), 1), BottomRight);
        Canvas.fillRect(QRect(R.right(), R.top(), 1, R.height()), BottomRight);
    }
    return R.adjusted(1, 1, -1, -1);
}

}  // namespace

void TPanel::PaintWindow(QPainter& Canvas, const QRect& Dirty)
{
    TWinControl::PaintWindow(Canvas, Dirty);
    QRect R = ClientRect();
    // Outer first, inner inside it; the caption is centred in what is left, e.g. 183 x 39 for a
    // default 185 x 41 panel.
    R = DrawBevel(Canvas, R, FBevelOuter);
    R = DrawBevel(Canvas, R, FBevelInner);
    if (!Caption().isEmpty()) {
        Canvas.setFont(Font());
        Canvas.setPen(ColorToQColor(clWindowText));
        Canvas.drawText(R, Qt::AlignCenter | Qt::TextSingleLine, Caption());
    }
}

TImage::TImage(TComponent* AOwner)
    : TGraphicControl(AOwner)
    , FPicture(std::make_unique<TPicture>())
{
    SetBounds(0, 0, 105, 105);
    // Any change of the picture repaints the image's area on its parent.
    FPicture->OnChange = [this] { Invalidate(); };
}

TImage::~TImage() = default;

void TImage::SetStretch(bool Value)
{
    FStretch = Value;
    Invalidate();
}

void TImage::SetProportional(bool Value)
{
    FProportional = Value;
    Invalidate();
}

void TImage::SetTransparent(bool Value)
{
    FTransparent = Value;
    Invalidate();
}

void TImage::Paint(QPainter& Canvas)
{
    const TGraphic* Graphic = FPicture->Graphic();
    if (!Graphic || Graphic->Empty())
        return;
    // Without Stretch the graphic keeps its own size; the parent's clip cuts off whatever passes
    // the control's bounds.
    QRect Dest(0, 0, Graphic->Width(), Graphic->Height());
    if (FStretch) {
        Dest = ClientRect();
        if (FProportional) {
            QSize Size(Graphic->Width(), Graphic->Height());
            // Fits the largest size with the graphic's aspect ratio, anchored top left: 200 x 100
            // in 105 x 105 becomes 105 x 52.
            Size.scale(Dest.size(), Qt::KeepAspectRatio);
            Dest = QRect(QPoint(0, 0), Size);
        }
    }
    Graphic->Draw(Canvas, Dest);
}
