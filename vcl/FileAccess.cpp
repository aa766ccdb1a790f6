/*
 * Reads a file in pieces without holding more than a set limit, and reports why it could not be
 * read as a failure kind with a message. Open checks the name and refuses folders, other
 * non-regular files and files already over the limit. Each Read then appends up to Count bytes,
 * reading one byte past the limit to catch a file that grew, and fails as TooLarge if it did. Any
 * failure closes the file and records kind and text. On Unix one descriptor is used throughout;
 * elsewhere each Read reopens the file by name at the position reached.
 */
#include "vcl/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Why a file of this mode is not read; empty for a regular file.
QString RefusalFor(mode_t Mode)
{
    if (S_ISREG(Mode))
        return {};
    if (S_ISDIR(Mode))
        return QStringLiteral("it is a folder");
    // Every non-folder refusal shares one failure kind and differs only in the message, e.g. "it
    // is a socket, not a regular file".
    const char* Kind = S_ISFIFO(Mode)  ? "a named pipe"
                     : S_ISCHR(Mode)   ? "a character device"
                     : S_ISBLK(Mode)   ? "a block device"
                     : S_ISSOCK(Mode)  ? "a socket"
                                       : "something else";
    return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(Kind));
}

TBoundedFile::TFailure FailureForErrno(int Error)
{
    // A missing file, or a path through something that is not a folder, counts as Missing;
    // permission and all other errors as Unreadable.
    return Error == ENOENT || Error == ENOTDIR ? TBoundedFile::Missing : TBoundedFile::Unreadable;
}
#endif

// "64 MiB", "1 MiB", "512 KiB", "100 bytes": a limit as a message states it.
QString ByteSizeText(qint64 Bytes)
{
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * KiB;
    // The largest unit that divides the value exactly is used: 67108864 gives "64 MiB", but 1536
    // gives "1536 bytes".
    if (Bytes >= MiB && Bytes % MiB == 0)
        return QStringLiteral("%1 MiB").arg(Bytes / MiB);
    if (Bytes >= KiB && Bytes % KiB == 0)
        return QStringLiteral("%1 KiB").arg(Bytes / KiB);
    return QStringLiteral("%1 bytes").arg(Bytes);
}

}  // namespace

TBoundedFile::~TBoundedFile()
{
    Close();
}

bool TBoundedFile::Fail(TFailure Failure, const QString& Error)
{
    // Closing first leaves a failed file holding no descriptor; returning false lets callers write
    // return Fail(...).
    Close();
    FFailure = Failure;
    FError = Error;
    return false;
}

bool TBoundedFile::FailTooLarge()
{
    return Fail(TooLarge, QStringLiteral("the file is larger than %1").arg(ByteSizeText(FMaxSize)));
}

void TBoundedFile::Close()
{
#ifdef Q_OS_UNIX
    if (FHandle >= 0)
        ::close(FHandle);
#endif
    // Reset even when nothing was open, so a second Close, such as the destructor after a failure,
    // does nothing.
    FHandle = -1;
}

#ifdef Q_OS_UNIX

