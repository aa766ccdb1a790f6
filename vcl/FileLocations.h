#pragma once

#include <QString>

// Where the program's files are, as the system sees them.

// The executable's path from the system's own record of it (/proc/self/exe).
// A folder that a QString cannot name (bytes that are not UTF-8) comes back
// as "/proc/self/fd/N/<name>", N a descriptor of the folder held for the life
// of the process, so that every file beside the program still opens by name.
// Throws Exception, with a message for the user, where the path cannot be
// found or held: nothing is then looked up relative to the working folder.
QString LocateExeName();

// The path for messages: a held folder descriptor becomes the real folder's
// path again; bytes that are not UTF-8 show as U+FFFD.
QString ReadableFileName(const QString& FileName);

// This user's copy of a settings file that lives where this user may not
// write: the file's full real path below the user's configuration folder,
// $XDG_CONFIG_HOME/<application name>/<full path>, so that two installations
// or a renamed program never share one. In the path, '%' and every byte that
// is not UTF-8 are written as "%XX". Empty where there is no such folder.
QString PerUserFileName(const QString& FileName);

// True where this user may not replace FileName: the file or its folder
// refuses writing (permission, read-only file system). A folder that cannot
// be searched, a missing folder and other faults answer false: they are
// for the write itself to report.
bool WriteRefused(const QString& FileName);

// True where FileName's folder exists and can be written, or can be made
// below the nearest folder that exists and can be written.
bool MayCreateFile(const QString& FileName);
