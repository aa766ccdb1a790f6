#include "vcl/Graphics.h"

#include "vcl/FileAccess.h"
#include "vcl/SysUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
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
    // Bitmaps are held to far less before they get here; this bounds the
    // rest (a JPEG's frame header may claim 65535 x 65535).
    Reader.setAllocationLimit(256);
    return Reader.read();
}

QString CannotLoad(const QString& FileName, const QString& Reason)
{
    return QStringLiteral("Cannot load picture %1: %2").arg(PathForMessage(FileName), Reason);
}

// A picture file too large to load is the picture's fault; anything else
// is the file's ("Cannot open file ..." or "Cannot read file ...").
[[noreturn]] void ThrowFileFailure(const TBoundedFile& File, const QString& FileName, const char* Verb)
{
    if (File.Failure() == TBoundedFile::TooLarge)
        throw EInvalidGraphic(CannotLoad(FileName, File.ErrorString()));
    throw EFOpenError(QStringLiteral("Cannot %1 file %2: %3")
                          .arg(QLatin1String(Verb), PathForMessage(FileName), File.ErrorString()));
}

void OpenPictureFile(TBoundedFile& File, const QString& FileName)
{
    if (!File.Open(FileName, TPicture::MaxFileSize))
        ThrowFileFailure(File, FileName, "open");
}

void ReadPictureBytes(TBoundedFile& File, const QString& FileName, qint64 Count, QByteArray& Data)
{
    if (!File.Read(Count, Data))
        ThrowFileFailure(File, FileName, "read");
}

