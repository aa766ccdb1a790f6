#include "vcl/IniFiles.h"

#include "vcl/FileLocations.h"
#include "vcl/FileAccess.h"
#include "vcl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct TLine
{
    qsizetype Start;  // first byte of the line
    qsizetype End;    // one past the last byte before the line end
    qsizetype Next;   // first byte after the line end
};

const QByteArray Bom("\xEF\xBB\xBF");

bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

QByteArray TrimBlanks(const QByteArray& B)
{
    qsizetype From = 0;
    qsizetype To = B.size();
    while (From < To && IsBlank(B[From]))
        ++From;
    while (To > From && IsBlank(B[To - 1]))
        --To;
    return B.mid(From, To - From);
}

QString TrimBlanks(const QString& S)
{
    qsizetype From = 0;
    qsizetype To = S.size();
    while (From < To && (S[From] == u' ' || S[From] == u'\t'))
        ++From;
    while (To > From && (S[To - 1] == u' ' || S[To - 1] == u'\t'))
        --To;
    return S.mid(From, To - From);
}

QList<TLine> SplitLines(const QByteArray& Data)
{
    QList<TLine> Lines;
    qsizetype I = Data.startsWith(Bom) ? Bom.size() : 0;
    const qsizetype Size = Data.size();
    while (I < Size) {
        qsizetype E = I;
        while (E < Size && Data[E] != '\n' && Data[E] != '\r')
            ++E;
        qsizetype N = E;
        if (N < Size)
            N += (Data[N] == '\r' && N + 1 < Size && Data[N + 1] == '\n') ? 2 : 1;
        Lines.append({I, E, N});
        I = N;
    }
    return Lines;
}

QByteArray FirstLineEnd(const QByteArray& Data)
{
    for (qsizetype I = 0; I < Data.size(); ++I) {
        if (Data[I] == '\n')
            return "\n";
        if (Data[I] == '\r')
            return (I + 1 < Data.size() && Data[I + 1] == '\n') ? "\r\n" : "\r";
    }
    return "\n";
}

// Text as written, U+FEFF at its start included (QString::fromUtf8 drops
// it): a name or value must read back as exactly what was written, or Save
// would never find its own section again.
QString DecodeUtf8(const QByteArray& Bytes)
{
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return Decoder.decode(Bytes);
}

bool SameName(const QByteArray& InFile, const QString& Wanted)
{
    return DecodeUtf8(InFile).compare(Wanted, Qt::CaseInsensitive) == 0;
}

// One parsed line: either a section header, a key line or something to skip.
struct TLineKind
{
    enum { Other, Section, Key } Kind = Other;
    QByteArray Name;        // section or key name, trimmed
    qsizetype ValueStart = 0;  // Key: first byte of the value after blanks
};

// The first C in [From, End), or End. Searching only the line keeps a read
// linear in the file's size, whatever its lines hold.
qsizetype FindInLine(const QByteArray& Data, qsizetype From, qsizetype End, char C)
{
    if (From >= End)
        return End;
    const void* Hit = std::memchr(Data.constData() + From, C, size_t(End - From));
    return Hit ? static_cast<const char*>(Hit) - Data.constData() : End;
}

TLineKind Classify(const QByteArray& Data, const TLine& L)
{
    TLineKind K;
    qsizetype I = L.Start;
    while (I < L.End && IsBlank(Data[I]))
        ++I;
    if (I >= L.End || Data[I] == ';')
        return K;
    if (Data[I] == '[') {
        const qsizetype NameEnd = FindInLine(Data, I + 1, L.End, ']');
        K.Kind = TLineKind::Section;
        K.Name = TrimBlanks(Data.mid(I + 1, NameEnd - I - 1));
        return K;
    }
    const qsizetype Eq = FindInLine(Data, I, L.End, '=');
    if (Eq == L.End)
        return K;
    K.Name = TrimBlanks(Data.mid(I, Eq - I));
    if (K.Name.isEmpty())
        return K;
    K.Kind = TLineKind::Key;
    K.ValueStart = Eq + 1;
    while (K.ValueStart < L.End && IsBlank(Data[K.ValueStart]))
        ++K.ValueStart;
    return K;
}

