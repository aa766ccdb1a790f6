#include "vcl/StdCtrls.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>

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

namespace {

// A caption laid out on one line, as the label draws it, and the box that
// holds every glyph of it. Glyphs missing from the label's font come from
// fallback fonts that may be taller (Chinese from the CJK family): the box
// follows the fonts actually used, not the first family's metrics, and
// keeps a clear row above and below the ink so that nothing is clipped.
class TLabelText
{
public:
    TLabelText(const QString& Text, const QFont& Font)
        : FLayout(Text, Font)
    {
        FLayout.setCacheEnabled(true);
        QTextOption Option;
        Option.setWrapMode(QTextOption::NoWrap);
        FLayout.setTextOption(Option);
        FLayout.beginLayout();
        QTextLine Line = FLayout.createLine();
        FLayout.endLayout();
        if (!Line.isValid())
            return;
        qreal Ascent = Line.ascent();
        qreal Descent = Line.descent();
        QRectF Ink;
        for (const QGlyphRun& Run : FLayout.glyphRuns()) {
            const QRawFont Font = Run.rawFont();
            Ascent = std::max(Ascent, Font.ascent());
            Descent = std::max(Descent, Font.descent());
            const QList<quint32> Glyphs = Run.glyphIndexes();
            const QList<QPointF> Positions = Run.positions();
            for (qsizetype I = 0; I < Glyphs.size() && I < Positions.size(); ++I) {
                // Relative to the baseline, which glyph positions lie on.
                const QRectF Box = Font.boundingRect(Glyphs[I]).translated(Positions[I].x(), Positions[I].y() - Line.ascent());
                if (!Box.isEmpty())
                    Ink |= Box;
            }
        }
        // The baseline on a whole pixel, where the tallest font used puts it.
        int Baseline = qRound(Ascent);
        int Left = 0;
        if (!Ink.isEmpty()) {
            Baseline += std::max(0, 1 - int(std::floor(Baseline + Ink.top())));
            Left = std::max(0, -int(std::floor(Ink.left())));
        }
        int Height = Baseline + qRound(Descent);
        int Width = qRound(Line.naturalTextWidth());
        if (!Ink.isEmpty()) {
            Height = std::max(Height, int(std::ceil(Baseline + Ink.bottom())) + 1);
            Width = std::max(Width, int(std::ceil(Ink.right())));
        }
        FBaselineStart = QPoint(Left, Baseline);
        FSize = QSize(Width + Left, Height);
    }

    QSize Size() const { return FSize; }
    // Where the text's baseline starts inside the label.
    QPoint BaselineStart() const { return FBaselineStart; }

private:
    QTextLayout FLayout;
    QPoint FBaselineStart;
    QSize FSize;
};

}  // namespace

void TLabel::AdjustBounds()
{
    // Laid out once per change of text or font, not at every paint: a label
    // riding in the drag frame is drawn at every move.
    const TLabelText Text(Caption(), Font());
    const QPoint Start = Text.BaselineStart();
    FTextLeft = Start.x();
    FTextBaseline = Start.y();
    if (FAutoSize)
        SetBounds(Left(), Top(), Text.Size().width(), Text.Size().height());
}

void TLabel::Paint(QPainter& Canvas)
{
    const QRect R = ClientRect();
    if (!FTransparent && Parent())
        Canvas.fillRect(R, ColorToQColor(Parent()->Color()));
    Canvas.setPen(ColorToQColor(clWindowText));
    Canvas.setFont(Font());
    Canvas.drawText(QPoint(FTextLeft, FTextBaseline), Caption());
}
