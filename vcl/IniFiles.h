#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An INI file read and updated the way settings files have long been, over a
// private copy of the file's bytes:
//  - section and key names compare case-insensitively; names and values are
//    trimmed of spaces and tabs; one pair of matching quotes ('…' or "…")
//    around a value is removed;
//  - lines whose first non-blank character is ';' are comments;
//  - the first matching section and the first matching key in it win;
//  - CRLF, LF and lone CR line ends are all accepted; a UTF-8 BOM is skipped;
//    a UTF-16 file (with its BOM) is read, but never written into.
// Writes are collected in memory and reach the disk only in UpdateFile(), as
// one atomic replacement that keeps every other byte of the file (sections,
// keys, comments, order, line ends). A failed UpdateFile() raises
// EFCreateError naming the path and the reason and leaves the file as it was.
// The replacement keeps the file's owner, group and mode.
// Where this user may not write the file or its folder, UpdateFile() writes
// this user's copy instead (PerUserFileName), which starts as the file's
// content; once that copy exists, it is what is read and written.
// FileName() stays the path given.
// The destructor writes nothing: unsaved changes are dropped.
class TIniFile
{
public:
    // Largest settings file read or rewritten; a larger one reads as empty and
    // is never overwritten, and an update that would outgrow it is refused.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    explicit TIniFile(const QString& FileName);
    ~TIniFile();

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString FileName() const;

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Integers take an optional sign, decimal or hexadecimal ("$1F", "0x1F"),
    // within the signed 32-bit range; anything else reads as Default.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;

    // A name that could not be read back as itself (empty key, '=' or a line
    // break in a key, ']' in a section...) raises EFCreateError. Line breaks
    // in a value become spaces.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, int Value);

    // Writes the pending changes to disk atomically. Throws EFCreateError.
    void UpdateFile();

private:
    struct TPendingWrite
    {
        QString Section;
        QString Ident;
        QByteArray Value;   // already in the form it takes on disk
    };

    QString FFileName;
    QByteArray FData;     // the file as read, with pending writes applied
    QList<TPendingWrite> FPending;  // replayed over a fresh read in UpdateFile()
};
