// Arbitrary bytes as a settings file. Every read is safe and consistent; a
// value written reads back, from memory and from the file; an update changes
// nothing but the value it writes (or adds its own line), so every other key
// reads as before; and the lab map's Save of eight keys does the same.
//
// Input: byte 0 picks the section and key to write among the names found in
// the file and the lab map's own, bytes 1-4 give the value, the rest is the
// file.

#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Values cannot hold a line break, so this never reads back from a file.
const QString Missing = QStringLiteral("\n<missing>");

[[noreturn]] void Fail(const char* What, const QString& Section, const QString& Ident)
{
    std::fprintf(stderr, "%s: [%s] %s\n", What, Section.toUtf8().constData(), Ident.toUtf8().constData());
    std::abort();
}

QString FilePath()
{
    // Memory-backed where there is one: every update syncs the file.
    static QTemporaryDir Dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/labmap-fuzz-XXXXXX")
                                                                        : QDir::tempPath() + QStringLiteral("/labmap-fuzz-XXXXXX"));
    if (!Dir.isValid())
        std::abort();
    return Dir.filePath(QStringLiteral("labmap.ini"));
}

void Put(const QString& Path, const QByteArray& Bytes)
{
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) || F.write(Bytes) != Bytes.size())
        std::abort();
}

QByteArray Get(const QString& Path)
{
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        std::abort();
    return F.readAll();
}

QString Blankless(const QString& S)
{
    qsizetype From = 0, To = S.size();
    while (From < To && (S[From] == u' ' || S[From] == u'\t'))
        ++From;
    while (To > From && (S[To - 1] == u' ' || S[To - 1] == u'\t'))
        --To;
    return S.mid(From, To - From);
}

bool SameName(const QString& A, const QString& B)
{
    return Blankless(A).compare(Blankless(B), Qt::CaseInsensitive) == 0;
}

// Names as they appear in the file, roughly: whatever sits between '[' and
// ']', or before '=' - the reader must cope with every one of them.
void CollectNames(const QByteArray& Bytes, QStringList& Sections, QStringList& Keys)
{
    int FoundSections = 0, FoundKeys = 0;
    for (const QByteArray& Line : QByteArray(Bytes).replace('\r', '\n').split('\n')) {
        const QByteArray T = Line.trimmed();
        if (T.startsWith('[') && FoundSections < 3) {
            const qsizetype Close = T.indexOf(']');
            Sections << QString::fromUtf8(T.mid(1, Close < 0 ? -1 : Close - 1));
            ++FoundSections;
        } else if (T.contains('=') && FoundKeys < 4) {
            Keys << QString::fromUtf8(T.left(T.indexOf('=')));
            ++FoundKeys;
        }
    }
}

const QStringList FormKeys = {QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"),
                              QStringLiteral("Height"), QStringLiteral("OffsetX"), QStringLiteral("OffsetY"),
                              QStringLiteral("OldLeft"), QStringLiteral("OldTop")};

struct TSnapshot
{
    QStringList Values;  // one per section and key, in order
};

// Full: also checks that the other ways of reading agree with ReadString.
TSnapshot ReadAll(const TIniFile& Ini, const QStringList& Sections, const QStringList& Keys, bool Full = false)
{
    TSnapshot S;
    for (const QString& Section : Sections) {
        for (const QString& Key : Keys) {
            const QString V = Ini.ReadString(Section, Key, Missing);
            S.Values << V;
            if (!Full)
                continue;
            if (Ini.ValueExists(Section, Key) != (V != Missing))
                Fail("ValueExists disagrees with ReadString", Section, Key);
            if (V != Missing && !Ini.SectionExists(Section))
                Fail("a value in a section that does not exist", Section, Key);
            int Parsed = 0;
            const int Expected = TryStrToInt(V, Parsed) ? Parsed : -7;
            if (Ini.ReadInteger(Section, Key, -7) != Expected && V != Missing)
                Fail("ReadInteger disagrees with ReadString", Section, Key);
        }
    }
    return S;
}

// Everything but the pairs written reads as it did.
void CheckOthersKept(const TSnapshot& Before, const TSnapshot& After, const QStringList& Sections,
                     const QStringList& Keys, const QString& WrittenSection, const QStringList& WrittenKeys)
{
    int I = 0;
    for (const QString& Section : Sections) {
        for (const QString& Key : Keys) {
            bool Written = false;
            for (const QString& W : WrittenKeys)
                Written = Written || (SameName(Section, WrittenSection) && SameName(Key, W));
            if (!Written && Before.Values[I] != After.Values[I])
                Fail("an update changed another key", Section, Key);
            ++I;
        }
    }
}