bool TBoundedFile::Open(const QString& FileName, qint64 MaxSize)
{
    // Every field is reset, so an object reused after a failure carries nothing from the earlier
    // file.
    Close();
    FFailure = NoFailure;
    FError.clear();
    FMaxSize = MaxSize;
    FDone = 0;
    FSize = 0;
    const QByteArray Native = QFile::encodeName(FileName);
    // An empty name fails as Missing without any system call.
    if (FileName.isEmpty())
        return Fail(Missing, qt_error_string(ENOENT));

    // A first look by name keeps devices and sockets from being opened at
    // all (opening some devices does something); the look at the opened
    // descriptor below is the one that counts.
    struct stat ByName;
    if (::stat(Native.constData(), &ByName) != 0)
        return Fail(FailureForErrno(errno), qt_error_string(errno));
    if (const QString Refusal = RefusalFor(ByName.st_mode); !Refusal.isEmpty())
        return Fail(S_ISDIR(ByName.st_mode) ? Folder : NotRegular, Refusal);

    // Non-blocking: a named pipe swapped in meanwhile opens at once instead
    // of waiting for a writer.
    int Handle;
    // Retried while a signal interrupts the call. O_NOCTTY keeps a terminal from becoming the
    // controlling terminal, and O_CLOEXEC keeps the descriptor out of child processes.
    do
        Handle = ::open(Native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (Handle < 0 && errno == EINTR);
    if (Handle < 0)
        return Fail(FailureForErrno(errno), qt_error_string(errno));
    // Stored before the checks so that Fail closes it.
    FHandle = Handle;

    struct stat Opened;
    if (::fstat(FHandle, &Opened) != 0)
        return Fail(Unreadable, qt_error_string(errno));
    // The name may have been replaced between stat and open, so the opened descriptor's own mode
    // and size decide.
    if (const QString Refusal = RefusalFor(Opened.st_mode); !Refusal.isEmpty())
        return Fail(S_ISDIR(Opened.st_mode) ? Folder : NotRegular, Refusal);
    FSize = Opened.st_size;
    // A file exactly at MaxSize passes; one byte over fails.
    if (FSize > MaxSize)
        return FailTooLarge();
    return true;
}

bool TBoundedFile::Read(qint64 Count, QByteArray& Data)
{
    if (FHandle < 0)
        return false;
    // One byte past the limit is enough to tell that the file grew too large.
    qint64 Left = std::min(Count, FMaxSize + 1 - FDone);
    // Reserves what the file should still hold plus one byte, not all of Count: with limit 100, 90
    // done, size 95 and Count 65536, Left is 11 and the reservation 6.
    Data.reserve(Data.size() + qsizetype(std::min(Left, std::max<qint64>(FSize - FDone, 0) + 1)));
    while (Left > 0) {
        const qsizetype Old = Data.size();
        // At most 64 KiB per system call; the array grows by the piece, then shrinks to what
        // arrived.
        const qsizetype Piece = qsizetype(std::min<qint64>(Left, 64 * 1024));
        Data.resize(Old + Piece);
        ssize_t N;
        do
            N = ::read(FHandle, Data.data() + Old, size_t(Piece));
        while (N < 0 && errno == EINTR);
        if (N < 0) {
            const int Error = errno;
            // Only the unfilled piece is removed; bytes from earlier pieces of this call stay in
            // Data.
            Data.resize(Old);
            return Fail(Unreadable, qt_error_string(Error));
        }
        Data.resize(Old + N);
        // Zero bytes means end of file, and Read still returns true.
        if (N == 0)
            break;
        FDone += N;
        Left -= N;
    }
    if (FDone > FMaxSize) {
        // Only the bytes past the limit are cut: with limit 100 and 101 done, one byte goes and
        // Data keeps the rest.
        Data.chop(qsizetype(std::min<qint64>(FDone - FMaxSize, Data.size())));
        return FailTooLarge();
    }
    return true;
}

#else

// Elsewhere the same checks are made by name before the file is opened.
bool TBoundedFile::Open(const QString& FileName, qint64 MaxSize)
{
    // No descriptor is held here, so nothing is closed; the name is stored only once every check
    // passes.
    FFailure = NoFailure;
    FError.clear();
    FMaxSize = MaxSize;
    FDone = 0;
    const QFileInfo Info(FileName);
    if (!Info.exists())
        return Fail(Missing, QStringLiteral("No such file or directory"));
    if (Info.isDir())
        return Fail(Folder, QStringLiteral("it is a folder"));
    if (!Info.isFile())
        return Fail(NotRegular, QStringLiteral("it is not a regular file"));
    FSize = Info.size();
    if (FSize > MaxSize)
        return FailTooLarge();
    FFileName = FileName;
    return true;
}

bool TBoundedFile::Read(qint64 Count, QByteArray& Data)
{
    QFile F(FFileName);
    // Each call opens the file anew and seeks past the bytes already read.
    if (!F.open(QIODevice::ReadOnly) || !F.seek(FDone))
        return Fail(Unreadable, F.errorString());
    // As on Unix, one byte past the limit is asked for to tell that the file grew.
    const QByteArray More = F.read(std::min(Count, FMaxSize + 1 - FDone));
    if (F.error() != QFileDevice::NoError)
        return Fail(Unreadable, F.errorString());
    FDone += More.size();
    Data += More;
    if (FDone > FMaxSize)
        return FailTooLarge();
    return true;
}

#endif

bool NameExists(const QString& FileName)
{
#ifdef Q_OS_UNIX
    struct stat Entry;
    // lstat does not follow a symbolic link, so a link pointing nowhere counts; any error other
    // than ENOENT, such as a denied search permission, counts as existing too.
    return ::lstat(QFile::encodeName(FileName).constData(), &Entry) == 0 || errno != ENOENT;
#else
    const QFileInfo Info(FileName);
    // exists() follows links, so isSymLink catches a link whose target is gone.
    return Info.exists() || Info.isSymLink();
#endif
}

QStringList NamesInOtherCase(const QString& FileName)
{
    const QFileInfo Info(FileName);
    const QString Name = Info.fileName();
    QStringList Found;
    // A path ending in a separator has no file name and yields an empty list.
    if (Name.isEmpty())
        return Found;
    // Hidden and system entries are listed too, so a clash with them is found.
    const QStringList Entries =
        QDir(Info.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& Entry : Entries) {
        // The exact name is excluded: for dir/Report.txt, entries dir/report.txt and
        // dir/REPORT.TXT are returned, sorted.
        if (Entry != Name && Entry.compare(Name, Qt::CaseInsensitive) == 0)
            Found << Info.dir().filePath(Entry);
    }
    Found.sort();
    return Found;
}
