#include "vcl/StdCtrls.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

class TButtonWidget : public QPushButton
{
public:
    explicit TButtonWidget(TButton* Control)
        : FControl(Control)
    {
        setAutoDefault(false);
        QObject::connect(this, &QPushButton::clicked, [Control] { Control->Click(); });
    }

protected:
    void keyPressEvent(QKeyEvent* Event) override
    {
        // Enter presses the focused button, as on the desktop we stand in for.
        // The keypad's Enter always comes with the keypad modifier.
        const Qt::KeyboardModifiers Modifiers = Event->modifiers() & ~Qt::KeypadModifier;
        if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Modifiers == Qt::NoModifier) {
            animateClick();
            return;
        }
        QPushButton::keyPressEvent(Event);
    }

private:
    TButton* FControl;
};

TButton::TButton(TComponent* AOwner)
    : TWinControl(AOwner)
{
    SetBounds(0, 0, 75, 25);
    SetHandle(new TButtonWidget(this));
}

void TButton::CaptionChanged()
{
    if (Handle())
        static_cast<QPushButton*>(Handle())->setText(Caption());
}

TLabel::TLabel(TComponent* AOwner)
    : TGraphicControl(AOwner)
{
    SetBounds(0, 0, 65, 17);
}

void TLabel::SetAutoSize(bool Value)
{
    FAutoSize = Value;
    AdjustBounds();
}

void TLabel::SetTransparent(bool Value)
{
    FTransparent = Value;
    Invalidate();
}

void TLabel::CaptionChanged()
{
    AdjustBounds();
    Invalidate();
}

void TLabel::ParentChanged(TWinControl* Old)
{
    AdjustBounds();
    TGraphicControl::ParentChanged(Old);
}

void TLabel::ParentFontChanged()
{
    AdjustBounds();
    Invalidate();
}

void TLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    const QFontMetrics Metrics(Font());
    SetBounds(Left(), Top(), Metrics.horizontalAdvance(Caption()), Metrics.height());
}

void TLabel::Paint(QPainter& Canvas)
{
    const QRect R = ClientRect();
    if (!FTransparent && Parent())
        Canvas.fillRect(R, ColorToQColor(Parent()->Color()));
    Canvas.setFont(Font());
    Canvas.setPen(ColorToQColor(clWindowText));
    Canvas.drawText(R, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Caption());
}
