/*
 * Support for tests that run the form in the same process: a dialog service answering from a
 * queue, a temporary folder the application takes for its own, small file and process helpers,
 * seeds and counts from the environment, and a fork that drops root or gains namespace powers.
 * TProgramFolder swaps the application's executable path for the object's lifetime and restores
 * it, and gives back owner permissions on destruction so its QTemporaryDir can remove the folder.
 * RunUnprivileged returns -1 in the process that should go on to run the tests; any other value is
 * the child's status or a failure to set up.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

bool TFakeDialogs::InputQuery(const QString& ACaption, const QString& APrompt, QString& Value)
{
    // Every call is recorded first, the unexpected ones too, along with the default the program
    // offered.
    Asked.append({ACaption, APrompt, Value});
    if (Answers.empty())
        return false;  // an unexpected dialog is cancelled; tests check Asked
    const std::optional<QString> Answer = Answers.front();
    Answers.pop_front();
    // A std::nullopt answer cancels and leaves Value as the program set it.
    if (!Answer)
        return false;
    Value = *Answer;
    return true;
}

TProgramFolder::TProgramFolder(const QString& ExeName, bool WithBitmap, const QString& Base)
    : FDir((Base.isEmpty() ? QDir::tempPath() : Base) + QStringLiteral("/labmap-XXXXXX"))
    , FExeName(ExeName)
{
    // A failed copy is not reported here; the test sees no bitmap.
    if (WithBitmap)
        QFile::copy(QStringLiteral(LABMAP_SOURCE_DIR "/resources/AddPc.bmp"), Path(QStringLiteral("AddPc.bmp")));
    // The previous name is restored by the destructor, so folders nested in scope restore in
    // reverse order.
    FOldExeName = Application->ExeName();
    Application->SetExeName(ExePath());
}

TProgramFolder::~TProgramFolder()
{
    Application->SetExeName(FOldExeName);
    const QFileDevice::Permissions Owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The folder's own permissions come back first so its entries can be listed and changed.
    QFile::setPermissions(FDir.path(), Owner);
    for (const QFileInfo& Entry :
         QDir(FDir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Links are skipped, since changing a link's permissions changes its target, which may lie
        // outside the folder.
        if (!Entry.isSymLink())
            QFile::setPermissions(Entry.filePath(), Owner);
    }
}

QString TProgramFolder::IniPath() const
{
    // completeBaseName drops only the last suffix: "labmap" gives labmap.ini, "lab.map.exe" gives
    // lab.map.ini.
    return Path(QFileInfo(FExeName).completeBaseName() + QStringLiteral(".ini"));
}

void TProgramFolder::WriteIni(const QByteArray& Text) const
{
    QVERIFY(WriteBytes(IniPath(), Text));
}

QByteArray TProgramFolder::ReadIni() const
{
    QFile F(IniPath());
    // A missing file reads as empty, the same as an empty file.
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

QStringList TProgramFolder::Entries() const
{
    return FolderEntries(FDir.path());
}

QStringList FolderEntries(const QString& Dir)
{
    return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool WriteBytes(const QString& Path, const QByteArray& Bytes)
{
    QFile F(Path);
    // Truncates first; the write must take every byte and the flush must succeed.
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size() && F.flush();
}

QByteArray ReadBytes(const QString& Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

bool HasHiddenCharacters(const QString& Text)
{
    // toUcs4 so a surrogate pair is classified as one code point; a tab (control) or U+200B
    // (format) makes this true.
    for (const uint Code : Text.toUcs4()) {
        const QChar::Category Kind = QChar::category(char32_t(Code));
        if (Kind == QChar::Other_Control || Kind == QChar::Other_Format || Kind == QChar::Separator_Line
            || Kind == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

QByteArray ReadToEnd(int Fd)
{
    QByteArray Out;
    char Buffer[4096];
    // Stops at end of file; EINTR retries, any other error ends the read with what came so far.
    for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) != 0;) {
        if (N > 0)
            Out.append(Buffer, qsizetype(N));
        else if (errno != EINTR)
            break;
    }
    ::close(Fd);
    return Out;
}

int WaitForChild(int Pid)
{
    int Status = 0;
    // Retries only on EINTR; any other error returns a Status of 0.
    while (::waitpid(pid_t(Pid), &Status, 0) < 0 && errno == EINTR) {
    }
    return Status;
}

int EnvironmentInt(const char* Name, int Default)
{
    bool Ok = false;
    const int V = qEnvironmentVariableIntValue(Name, &Ok);
    return Ok ? V : Default;
}

quint32 TestSeed(const char* Name, quint32 Default)
{
    bool Ok = false;
    // An unset variable also fails toUInt and falls through to the random or fixed seed.
    quint32 Seed = qEnvironmentVariable(Name).toUInt(&Ok);
    const char* Origin = "set";
    if (!Ok) {
        const bool Random = qEnvironmentVariable("LABMAP_RANDOM_SEED") == QLatin1String("1");
        // Masked to 31 bits, so a random seed also fits in a non-negative int.
        Seed = Random ? QRandomGenerator::system()->generate() & 0x7fffffff : Default;
        Origin = Random ? "random (LABMAP_RANDOM_SEED=1)" : "fixed";
    }
    // Printed whether set, random or fixed, so a failing run can be repeated with the variable it
    // names.
    qInfo("seed %u, %s; repeat with %s=%u", Seed, Origin, Name, Seed);
    return Seed;
}

namespace {

bool WriteProcFile(const char* Path, const QByteArray& Text)
{
    QFile F(QString::fromLatin1(Path));
    return F.open(QIODevice::WriteOnly) && F.write(Text) == Text.size();
}

// In a user namespace of its own, mapped to the same user, with a mount
// namespace of its own; AsRoot runs with the powers that come with them
// (enough to mount a tmpfs), and every capability is given up after it.
void IsolateAsUser(const std::function<void()>& AsRoot)
{
    const uid_t Uid = geteuid();
    const gid_t Gid = getegid();
    // setgroups must be denied before an unprivileged process may write gid_map; each map sends
    // the same id to itself, and making "/" private keeps mounts made by AsRoot out of other
    // namespaces.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteProcFile("/proc/self/setgroups", "deny")
        || !WriteProcFile("/proc/self/uid_map", QByteArray::number(Uid) + ' ' + QByteArray::number(Uid) + " 1")
        || !WriteProcFile("/proc/self/gid_map", QByteArray::number(Gid) + ' ' + QByteArray::number(Gid) + " 1")
        || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // AsRoot is skipped and the caller runs the tests as the same user.
        perror("labmap: no user and mount namespace of its own");
        return;
    }
    AsRoot();
    // capset with zeroed data empties the effective, permitted and inheritable sets of the calling
    // thread; version 3 takes two data structs.
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[2] = {};
    if (syscall(SYS_capset, &Header, Data) != 0) {
        perror("labmap: cannot give up capabilities");
        // _exit runs no exit handlers or static destructors of state the child shares with the
        // parent.
        _exit(1);
    }
}

}  // namespace

int RunUnprivileged(const std::function<void()>& AsRoot)
{
    constexpr uid_t Nobody = 65534;
    const bool Root = geteuid() == 0;
    // Neither root nor anything to run in namespaces: no fork at all.
    if (!Root && !AsRoot)
        return -1;
    // mkdtemp fills in XXXXXX in place, so Home holds the real path in both processes after the
    // fork.
    char Home[] = "/tmp/labmap-nobody-XXXXXX";
    if (Root && (!mkdtemp(Home) || chown(Home, Nobody, Nobody) != 0)) {
        perror("labmap: cannot prepare a home folder for nobody");
        return 1;
    }
    // Flushed so output buffered before the fork is not written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t Parent = getpid();
    const pid_t Child = fork();
    if (Child < 0) {
        perror("labmap: fork");
        return 1;
    }
    if (Child > 0) {
        const int Status = WaitForChild(Child);
        if (Root)
            QDir(QString::fromLocal8Bit(Home)).removeRecursively();
        // Exit code, or 128 plus the signal as shells report it: SIGKILL gives 137.
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }

    // If the parent died before this prctl, the child now has another parent and quits.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Parent)
        _exit(1);
    if (!Root) {
        IsolateAsUser(AsRoot);
        return -1;
    }
    if (AsRoot) {
        // AsRoot's mounts are made in a mount namespace of this child only.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            perror("labmap: no mount namespace of its own");
        else
            AsRoot();
    }
    // Groups and group id change first, because once the user id is nobody, neither may be
    // changed.
    if (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 || setresuid(Nobody, Nobody, Nobody) != 0) {
        perror("labmap: cannot become nobody");
        _exit(1);
    }
    // A change of user clears both: LeakSanitizer needs the first, and the
    // second keeps the child from outliving a parent killed on timeout.
    prctl(PR_SET_DUMPABLE, 1);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Parent)
        _exit(1);
    // Both point at the folder made for nobody.
    setenv("HOME", Home, 1);
    setenv("XDG_RUNTIME_DIR", Home, 1);
    return -1;
}