// Bytes kept: beyond the common head and tail, the update may only have
// replaced text within one line or inserted new text.
void CheckOneChange(const QByteArray& Old, const QByteArray& New)
{
    qsizetype Head = 0;
    while (Head < Old.size() && Head < New.size() && Old[Head] == New[Head])
        ++Head;
    qsizetype Tail = 0;
    while (Tail < Old.size() - Head && Tail < New.size() - Head && Old[Old.size() - 1 - Tail] == New[New.size() - 1 - Tail])
        ++Tail;
    const QByteArray Removed = Old.mid(Head, Old.size() - Head - Tail);
    if (Removed.contains('\n') || Removed.contains('\r'))
        Fail("an update removed a line", QString::fromUtf8(Removed.left(40)), QString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 5)
        return 0;
    const uint8_t Pick = Data[0];
    int Value = 0;
    std::memcpy(&Value, Data + 1, sizeof Value);
    const QByteArray Old(reinterpret_cast<const char*>(Data + 5), qsizetype(Size - 5));
    const QString Path = FilePath();
    Put(Path, Old);

    QStringList Sections = {QStringLiteral(" pc "), QString()};
    QStringList Keys = {QStringLiteral("Left"), QStringLiteral("OldTop"), QStringLiteral("left "), QString()};
    CollectNames(Old, Sections, Keys);
    const QString Section = Sections[(Pick >> 4) % Sections.size()];
    const QString Key = Keys[(Pick & 15) % Keys.size()];

    TIniFile Ini(Path);
    const TSnapshot Before = ReadAll(Ini, Sections, Keys, true);

    try {
        Ini.WriteInteger(Section, Key, Value);
    } catch (const EFCreateError&) {
        // A name that could not be read back as itself: nothing pending.
        Ini.UpdateFile();
        if (Get(Path) != Old)
            Fail("a refused write changed the file", Section, Key);
        return 0;
    }
    if (Ini.ReadInteger(Section, Key, ~Value) != Value)
        Fail("written value does not read back from memory", Section, Key);

    try {
        Ini.UpdateFile();
    } catch (const EFCreateError&) {
        // Only a file at or beyond the size limit is refused, or one in
        // UTF-16 (its byte order mark, and NUL bytes), which is read but
        // never written into.
        const bool Utf16 = (Old.startsWith("\xFF\xFE") || Old.startsWith("\xFE\xFF")) && Old.contains('\0');
        if (Old.size() + 64 < TIniFile::MaxFileSize && !Utf16)
            Fail("update refused", Section, Key);
        if (Get(Path) != Old)
            Fail("a failed update changed the file", Section, Key);
        return 0;
    }
    const QByteArray New = Get(Path);
    if (New.size() > TIniFile::MaxFileSize)
        Fail("the file grew past the limit", Section, Key);
    CheckOneChange(Old, New);
    {
        const TIniFile Reread(Path);
        if (Reread.ReadInteger(Section, Key, ~Value) != Value)
            Fail("written value does not read back from the file", Section, Key);
        CheckOthersKept(Before, ReadAll(Reread, Sections, Keys), Sections, Keys, Section, {Key});
    }

    // The lab map's Save: eight keys in one update.
    const TSnapshot BeforeSave = ReadAll(TIniFile(Path), Sections, Keys);
    TIniFile Save(Path);
    for (int I = 0; I < FormKeys.size(); ++I)
        Save.WriteInteger(QStringLiteral("PC"), FormKeys[I], Value ^ I);
    try {
        Save.UpdateFile();
    } catch (const EFCreateError&) {
        if (New.size() + 256 < TIniFile::MaxFileSize)
            Fail("Save refused", QStringLiteral("PC"), QString());
        return 0;
    }
    const TIniFile Saved(Path);
    for (int I = 0; I < FormKeys.size(); ++I) {
        if (Saved.ReadInteger(QStringLiteral("PC"), FormKeys[I], ~(Value ^ I)) != (Value ^ I))
            Fail("saved key does not read back", QStringLiteral("PC"), FormKeys[I]);
    }
    CheckOthersKept(BeforeSave, ReadAll(Saved, Sections, Keys), Sections, Keys, QStringLiteral("PC"), FormKeys);
    return 0;
}
