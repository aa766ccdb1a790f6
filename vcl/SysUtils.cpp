#include "vcl/SysUtils.h"

#include "vcl/FileLocations.h"

#include <QDir>

Exception::Exception(const QString& Msg)
    : Message(Msg)
    , FWhat(Msg.toUtf8())
{
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    // Message is public and may have been edited since construction; only
    // replace the buffer when it differs, so a pointer handed out earlier stays
    // valid as long as nothing changed.
    try {
        const QByteArray Now = Message.toUtf8();
        if (Now != FWhat)
            FWhat = Now;
    } catch (...) {
        // Out of memory: the last known text is better than nothing.
    }
    return FWhat.constData();
}

namespace {

int DigitValue(char16_t C, bool Hex)
{
    // Deliberately ASCII only: QChar::isDigit() would let full-width and
    // other script digits through.
    if (C >= u'0' && C <= u'9')
        return C - u'0';
    if (Hex && C >= u'a' && C <= u'f')
        return C - u'a' + 10;
    if (Hex && C >= u'A' && C <= u'F')
        return C - u'A' + 10;
    return -1;
}

} // namespace

bool TryStrToInt(const QString& S, int& Value)
{
    const qsizetype Len = S.size();
    qsizetype I = 0;
    while (I < Len && (S[I] == u' ' || S[I] == u'\t'))
        ++I;

    bool Negative = false;
    if (I < Len && (S[I] == u'+' || S[I] == u'-')) {
        Negative = S[I] == u'-';
        ++I;
    }

    bool Hex = false;
    if (I < Len && S[I] == u'$') {
        Hex = true;
        ++I;
    } else if (I + 1 < Len && S[I] == u'0' && (S[I + 1] == u'x' || S[I + 1] == u'X')) {
        Hex = true;
        I += 2;
    }

    if (I >= Len)
        return false;

    // The magnitude is checked against the limit after every digit, so even
    // an absurdly long input cannot overflow the accumulator.
    const qint64 Limit = Negative ? qint64(2147483648LL) : qint64(2147483647LL);
    const int Base = Hex ? 16 : 10;
    qint64 Magnitude = 0;
    for (; I < Len; ++I) {
        const int D = DigitValue(S[I].unicode(), Hex);
        if (D < 0)
            return false;
        Magnitude = Magnitude * Base + D;
        if (Magnitude > Limit)
            return false;
    }

    Value = int(Negative ? -Magnitude : Magnitude);
    return true;
}

int StrToInt(const QString& S)
{
    int Value = 0;
    if (!TryStrToInt(S, Value))
        throw EConvertError(QLatin1Char('\'') + QuotedForMessage(S)
                            + QLatin1String("' is not a valid integer value"));
    return Value;
}

namespace {

bool IsPathDelimiter(QChar C)
{
#ifdef Q_OS_WIN
    return C == u'/' || C == u'\\' || C == u':';
#else
    return C == u'/';
#endif
}

qsizetype LastDelimiter(const QString& FileName)
{
    for (qsizetype I = FileName.size() - 1; I >= 0; --I) {
        if (IsPathDelimiter(FileName[I]))
            return I;
    }
    return -1;
}

} // namespace

QString ChangeFileExt(const QString& FileName, const QString& Extension)
{
    const qsizetype Dot = FileName.lastIndexOf(u'.');
    if (Dot > LastDelimiter(FileName))
        return FileName.left(Dot) + Extension;
    return FileName + Extension;
}

QString ExtractFilePath(const QString& FileName)
{
    return FileName.left(LastDelimiter(FileName) + 1);
}

namespace {

// Line breaks, escape sequences and invisible format characters as '?': a
// message box or log line must not receive them, and a right-to-left
// override would turn the rest of the message around.
QString VisibleCharacters(const QString& S)
{
    QString Shown;
    Shown.reserve(S.size());
    for (qsizetype I = 0; I < S.size(); ++I) {
        char32_t Code = S[I].unicode();
        qsizetype Units = 1;
        if (S[I].isHighSurrogate() && I + 1 < S.size() && S[I + 1].isLowSurrogate()) {
            Code = QChar::surrogateToUcs4(S[I], S[I + 1]);
            Units = 2;
        }
        const QChar::Category Kind = QChar::category(Code);
        if (Kind == QChar::Other_Control || Kind == QChar::Other_Format || Kind == QChar::Separator_Line
            || Kind == QChar::Separator_Paragraph)
            Shown += u'?';
        else
            Shown += S.mid(I, Units);
        I += Units - 1;
    }
    return Shown;
}

// Where to end a head or start a tail so that no half of a surrogate pair
// is left at the cut.
qsizetype HeadEnd(const QString& S, qsizetype At)
{
    return At > 0 && S[At - 1].isHighSurrogate() ? At - 1 : At;
}

qsizetype TailStart(const QString& S, qsizetype At)
{
    return At < S.size() && S[At].isLowSurrogate() ? At + 1 : At;
}

} // namespace

QString QuotedForMessage(const QString& S)
{
    constexpr qsizetype MaxShown = 60;
    if (S.size() <= MaxShown)
        return VisibleCharacters(S);
    return VisibleCharacters(S.left(HeadEnd(S, MaxShown))) + QChar(0x2026);
}

QString PathForMessage(const QString& Path)
{
    // The tail holds the longest file name a file system allows (255).
    constexpr qsizetype Head = 100;
    constexpr qsizetype Tail = 400;
    const QString Native = QDir::toNativeSeparators(ReadableFileName(Path));
    if (Native.size() <= Head + Tail + 1)
        return VisibleCharacters(Native);
    const qsizetype TailFrom = TailStart(Native, Native.size() - Tail);
    return VisibleCharacters(Native.left(HeadEnd(Native, Head))) + QChar(0x2026)
        + VisibleCharacters(Native.mid(TailFrom));
}
