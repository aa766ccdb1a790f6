#include "vcl/Graphics.h"

#include "vcl/SysUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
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
    // A designed family that is not installed is passed over when the font
    // is matched for drawing, so it needs no look-up here: asking the font
    // database would load it before the window is shown.
    QStringList Families;
    if (!Name.isEmpty())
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

// Qt's readers, asked for one format, still load every image format plugin
// installed to look for a better one; with detection off only the reader of
// that format runs (BMP's is built in).
QImage DecodeImage(const QByteArray& Data, const char* Format)
{
    QBuffer Buffer;
    Buffer.setData(Data);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer, Format);
    Reader.setAutoDetectImageFormat(false);
    return Reader.read();
}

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

// The bitmap decoded last and the bytes it came from. A file read again
// unchanged (the icon of every Add) shares these pixels instead of holding
// a copy per picture; QImage copies on write, so sharing is safe.
struct TDecodedBitmap
{
    QByteArray Bytes;
    QImage Image;
};

TDecodedBitmap& LastDecodedBitmap()
{
    static TDecodedBitmap Last;
    return Last;
}

}  // namespace

void TBitmap::LoadFromData(const QByteArray& Data, const QString& Origin)
{
    TDecodedBitmap& Last = LastDecodedBitmap();
    if (!Last.Image.isNull() && Data == Last.Bytes) {
        FImage = Last.Image;
        return;
    }
    if (!BitmapIsComplete(Data))
        throw EInvalidGraphic(QStringLiteral("Cannot load picture %1: the file is cut short").arg(Origin));
    const QImage Image = DecodeImage(Data, "bmp");
    if (Image.isNull())
        throw EInvalidGraphic(QStringLiteral("Cannot load picture %1: not a valid bitmap").arg(Origin));
    FImage = Image;
    Last = {Data, Image};
}

void TJPEGImage::Draw(QPainter& Canvas, const QRect& Dest) const
{
    if (FDecoded.isNull() && !FData.isEmpty())
        FDecoded = DecodeImage(FData, "jpeg");
    DrawImage(Canvas, Dest, FDecoded);
}

void TJPEGImage::LoadFromFile(const QString& FileName)
{
    LoadFromData(ReadPictureFile(FileName), FileName);
}

namespace {

// The size in a JPEG's frame header, or an invalid size when the bytes are
// not a JPEG image up to that header. Read here, not through Qt's reader,
// so that a picture never drawn does not even load the JPEG codec.
QSize JpegFrameSize(const QByteArray& Data)
{
    const auto* P = reinterpret_cast<const uchar*>(Data.constData());
    const qsizetype N = Data.size();
    if (N < 4 || P[0] != 0xFF || P[1] != 0xD8)
        return {};
    qsizetype I = 2;
    while (I < N) {
        if (P[I] != 0xFF)
            return {};
        while (I < N && P[I] == 0xFF)  // fill bytes
            ++I;
        if (I >= N)
            return {};
        const uchar Marker = P[I++];
        if (Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD8))
            continue;  // markers without a segment
        if (Marker == 0xD9 || Marker == 0xDA)
            return {};  // the end, or a scan, before any frame header
        if (I + 2 > N)
            return {};
        const int Length = (P[I] << 8) | P[I + 1];
        if (Length < 2 || I + Length > N)
            return {};
        // Start-of-frame markers are C0-CF but for C4, C8 and CC.
        if (Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC) {
            if (Length < 8)
                return {};
            const int Height = (P[I + 3] << 8) | P[I + 4];
            const int Width = (P[I + 5] << 8) | P[I + 6];
            if (Width == 0 || Height == 0)
                return {};
            return QSize(Width, Height);
        }
        I += Length;
    }
    return {};
}

}  // namespace

void TJPEGImage::LoadFromData(const QByteArray& Data, const QString& Origin)
{
    const QSize Size = JpegFrameSize(Data);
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
