#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads a file the user put in place (a picture, a settings file) without
// trusting what is at the path: opening never waits (a named pipe with no
// writer would freeze the window), only a regular file is read (a device
// such as /dev/zero never ends), and a file larger than the caller's limit
// is refused before any of it is read. The checks are made on the opened
// descriptor, so nothing can be swapped in between check and read.
class TBoundedFile
{
public:
    enum TFailure { NoFailure, Missing, Folder, NotRegular, TooLarge, Unreadable };

    TBoundedFile() = default;
    ~TBoundedFile();
    TBoundedFile(const TBoundedFile&) = delete;
    TBoundedFile& operator=(const TBoundedFile&) = delete;

    // False when the file cannot be read within MaxSize bytes; Failure() and
    // ErrorString() then say why.
    bool Open(const QString& FileName, qint64 MaxSize);
    // Appends up to Count more bytes (fewer at the end of the file) to Data.
    // A file that grew past the limit since it was opened fails as TooLarge.
    bool Read(qint64 Count, QByteArray& Data);
    bool ReadAll(QByteArray& Data) { return Read(FMaxSize + 1, Data); }
    void Close();

    qint64 Size() const { return FSize; }  // as found when opened
    TFailure Failure() const { return FFailure; }
    // The reason, for a message: "No such file or directory", "it is a
    // folder", "it is a named pipe, not a regular file", "the file is
    // larger than 64 MiB"...
    QString ErrorString() const { return FError; }

private:
    bool Fail(TFailure Failure, const QString& Error);
    bool FailTooLarge();

    int FHandle = -1;
    QString FFileName;  // where no descriptor is kept
    qint64 FSize = 0;
    qint64 FMaxSize = 0;
    qint64 FDone = 0;
    TFailure FFailure = NoFailure;
    QString FError;
};

// Whether anything, even a dangling link, has this name.
bool NameExists(const QString& FileName);

// The files in FileName's folder whose names equal its name but for case,
// sorted; none when the folder cannot be listed. A file carried over from a
// system that ignores case may differ from the expected name only in case.
QStringList NamesInOtherCase(const QString& FileName);