struct TLocation
{
    qsizetype SectionLine = -1;  // header of the first matching section
    qsizetype LastKeyLine = -1;  // last key line in that section
    qsizetype KeyLine = -1;      // first matching key in that section
    qsizetype ValueStart = 0;
};

TLocation Locate(const QByteArray& Data, const QList<TLine>& Lines, const QString& Section,
                 const QString& Ident)
{
    TLocation Loc;
    for (qsizetype N = 0; N < Lines.size(); ++N) {
        const TLineKind K = Classify(Data, Lines[N]);
        if (Loc.SectionLine < 0) {
            if (K.Kind == TLineKind::Section && SameName(K.Name, Section))
                Loc.SectionLine = N;
            continue;
        }
        if (K.Kind == TLineKind::Section)
            break;
        if (K.Kind != TLineKind::Key)
            continue;
        Loc.LastKeyLine = N;
        if (Loc.KeyLine < 0 && !Ident.isEmpty() && SameName(K.Name, Ident)) {
            Loc.KeyLine = N;
            Loc.ValueStart = K.ValueStart;
        }
    }
    return Loc;
}

QString DecodeValue(const QByteArray& Raw)
{
    QByteArray V = TrimBlanks(Raw);
    if (V.size() >= 2 && (V[0] == '"' || V[0] == '\'') && V.back() == V[0])
        V = V.mid(1, V.size() - 2);
    return DecodeUtf8(V);
}

// The text that reads back as exactly Value: quoted when trimming or quote
// removal would otherwise change it. Line breaks cannot live in a line-based
// file, and writing them raw would let a value inject keys or sections.
QByteArray EncodeValue(const QString& Value)
{
    QByteArray V = Value.toUtf8();
    V.replace('\r', ' ').replace('\n', ' ');
    const bool NeedsQuotes = !V.isEmpty()
        && (IsBlank(V.front()) || IsBlank(V.back())
            || (V.size() >= 2 && (V[0] == '"' || V[0] == '\'') && V.back() == V[0]));
    if (NeedsQuotes)
        V = '"' + V + '"';
    return V;
}

void ApplyWrite(QByteArray& Data, const QString& Section, const QString& Ident,
                const QByteArray& Value)
{
    const QList<TLine> Lines = SplitLines(Data);
    const TLocation Loc = Locate(Data, Lines, Section, Ident);
    const QByteArray Eol = FirstLineEnd(Data);

    if (Loc.KeyLine >= 0) {
        const TLine& L = Lines[Loc.KeyLine];
        Data.replace(Loc.ValueStart, L.End - Loc.ValueStart, Value);
        return;
    }

    const QByteArray KeyLine = Ident.toUtf8() + '=' + Value;
    if (Loc.SectionLine >= 0) {
        const TLine& After = Lines[Loc.LastKeyLine >= 0 ? Loc.LastKeyLine : Loc.SectionLine];
        if (After.Next == After.End) // last line of the file, without a line end
            Data.insert(After.End, Eol + KeyLine);
        else
            Data.insert(After.Next, KeyLine + Eol);
        return;
    }

    if (!Data.isEmpty() && Data != Bom && !Data.endsWith('\n') && !Data.endsWith('\r'))
        Data += Eol;
    Data += '[' + Section.toUtf8() + ']' + Eol + KeyLine + Eol;
}

QString SaveError(const QString& FileName, const QString& Reason)
{
    return QStringLiteral("Cannot save settings to %1: %2")
        .arg(PathForMessage(FileName), Reason);
}

// A UTF-16 byte order mark, and the NUL bytes that every bracket, '=' and
// line end has in UTF-16: a file that merely starts with those two bytes
// is still read byte for byte.
bool IsUtf16(const QByteArray& Data)
{
    return (Data.startsWith("\xFF\xFE") || Data.startsWith("\xFE\xFF")) && Data.contains('\0');
}

