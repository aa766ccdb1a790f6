/*
 * Finds the running program's path and turns paths into the forms the rest of the program needs:
 * text for messages, a per-user copy's location, and answers about whether writing is refused or
 * possible. A UTF-8 check underlies the path work. It decides whether a byte path can be held as a
 * QString, and DecodeBytes shows bytes either with U+FFFD or as %XX escapes. When the program's
 * folder bytes are not UTF-8, LocateExeName holds the folder open and returns a /proc/self/fd/N/
 * path. SplitHeldPath recognises such paths and reads the real folder bytes back through readlink.
 * The permission checks use faccessat with the effective IDs; on other systems they return fixed
 * answers.
 */
#include "vcl/FileLocations.h"

#include "vcl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Length of the well-formed UTF-8 sequence at I, or 0.
int Utf8SequenceAt(const QByteArray& B, qsizetype I)
{
    // A lead byte below 0x80 is plain ASCII, one byte long.
    const uchar C = uchar(B[I]);
    if (C < 0x80)
        return 1;
    int N = 0;
    uint Min = 0;
    // The lead byte's high bits give the length. Min is the smallest code that needs that length,
    // so overlong forms are refused: C0 80 decodes to 0, which is below 0x80.
    if ((C & 0xE0) == 0xC0) {
        N = 2;
        Min = 0x80;
    } else if ((C & 0xF0) == 0xE0) {
        N = 3;
        Min = 0x800;
    } else if ((C & 0xF8) == 0xF0) {
        N = 4;
        Min = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and bytes F8 to FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the array is not well-formed.
    if (I + N > B.size())
        return 0;
    // 0x7F >> N keeps the lead byte's payload bits: 0x1F for N = 2, 0x0F for 3, 0x07 for 4.
    uint V = C & (0x7Fu >> N);
    for (int K = 1; K < N; ++K) {
        const uchar D = uchar(B[I + K]);
        if ((D & 0xC0) != 0x80)
            return 0;
        V = (V << 6) | (D & 0x3F);
    }
    // Surrogates and codes past U+10FFFF are refused, so ED A0 80, which decodes to 0xD800, gives
    // 0.
    if (V < Min || V > 0x10FFFF || (V >= 0xD800 && V <= 0xDFFF))
        return 0;
    return N;
}

// True for an empty array; false as soon as any position starts no well-formed sequence.
bool IsUtf8(const QByteArray& B)
{
    for (qsizetype I = 0; I < B.size();) {
        const int N = Utf8SequenceAt(B, I);
        if (N == 0)
            return false;
        I += N;
    }
    return true;
}

enum class TBytes { Readable, Escaped };

QString DecodeBytes(const QByteArray& B, TBytes How)
{
    QString S;
    for (qsizetype I = 0; I < B.size();) {
        const int N = Utf8SequenceAt(B, I);
        // In Escaped mode a '%' is escaped as well, so a literal '%' in the path cannot be
        // mistaken for an escape: '%' becomes "%25" and byte 0xFF becomes "%FF".
        if (N > 0 && !(How == TBytes::Escaped && B[I] == '%')) {
            S += QString::fromUtf8(B.constData() + I, N);
            I += N;
            continue;
        }
        // Each failing byte is handled alone and decoding resumes at the next byte. A truncated E2
        // 82 at the end therefore gives two U+FFFD in Readable mode, or "%E2%82" in Escaped mode.
        if (How == TBytes::Readable)
            S += QChar(QChar::ReplacementCharacter);
        else
            S += QStringLiteral("%%1").arg(uint(uchar(B[I])), 2, 16, QLatin1Char('0')).toUpper();
        ++I;
    }
    return S;
}

// A path through a held descriptor, split into the descriptor's real path
// (bytes) and the rest; false for any other path.
bool SplitHeldPath(const QString& FileName, QByteArray& Folder, QString& Rest)
{
#ifdef Q_OS_UNIX
    // "/proc/self/fd/" and digits, up to a '/' or the end.
    const QLatin1String Prefix("/proc/self/fd/");
    if (!FileName.startsWith(Prefix))
        return false;
    qsizetype End = Prefix.size();
    // Only ASCII digits count; QChar::isDigit also accepts digits of other scripts.
    while (End < FileName.size() && FileName[End].isDigit() && FileName[End].unicode() < 0x80)
        ++End;
    // At least one digit is required, followed by '/' or the end, so "/proc/self/fd/" and
    // "/proc/self/fd/3x" are refused.
    if (End == Prefix.size() || (End < FileName.size() && FileName[End] != u'/'))
        return false;
    char Buffer[PATH_MAX];
    // readlink adds no terminating NUL and truncates silently, so a result that fills the buffer
    // is refused as possibly cut short. A target not starting with '/' is not a folder path.
    const ssize_t N = ::readlink(QFile::encodeName(FileName.left(End)).constData(), Buffer, sizeof Buffer);
    if (N <= 0 || size_t(N) >= sizeof Buffer || Buffer[0] != '/')
        return false;
    Folder = QByteArray(Buffer, qsizetype(N));
    // Rest is either empty or starts with '/', so appending it to the folder bytes forms a path.
    Rest = FileName.mid(End);
    return true;
#else
    Q_UNUSED(FileName);
    Q_UNUSED(Folder);
    Q_UNUSED(Rest);
    return false;
#endif
}

#ifdef Q_OS_UNIX
// Only permission or read-only refusals count; other errors, such as a missing file, do not.
bool Refused(int Result)
{
    return Result != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
}

int Access(const QString& Path, int Mode)
{
    // AT_EACCESS checks with the effective user and group rather than the real ones.
    return ::faccessat(AT_FDCWD, QFile::encodeName(Path).constData(), Mode, AT_EACCESS);
}
#endif

} // namespace

