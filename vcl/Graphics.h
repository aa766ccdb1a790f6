#pragma once

#include "vcl/Classes.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <memory>

class QPainter;
class QRect;

// Colours: plain RGB values 0x00BBGGRR, or system colours that follow the
// desktop's palette.
using TColor = int;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSysBase = int(0x80000000);
constexpr TColor clBtnFace = clSysBase | 15;
constexpr TColor clBtnShadow = clSysBase | 16;
constexpr TColor clWindowText = clSysBase | 8;
constexpr TColor clBtnHighlight = clSysBase | 20;
constexpr TColor clWindow = clSysBase | 5;

QColor ColorToQColor(TColor Color);

// The designed font family has no Linux counterpart: stand in a sans-serif
// family with a Traditional Chinese fallback, so prompts in Chinese keep
// their proper glyph shapes.
QFont MakeFont(const QString& Name, int Height);

// A picture kind. Drawing may decode lazily, hence const Draw with caches.
class TGraphic
{
public:
    virtual ~TGraphic();
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
    virtual void Draw(QPainter& Canvas, const QRect& Dest) const = 0;
    // Throws EFOpenError or EInvalidGraphic and keeps the old picture.
    virtual void LoadFromFile(const QString& FileName) = 0;
};

class TBitmap : public TGraphic
{
public:
    // Most pixels a bitmap may have (MaxSide x MaxSide): 64 MiB once
    // decoded, far beyond any icon or screen-sized picture, and refused from
    // its header before any decoding.
    static constexpr qint64 MaxSide = 4096;
    static constexpr qint64 MaxPixels = MaxSide * MaxSide;

    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void Draw(QPainter& Canvas, const QRect& Dest) const override;
    void LoadFromFile(const QString& FileName) override;
    void LoadFromData(const QByteArray& Data, const QString& Origin);
    const QImage& Image() const { return FImage; }

private:
    QImage FImage;
};

// Keeps its compressed bytes and decodes only when first drawn: a picture
// that is never shown costs no decoding.
class TJPEGImage : public TGraphic
{
public:
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void Draw(QPainter& Canvas, const QRect& Dest) const override;
    void LoadFromFile(const QString& FileName) override;
    void LoadFromData(const QByteArray& Data, const QString& Origin);
    bool Decoded() const { return !FDecoded.isNull(); }
    const QByteArray& Data() const { return FData; }

private:
    QByteArray FData;
    int FWidth = 0;
    int FHeight = 0;
    mutable QImage FDecoded;
};

class TPicture
{
public:
    TPicture();
    ~TPicture();

    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> Graphic);
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Largest picture file read: a 4096 x 4096 bitmap in 24-bit colour is
    // 48 MiB, and an icon a few KiB. A larger file is refused before any of
    // it is read.
    static constexpr qint64 MaxFileSize = qint64(64) * 1024 * 1024;

    // Picks the kind by extension (.bmp, .jpg, .jpeg). On failure raises an
    // Exception with the path and reason and keeps the current picture. Only
    // a regular file is read, never waiting on it; when no file has exactly
    // this name, the one whose name differs only in case is read instead.
    void LoadFromFile(const QString& FileName);

    TClosure<void()> OnChange;

private:
    void Changed();
    std::unique_ptr<TGraphic> FGraphic;
};