// A settings file saved as UTF-16 (with its byte order mark) reads as the
// same text in UTF-8; every other file is taken byte for byte.
QByteArray AsUtf8(const QByteArray& Data)
{
    if (!IsUtf16(Data))
        return Data;
    QStringDecoder Decoder(Data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    const QString Text = Decoder.decode(Data.mid(2));
    return Text.toUtf8();
}

// The file as it is on disk now, for an update of it. Whatever cannot be
// read whole, or could not be written back as it is, is refused: its other
// content would be lost.
QByteArray ReadForUpdate(const QString& FileName, const QString& Target)
{
    TBoundedFile File;
    QByteArray Data;
    if (!File.Open(Target, TIniFile::MaxFileSize) || !File.ReadAll(Data)) {
        switch (File.Failure()) {
        case TBoundedFile::Missing:
            return {};
        case TBoundedFile::Folder:
            throw EFCreateError(SaveError(FileName, QStringLiteral("the path is a folder")));
        default:
            throw EFCreateError(SaveError(FileName, File.ErrorString()));
        }
    }
    // Its lines are in 16-bit units; writing UTF-8 lines into it would
    // leave it unreadable as either.
    if (IsUtf16(Data))
        throw EFCreateError(SaveError(FileName, QStringLiteral("the file is in UTF-16; only UTF-8 settings files are written")));
    return Data;
}

QString WriteErrorText(const QFileDevice& F)
{
    return F.error() != QFileDevice::NoError ? F.errorString() : QStringLiteral("the file could not be written");
}

// Why QSaveFile could not start on Target. Its own text for a read-only file
// names the file again, and the message around the reason names it already.
QString OpenErrorText(const QSaveFile& Out, const QString& Target)
{
    const QFileInfo Info(Target);
    if (Info.exists() && !Info.isDir() && !Info.isWritable())
        return QStringLiteral("the file is not writable");
    return Out.errorString();
}

bool IsThere(const QString& Path)
{
    const QFileInfo Info(Path);
    return Info.exists() || Info.isSymLink();
}

// The file a link points to, followed link by link.
QString LinkTarget(const QString& FileName)
{
    QString Target = FileName;
    for (int Hops = 0;; ++Hops) {
        const QFileInfo Link(Target);
        if (!Link.isSymLink())
            return Target;
        const QString Next = Link.symLinkTarget();
        if (Hops >= 40 || Next.isEmpty())
            throw EFCreateError(SaveError(FileName, QStringLiteral("the link cannot be followed")));
        Target = Next;
    }
}

// This user's copy, once made, holds this user's settings.
QString StoredFileName(const QString& FileName)
{
    const QString Copy = PerUserFileName(FileName);
    return !Copy.isEmpty() && IsThere(Copy) ? Copy : FileName;
}

} // namespace

TIniFile::TIniFile(const QString& FileName)
    : FFileName(FileName)
{
    // Only a regular file within the limit is read, and opening it never
    // waits: anything else reads as empty.
    TBoundedFile File;
    QByteArray Data;
    if (File.Open(StoredFileName(FileName), MaxFileSize) && File.ReadAll(Data))
        FData = AsUtf8(Data);
}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const
{
    return FFileName;
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident,
                             const QString& Default) const
{
    const QString Key = TrimBlanks(Ident);
    if (Key.isEmpty())
        return Default;
    const QList<TLine> Lines = SplitLines(FData);
    const TLocation Loc = Locate(FData, Lines, TrimBlanks(Section), Key);
    if (Loc.KeyLine < 0)
        return Default;
    const TLine& L = Lines[Loc.KeyLine];
    return DecodeValue(FData.mid(Loc.ValueStart, L.End - Loc.ValueStart));
}

int TIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const
{
    int Value = Default;
    return TryStrToInt(ReadString(Section, Ident, QString()), Value) ? Value : Default;
}

bool TIniFile::SectionExists(const QString& Section) const
{
    return Locate(FData, SplitLines(FData), TrimBlanks(Section), QString()).SectionLine >= 0;
}

bool TIniFile::ValueExists(const QString& Section, const QString& Ident) const
{
    const QString Key = TrimBlanks(Ident);
    return !Key.isEmpty()
        && Locate(FData, SplitLines(FData), TrimBlanks(Section), Key).KeyLine >= 0;
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    // Names come from the program but may carry user text (a PC name, say);
    // one that would not read back as itself, or would split the line, is
    // refused rather than written as something else.
    const QString S = TrimBlanks(Section);
    const QString K = TrimBlanks(Ident);
    const auto HasBreak = [](const QString& T) {
        return T.contains(u'\r') || T.contains(u'\n');
    };
    if (HasBreak(S) || S.contains(u']'))
        throw EFCreateError(SaveError(FFileName, QStringLiteral("'%1' is not a valid section name")
                                                     .arg(QuotedForMessage(Section))));
    if (K.isEmpty() || HasBreak(K) || K.contains(u'=') || K.startsWith(u';') || K.startsWith(u'['))
        throw EFCreateError(SaveError(FFileName, QStringLiteral("'%1' is not a valid key name")
                                                     .arg(QuotedForMessage(Ident))));

    TPendingWrite W{S, K, EncodeValue(Value)};
    ApplyWrite(FData, W.Section, W.Ident, W.Value);
    FPending.append(W);
}

void TIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TIniFile::UpdateFile()
{
    if (FPending.isEmpty())
        return;

    // Replace the file a link points to, not the link itself. Where this
    // user may not write the shared file, a per-user copy takes the write,
    // starting from the shared file's content; once made, it is the file.
    const QString Stored = StoredFileName(FFileName);
    QString Target = LinkTarget(Stored);
    QString WriteTo = Target;
    QString Shown = Stored;  // the path that messages about the write name
    if (Stored == FFileName && WriteRefused(Target)) {
        const QString Copy = PerUserFileName(FFileName);
        if (!Copy.isEmpty() && MayCreateFile(Copy))
            WriteTo = Shown = Copy;
    }

    // Start again from what is on disk now, so that changes another program
    // made since we read the file are kept, apart from our own keys.
    QByteArray Data = ReadForUpdate(FFileName, Target);

    for (const TPendingWrite& W : std::as_const(FPending))
        ApplyWrite(Data, W.Section, W.Ident, W.Value);
    // A file that grew past the limit would read as empty from then on and
    // could never be saved again: the settings would be lost after all.
    if (Data.size() > MaxFileSize)
        throw EFCreateError(SaveError(FFileName, QStringLiteral("the file would grow larger than 1 MiB")));

    if (WriteTo != Target && !QDir().mkpath(QFileInfo(WriteTo).absolutePath()))
        throw EFCreateError(SaveError(Shown, QStringLiteral("its folder cannot be made")));

#ifdef Q_OS_UNIX
    struct stat Old {};
    const bool Replacing = WriteTo == Target && ::stat(QFile::encodeName(WriteTo).constData(), &Old) == 0;
#endif
    QSaveFile Out(WriteTo);
    Out.setDirectWriteFallback(false);
    // Unbuffered, and every byte confirmed before commit(): commit() puts
    // the new file in place even when a buffered write that the disk
    // refused (disk full, file size limit) failed inside it.
    if (!Out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFCreateError(SaveError(Shown, OpenErrorText(Out, WriteTo)));
    const auto Fail = [&](const QString& Reason) {
        Out.cancelWriting();
        throw EFCreateError(SaveError(Shown, Reason));
    };
#ifdef Q_OS_UNIX
    // The replacement is a new file, which would belong to whoever saves:
    // root's Save would take another user's settings from them.
    struct stat New {};
    if (Replacing && ::fstat(Out.handle(), &New) == 0 && (New.st_uid != Old.st_uid || New.st_gid != Old.st_gid)
        && ::fchown(Out.handle(), Old.st_uid, Old.st_gid) != 0) {
        // Only the group may be lost: a group the owner is not in cannot be
        // given by them.
        if (errno != EPERM || Old.st_uid != ::geteuid())
            Fail(QStringLiteral("the file belongs to another user, and saving would make it yours"));
    }
    if (Replacing && ::fchmod(Out.handle(), Old.st_mode & 07777) != 0)
        Fail(qt_error_string(errno));
#endif
    // A short write is not an error yet; the next one reports the reason.
    for (qint64 Done = 0; Done < Data.size();) {
        const qint64 N = Out.write(Data.constData() + Done, Data.size() - Done);
        if (N <= 0)
            Fail(WriteErrorText(Out));
        Done += N;
    }
    if (!Out.flush() || Out.error() != QFileDevice::NoError)
        Fail(WriteErrorText(Out));
#ifdef Q_OS_UNIX
    // commit() ignores a failed sync, yet some file systems only report a
    // lack of space or an I/O error there.
    if (::fsync(Out.handle()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        Fail(qt_error_string(errno));
#endif
    if (!Out.commit())
        throw EFCreateError(SaveError(Shown, Out.errorString()));

    FData = Data;
    FPending.clear();
}