QString LocateExeName()
{
#ifdef Q_OS_LINUX
    char Buffer[PATH_MAX];
    const ssize_t N = ::readlink("/proc/self/exe", Buffer, sizeof Buffer);
    if ((N < 0 && errno == ENAMETOOLONG) || size_t(N) >= sizeof Buffer)
        throw Exception(QStringLiteral("The program's own path is longer than the system can report (%1 bytes). "
                                       "Move the program to a shorter path")
                            .arg(PATH_MAX));
    if (N < 0) {
        const int Error = errno;
        // Without /proc, Qt's own search of the PATH is all there is.
        const QString Searched = QCoreApplication::applicationFilePath();
        if (!Searched.isEmpty())
            return Searched;
        throw Exception(QStringLiteral("The program cannot find its own path: %1").arg(qt_error_string(Error)));
    }
    // readlink's result has no terminating NUL, so its length N bounds the bytes.
    const QByteArray Path(Buffer, qsizetype(N));
    const qsizetype Slash = Path.lastIndexOf('/');
    if (Slash < 0)
        throw Exception(QStringLiteral("The program cannot find its own path: the system reports '%1'")
                            .arg(DecodeBytes(Path, TBytes::Readable)));
    const QByteArray Name = Path.mid(Slash + 1);
    // The name must be text even when the folder is not, because it is appended as a QString after
    // the held folder.
    if (!IsUtf8(Name))
        throw Exception(QStringLiteral("The program's file name '%1' is not valid UTF-8, so its settings file cannot be "
                                       "named. Rename the program")
                            .arg(DecodeBytes(Name, TBytes::Readable)));
    if (IsUtf8(Path))
        return QString::fromUtf8(Path);

    // A program in the root folder has its slash at 0, and left(0) would give an empty folder.
    const QByteArray Folder = Slash == 0 ? QByteArray("/") : Path.left(Slash);
    // O_PATH opens the folder for path lookups only, without reading it, and O_DIRECTORY refuses
    // anything else. O_CLOEXEC keeps the descriptor out of started programs. For example, fd 5 on
    // folder bytes "/opt/\xFF" gives "/proc/self/fd/5/prog".
    const int Fd = ::open(Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        throw Exception(QStringLiteral("The program cannot open its own folder %1: %2")
                            .arg(DecodeBytes(Folder, TBytes::Readable), qt_error_string(errno)));
    // Never closed: every later open of a file beside the program goes
    // through it.
    return QStringLiteral("/proc/self/fd/%1/").arg(Fd) + QString::fromUtf8(Name);
#else
    const QString Path = QCoreApplication::applicationFilePath();
    if (Path.isEmpty())
        throw Exception(QStringLiteral("The program cannot find its own path"));
    return Path;
#endif
}

QString ReadableFileName(const QString& FileName)
{
    QByteArray Folder;
    QString Rest;
    if (SplitHeldPath(FileName, Folder, Rest))
        return QDir::toNativeSeparators(DecodeBytes(Folder, TBytes::Readable) + Rest);
    return QDir::toNativeSeparators(FileName);
}

QString PerUserFileName(const QString& FileName)
{
    const QString Base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString App = QCoreApplication::applicationName();
    // An application name containing '/' would not name a single folder.
    if (FileName.isEmpty() || Base.isEmpty() || App.isEmpty() || App.contains(u'/'))
        return QString();
    QByteArray Folder;
    QString Rest;
    QString Full;
    // For a held path, the real folder bytes from readlink replace the descriptor, so the copy is
    // keyed on the real location.
    if (SplitHeldPath(FileName, Folder, Rest))
        Full = DecodeBytes(Folder, TBytes::Escaped) + DecodeBytes(Rest.toUtf8(), TBytes::Escaped);
    else
        Full = DecodeBytes(QFileInfo(FileName).absoluteFilePath().toUtf8(), TBytes::Escaped);
    // cleanPath removes "." and ".." parts and doubled slashes before the path is used below the
    // base folder.
    Full = QDir::cleanPath(Full);
    if (!Full.startsWith(u'/'))
        return QString();
    // Base "/home/u/.config", application "prog" and file "/opt/a%b/prog.ini" give
    // "/home/u/.config/prog/opt/a%25b/prog.ini". Full already starts with '/'.
    return QDir::cleanPath(Base + u'/' + App) + Full;
}

bool WriteRefused(const QString& FileName)
{
#ifdef Q_OS_UNIX
    const QString Folder = QFileInfo(FileName).absolutePath();
    // Without search permission on the folder, access checks on its entries say nothing about
    // writing.
    if (Access(Folder, X_OK) != 0)
        return false;
    if (Refused(Access(Folder, W_OK)))
        return true;
    // A missing file answers false here, because F_OK fails.
    return Access(FileName, F_OK) == 0 && Refused(Access(FileName, W_OK));
#else
    Q_UNUSED(FileName);
    return false;
#endif
}

bool MayCreateFile(const QString& FileName)
{
#ifdef Q_OS_UNIX
    // Walks upward from FileName's folder to the nearest entry that exists. For
    // "/home/u/new/sub/x.ini" with only /home/u present, it tries /home/u/new/sub, then
    // /home/u/new, then /home/u.
    QString Folder = QFileInfo(FileName).absolutePath();
    for (;;) {
        const QFileInfo Info(Folder);
        if (Info.exists())
            return Info.isDir() && Access(Folder, W_OK | X_OK) == 0;
        const QString Up = Info.absolutePath();
        // The root's parent is itself, so the walk ends there when nothing exists.
        if (Up == Folder)
            return false;
        Folder = Up;
    }
#else
    Q_UNUSED(FileName);
    return true;
#endif
}
