#include "vcl/Graphics.h"

#include "vcl/SysUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <cstdlib>

QColor ColorToQColor(TColor Color)
{
    if ((Color & clSysBase) == clSysBase) {
        const QPalette Palette = QApplication::palette();
        switch (Color) {
        case clBtnFace: return Palette.color(QPalette::Button);
        case clBtnShadow: return Palette.color(QPalette::Dark);
        case clBtnHighlight: return Palette.color(QPalette::Light);
        case clWindowText: return Palette.color(QPalette::WindowText);
        case clWindow: return Palette.color(QPalette::Base);
        default: return Palette.color(QPalette::Window);
        }
    }
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

QFont MakeFont(const QString& Name, int Height)
{
    QFont Font;
    QStringList Families;
    if (QFontDatabase::hasFamily(Name))
        Families << Name;
    Families << QStringLiteral("DejaVu Sans") << QStringLiteral("Noto Sans CJK TC") << QStringLiteral("Sans Serif");
    Font.setFamilies(Families);
    // A negative height is the character height in pixels, as designed.
    if (Height < 0)
        Font.setPixelSize(-Height);
    else if (Height > 0)
        Font.setPixelSize(Height);
    return Font;
}

TGraphic::~TGraphic() = default;

namespace {

QByteArray ReadPictureFile(const QString& FileName)
{
    QFile File(FileName);
    if (QFileInfo(FileName).isDir())
        throw EFOpenError(QStringLiteral("Cannot open file %1: it is a folder").arg(FileName));
    if (!File.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file %1: %2").arg(FileName, File.errorString()));
    const QByteArray Data = File.readAll();
    if (File.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("Cannot read file %1: %2").arg(FileName, File.errorString()));
    return Data;
}

void DrawImage(QPainter& Canvas, const QRect& Dest, const QImage& Image)
{
    if (Image.isNull())
        return;
    if (Dest.size() == Image.size()) {
        Canvas.drawImage(Dest.topLeft(), Image);
        return;
    }
    Canvas.save();
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    Canvas.drawImage(Dest, Image);
    Canvas.restore();
}

}  // namespace

void TBitmap::Draw(QPainter& Canvas, const QRect& Dest) const
{
    DrawImage(Canvas, Dest, FImage);
}

void TBitmap::LoadFromFile(const QString& FileName)
{
    LoadFromData(ReadPictureFile(FileName), FileName);
}

namespace {

quint32 LittleEndian(const QByteArray& Data, int Offset, int Size)
{
    quint32 Value = 0;
    for (int I = Size - 1; I >= 0; --I)
        Value = (Value << 8) | quint8(Data[Offset + I]);
    return Value;
}

// Qt's reader fills whatever rows are missing from a file cut short (an
// interrupted copy) and reports success. For uncompressed bitmaps the
// header says how long the pixel data must be; check it is all there.
bool BitmapIsComplete(const QByteArray& Data)
{
    constexpr int FileHeader = 14;
    if (Data.size() < FileHeader + 16 || !Data.startsWith("BM"))
        return true;  // not for us to judge: the reader refuses it
    const qint64 PixelsAt = LittleEndian(Data, 10, 4);
    const quint32 InfoSize = LittleEndian(Data, FileHeader, 4);
    qint64 Width = 0;
    qint64 Height = 0;
    quint32 Bits = 0;
    quint32 Compression = 0;
    if (InfoSize == 12) {
        Width = LittleEndian(Data, 18, 2);
        Height = LittleEndian(Data, 20, 2);
        Bits = LittleEndian(Data, 24, 2);
    } else if (InfoSize >= 40 && Data.size() >= FileHeader + 40) {
        Width = qint32(LittleEndian(Data, 18, 4));
        Height = qint32(LittleEndian(Data, 22, 4));
        Bits = LittleEndian(Data, 28, 2);
        Compression = LittleEndian(Data, 30, 4);
    } else {
        return true;
    }
    constexpr quint32 Rgb = 0, BitFields = 3, AlphaBitFields = 6;
    if (Compression != Rgb && Compression != BitFields && Compression != AlphaBitFields)
        return true;  // compressed: its length is not fixed by its size
    const qint64 Stride = (std::abs(Width) * Bits + 31) / 32 * 4;
    const qint64 Available = Data.size() - PixelsAt;
    if (Available < 0)
        return false;
    // Divided, not multiplied: a forged header must not overflow the check.
    return Stride == 0 || std::abs(Height) <= Available / Stride;
}

}  // namespace

void TBitmap::LoadFromData(const QByteArray& Data, const QString& Origin)
{
    if (!BitmapIsComplete(Data))
        throw EInvalidGraphic(QStringLiteral("Cannot load picture %1: the file is cut short").arg(Origin));
    QImage Image;
    if (!Image.loadFromData(Data, "BMP"))
        throw EInvalidGraphic(QStringLiteral("Cannot load picture %1: not a valid bitmap").arg(Origin));
    FImage = Image;
}

void TJPEGImage::Draw(QPainter& Canvas, const QRect& Dest) const
{
    if (FDecoded.isNull() && !FData.isEmpty())
        FDecoded.loadFromData(FData, "JPEG");
    DrawImage(Canvas, Dest, FDecoded);
}

void TJPEGImage::LoadFromFile(const QString& FileName)
{
    LoadFromData(ReadPictureFile(FileName), FileName);
}

void TJPEGImage::LoadFromData(const QByteArray& Data, const QString& Origin)
{
    // Only the header is read here, for the size.
    QByteArray Copy = Data;
    QBuffer Buffer(&Copy);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer, "JPEG");
    const QSize Size = Reader.size();
    if (!Size.isValid())
        throw EInvalidGraphic(QStringLiteral("Cannot load picture %1: not a valid JPEG image").arg(Origin));
    FData = Data;
    FWidth = Size.width();
    FHeight = Size.height();
    FDecoded = QImage();
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Graphic)
{
    FGraphic = std::move(Graphic);
    Changed();
}

void TPicture::LoadFromFile(const QString& FileName)
{
    const QString Ext = QFileInfo(FileName).suffix().toLower();
    std::unique_ptr<TGraphic> Graphic;
    if (Ext == QLatin1String("bmp"))
        Graphic = std::make_unique<TBitmap>();
    else if (Ext == QLatin1String("jpg") || Ext == QLatin1String("jpeg"))
        Graphic = std::make_unique<TJPEGImage>();
    else
        throw EInvalidGraphic(QStringLiteral("Cannot load picture %1: unknown picture file extension (.%2)").arg(FileName, Ext));
    Graphic->LoadFromFile(FileName);
    SetGraphic(std::move(Graphic));
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange();
}
