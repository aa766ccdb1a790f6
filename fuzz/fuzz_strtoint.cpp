// StrToInt and TryStrToInt against a plain reference parser, on arbitrary
// text read both as UTF-8 and as raw UTF-16 (lone surrogates included); and
// the quoting of that text in the error message.

#include "vcl/SysUtils.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Prints the text's UTF-8 bytes as spaced hex rather than as text, so control, format and
// separator characters in the failing input can be seen.
[[noreturn]] void Fail(const char* What, const QString& Text)
{
    std::fprintf(stderr, "%s for '%s'\n", What, Text.toUtf8().toHex(' ').constData());
    std::abort();
}

// Blanks, a sign, "$" or "0x", then only digits of that base; in range when
// the digits, less leading zeros, compare no greater than the limit's.
bool ReferenceParse(const QString& S, int& Value)
{
    // Only spaces and tabs are skipped, and only before the number. A trailing blank fails the
    // digit check below, so " 12" is valid and "12 " is not.
    qsizetype I = 0;
    const qsizetype N = S.size();
    while (I < N && (S[I] == u' ' || S[I] == u'\t'))
        ++I;
    bool Negative = false;
    // The sign comes before any base prefix, so "-$1F" parses as -31 and "$-1F" is rejected.
    if (I < N && (S[I] == u'-' || S[I] == u'+'))
        Negative = S[I++] == u'-';
    int Base = 10;
    if (I < N && S[I] == u'$') {
        Base = 16;
        ++I;
    } else if (I + 1 < N && S[I] == u'0' && (S[I + 1] == u'x' || S[I + 1] == u'X')) {
        Base = 16;
        I += 2;
    }
    const QString Digits = S.mid(I);
    if (Digits.isEmpty())
        return false;
    static const QString Decimal = QStringLiteral("0123456789");
    static const QString Hex = QStringLiteral("0123456789abcdefABCDEF");
    for (const QChar C : Digits) {
        if (!(Base == 10 ? Decimal : Hex).contains(C))
            return false;
    }
    // Leading zeros are dropped so the length test below compares magnitudes. For example,
    // "0000000042" becomes "42".
    QString Significant = Digits;
    while (Significant.size() > 1 && Significant[0] == u'0')
        Significant.remove(0, 1);
    // Upper-casing lets hex letters compare against "7FFFFFFF" by code order, since 'A' to 'F'
    // come after '9'.
    Significant = Significant.toUpper();
    const QString Limit = Base == 10 ? (Negative ? QStringLiteral("2147483648") : QStringLiteral("2147483647"))
                                     : (Negative ? QStringLiteral("80000000") : QStringLiteral("7FFFFFFF"));
    // Digit strings of equal length compare like numbers. "-2147483648" equals its limit
    // "2147483648" and passes. "2147483648" exceeds "2147483647" and fails.
    if (Significant.size() > Limit.size() || (Significant.size() == Limit.size() && Significant > Limit))
        return false;
    // After the range check, at most 10 decimal or 8 hex digits remain, so the value fits a long
    // long. Negating 2147483648 then gives exactly INT_MIN.
    const long long Magnitude = std::strtoll(Significant.toLatin1().constData(), nullptr, Base);
    Value = int(Negative ? -Magnitude : Magnitude);
    return true;
}

// Counts controls, format characters and line or paragraph separators as hidden, since none of
// them shows as itself inside a one-line message.
bool IsHidden(char32_t Code)
{
    const QChar::Category Kind = QChar::category(Code);
    return Kind == QChar::Other_Control || Kind == QChar::Other_Format || Kind == QChar::Separator_Line
        || Kind == QChar::Separator_Paragraph;
}

// Quoted text must stay within 61 UTF-16 units and hold no hidden character. It must not split a
// surrogate pair the input had. Text of at most 60 units with no hidden character must pass
// through unchanged.
void CheckQuoted(const QString& Text)
{
    const QString Shown = QuotedForMessage(Text);
    if (Shown.size() > 61)
        Fail("quoted text too long", Text);
    for (const uint Code : Shown.toUcs4()) {
        if (IsHidden(char32_t(Code)))
            Fail("hidden character in a message", Text);
    }
    if (Text.isValidUtf16() && !Shown.isValidUtf16())
        Fail("quoting broke a surrogate pair", Text);
    bool Plain = Text.size() <= 60;
    for (const uint Code : Text.toUcs4())
        Plain = Plain && !IsHidden(char32_t(Code));
    if (Plain && Text.isValidUtf16() && Shown != Text)
        Fail("plain text changed by quoting", Text);
}

void Check(const QString& Text)
{
    int Expected = 0;
    const bool Valid = ReferenceParse(Text, Expected);
    // Got starts at a marker value, but it is only compared when the reference parser accepts the
    // text.
    int Got = 12345;
    if (TryStrToInt(Text, Got) != Valid)
        Fail(Valid ? "valid text refused" : "invalid text accepted", Text);
    if (Valid && Got != Expected)
        Fail("wrong value", Text);
    try {
        const int Value = StrToInt(Text);
        if (!Valid || Value != Expected)
            Fail("StrToInt disagrees", Text);
    } catch (const EConvertError& E) {
        if (Valid)
            Fail("StrToInt raised on valid text", Text);
        // On failure, the message must be the quoted text in single quotes followed by a fixed
        // suffix.
        if (E.Message != QLatin1Char('\'') + QuotedForMessage(Text) + QLatin1String("' is not a valid integer value"))
            Fail("unexpected message", Text);
    }
    CheckQuoted(Text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    Check(QString::fromUtf8(reinterpret_cast<const char*>(Data), qsizetype(Size)));
    // Reinterprets the bytes as Size/2 UTF-16 units in native byte order, dropping an odd last
    // byte, so any unit sequence, lone surrogates included, reaches Check.
    QString Raw(qsizetype(Size / 2), Qt::Uninitialized);
    std::memcpy(Raw.data(), Data, Size / 2 * 2);
    Check(Raw);
    return 0;
}