QByteArray ReadPictureFile(const QString& FileName)
{
    TBoundedFile File;
    OpenPictureFile(File, FileName);
    QByteArray Data;
    ReadPictureBytes(File, FileName, TPicture::MaxFileSize + 1, Data);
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

namespace {

quint32 LittleEndian(const QByteArray& Data, int Offset, int Size)
{
    quint32 Value = 0;
    for (int I = Size - 1; I >= 0; --I)
        Value = (Value << 8) | quint8(Data[Offset + I]);
    return Value;
}

constexpr int BitmapFileHeader = 14;
// Enough for the file header and every info header this reads.
constexpr int BitmapHeaders = BitmapFileHeader + 40;

// What a bitmap's headers say; Known is false for a file that is no bitmap
// or has an info header of a size this does not read (Qt's decoder reads
// fewer still: 12, 40, 64, 108 and 124 bytes).
struct TBitmapHeader
{
    bool Known = false;
    qint64 PixelsAt = 0;
    qint64 Width = 0;
    qint64 Height = 0;
    quint32 Bits = 0;
    quint32 Compression = 0;

    // Uncompressed pixel data has a length fixed by the size.
    bool Uncompressed() const
    {
        constexpr quint32 Rgb = 0, BitFields = 3, AlphaBitFields = 6;
        return Compression == Rgb || Compression == BitFields || Compression == AlphaBitFields;
    }
    bool RunLength() const
    {
        constexpr quint32 Rle8 = 1, Rle4 = 2;
        return (Compression == Rle8 && Bits == 8) || (Compression == Rle4 && Bits == 4);
    }
    qint64 Stride() const { return (std::abs(Width) * Bits + 31) / 32 * 4; }
    // Where the pixel data ends at the latest: fixed by the size when
    // uncompressed; run-length codes take at most two bytes a pixel and two
    // more a row, so twice that is more than any encoder writes. Computed
    // only once the pixel count is known to be within the limit, so it
    // cannot overflow.
    qint64 End() const
    {
        if (RunLength())
            return PixelsAt + 4 * (std::abs(Width) * std::abs(Height) + std::abs(Height) + 1);
        return PixelsAt + Stride() * std::abs(Height);
    }
};

TBitmapHeader ParseBitmapHeader(const QByteArray& Data)
{
    TBitmapHeader H;
    if (Data.size() < BitmapFileHeader + 16 || !Data.startsWith("BM"))
        return H;
    H.PixelsAt = LittleEndian(Data, 10, 4);
    const quint32 InfoSize = LittleEndian(Data, BitmapFileHeader, 4);
    if (InfoSize == 12) {
        H.Width = LittleEndian(Data, 18, 2);
        H.Height = LittleEndian(Data, 20, 2);
        H.Bits = LittleEndian(Data, 24, 2);
    } else if ((InfoSize == 40 || InfoSize == 52 || InfoSize == 56 || InfoSize == 64 || InfoSize == 108
                || InfoSize == 124)
               && Data.size() >= BitmapHeaders) {
        H.Width = qint32(LittleEndian(Data, 18, 4));
        H.Height = qint32(LittleEndian(Data, 22, 4));
        H.Bits = LittleEndian(Data, 28, 2);
        H.Compression = LittleEndian(Data, 30, 4);
    } else {
        return H;
    }
    H.Known = true;
    return H;
}

// Refused from the header alone, before the pixels are read or decoded.
void CheckBitmapSize(const TBitmapHeader& H, const QString& Origin)
{
    if (H.Known && std::abs(H.Width) * std::abs(H.Height) > TBitmap::MaxPixels)
        throw EInvalidGraphic(CannotLoad(Origin, QStringLiteral("the bitmap is %1 x %2 pixels, more than the %3 a picture may have")
                                                     .arg(std::abs(H.Width))
                                                     .arg(std::abs(H.Height))
                                                     .arg(QStringLiteral("%1 x %1").arg(TBitmap::MaxSide))));
}

// Qt's reader fills whatever rows are missing from a file cut short (an
// interrupted copy) and reports success. For uncompressed bitmaps the
// header says how long the pixel data must be; check it is all there.
bool BitmapIsComplete(const QByteArray& Data, const TBitmapHeader& H)
{
    if (!H.Known || !H.Uncompressed())
        return true;  // not for us to judge: the reader decides
    const qint64 Available = Data.size() - H.PixelsAt;
    if (Available < 0)
        return false;
    // Divided, not multiplied: a forged header must not overflow the check.
    const qint64 Stride = H.Stride();
    return Stride == 0 || std::abs(H.Height) <= Available / Stride;
}

// The bitmap decoded last and what identifies the bytes it came from: the
// bytes themselves while they are no larger than the pixels, else their size
// and a strong hash, so that a large file does not stay in memory. A file
// read again unchanged (the icon of every Add) shares these pixels instead
// of holding a copy per picture; QImage copies on write, so sharing is safe.
struct TDecodedBitmap
{
    QByteArray Bytes;
    qsizetype Size = -1;
    QByteArray Hash;
    QImage Image;

    bool CameFrom(const QByteArray& Data) const
    {
        if (Image.isNull() || Data.size() != Size)
            return false;
        return Hash.isEmpty() ? Data == Bytes : Hash == QCryptographicHash::hash(Data, QCryptographicHash::Blake2b_256);
    }

    void Keep(const QByteArray& Data, const QImage& Decoded)
    {
        Image = Decoded;
        Size = Data.size();
        const bool Small = Data.size() <= Decoded.sizeInBytes();
        Bytes = Small ? Data : QByteArray();
        Hash = Small ? QByteArray() : QCryptographicHash::hash(Data, QCryptographicHash::Blake2b_256);
    }
};

TDecodedBitmap& LastDecodedBitmap()
{
    static TDecodedBitmap Last;
    return Last;
}

}  // namespace

void TBitmap::LoadFromFile(const QString& FileName)
{
    TBoundedFile File;
    OpenPictureFile(File, FileName);
    // The headers first: a file that is no bitmap, one the decoder would
    // refuse, or one too large to decode is refused without reading the
    // rest of it.
    QByteArray Data;
    ReadPictureBytes(File, FileName, BitmapHeaders, Data);
    const TBitmapHeader Header = ParseBitmapHeader(Data);
    if (!Header.Known || (!Header.Uncompressed() && !Header.RunLength()))
        throw EInvalidGraphic(CannotLoad(FileName, QStringLiteral("not a valid bitmap")));
    CheckBitmapSize(Header, FileName);
    // What follows the pixel data is never decoded, so it is not read
    // either.
    ReadPictureBytes(File, FileName, std::max<qint64>(Header.End() - Data.size(), 0), Data);
    File.Close();
    LoadFromData(Data, FileName);
}

void TBitmap::LoadFromData(const QByteArray& Data, const QString& Origin)
{
    TDecodedBitmap& Last = LastDecodedBitmap();
    if (Last.CameFrom(Data)) {
        FImage = Last.Image;
        return;
    }
    const TBitmapHeader Header = ParseBitmapHeader(Data);
    CheckBitmapSize(Header, Origin);
    if (!BitmapIsComplete(Data, Header))
        throw EInvalidGraphic(CannotLoad(Origin, QStringLiteral("the file is cut short")));
    const QImage Image = DecodeImage(Data, "bmp");
    if (Image.isNull())
        throw EInvalidGraphic(CannotLoad(Origin, QStringLiteral("not a valid bitmap")));
    FImage = Image;
    Last.Keep(Data, Image);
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
        throw EInvalidGraphic(CannotLoad(Origin, QStringLiteral("not a valid JPEG image")));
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

namespace {

// The file to read for FileName: itself, or else the one file beside it
// whose name differs only in case (copied over from a system that ignores
// case). With several such files none is preferred over the others.
QString ExistingPictureFile(const QString& FileName)
{
    if (NameExists(FileName))
        return FileName;
    const QStringList Others = NamesInOtherCase(FileName);
    if (Others.size() == 1)
        return Others.front();
    if (Others.isEmpty())
        return FileName;  // reading it reports the reason
    QStringList Shown;
    for (const QString& Other : Others.mid(0, 3))
        Shown << QuotedForMessage(QFileInfo(Other).fileName());
    if (Others.size() > 3)
        Shown << QStringLiteral("...");
    throw EFOpenError(QStringLiteral("Cannot open file %1: it is missing, and %2 files have its name in other case (%3); rename the one to use")
                          .arg(PathForMessage(FileName))
                          .arg(Others.size())
                          .arg(Shown.join(QStringLiteral(", "))));
}

}  // namespace

void TPicture::LoadFromFile(const QString& FileName)
{
    const QString Ext = QFileInfo(FileName).suffix().toLower();
    std::unique_ptr<TGraphic> Graphic;
    if (Ext == QLatin1String("bmp"))
        Graphic = std::make_unique<TBitmap>();
    else if (Ext == QLatin1String("jpg") || Ext == QLatin1String("jpeg"))
        Graphic = std::make_unique<TJPEGImage>();
    else
        throw EInvalidGraphic(CannotLoad(FileName, QStringLiteral("unknown picture file extension (.%1)").arg(QuotedForMessage(Ext))));
    Graphic->LoadFromFile(ExistingPictureFile(FileName));
    SetGraphic(std::move(Graphic));
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange();
}
