#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

// The error family of the component layer. Every failure the program can
// report to a user is one of these, carrying a message meant for that user.
class Exception : public std::exception
{
public:
    explicit Exception(const QString& Msg);
    ~Exception() override;

    QString Message;

    const char* what() const noexcept override;

private:
    mutable QByteArray FWhat;
};

// A text that does not convert to the requested type.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A file that cannot be opened, read or written.
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// A file that cannot be written completely (disk full, no permission...).
class EFCreateError : public Exception
{
public:
    using Exception::Exception;
};

// A component operation that is refused (bad or duplicate name...).
class EComponentError : public Exception
{
public:
    using Exception::Exception;
};

// A form definition that cannot be read.
class EReadError : public Exception
{
public:
    using Exception::Exception;
};

// A picture that cannot be loaded or whose kind is unknown.
class EInvalidGraphic : public Exception
{
public:
    using Exception::Exception;
};

// Converts text to a signed 32-bit integer: optional leading spaces, optional
// sign, then decimal digits or hexadecimal after "$" or "0x"/"0X". Only ASCII
// digits count. Anything else, or a value outside the 32-bit range, raises
// EConvertError "'text' is not a valid integer value".
int StrToInt(const QString& S);
bool TryStrToInt(const QString& S, int& Value);

// "dir/name.ext" -> "dir/name" + Extension; a dot in a folder name is not an
// extension, and a name without one simply gets Extension appended.
QString ChangeFileExt(const QString& FileName, const QString& Extension);

// Everything up to and including the last '/' (and '\\' or ':' on Windows),
// so a file name can be appended directly; "" when there is none.
QString ExtractFilePath(const QString& FileName);

// A user-supplied text quoted for a message, cut short if it is very long so
// that an error box stays readable; control and invisible format characters
// (line breaks, escapes, direction overrides) show as '?'.
QString QuotedForMessage(const QString& S);

// A file path for a message: shown whole as long as it stays readable (a
// very long one keeps its start and its end, the file's name), with the
// same '?' for control and format characters, since a folder name is as
// much user text as anything typed. A folder held by descriptor shows as
// its real path.
QString PathForMessage(const QString& Path);
