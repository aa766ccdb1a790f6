// A Save replaces the settings file with a new one; the file must stay its
// owner's, with its group and mode, whoever saves. Needs root to give files
// to other users; the unprivileged saver is a forked child run as nobody.

#include "TestSupport.h"
#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"

#include <QtTest>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

bool Put(const QString& Path, const QByteArray& Bytes)
{
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size();
}

QByteArray Get(const QString& Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

bool Own(const QString& Path, uid_t Uid, gid_t Gid, mode_t Mode)
{
    const QByteArray P = QFile::encodeName(Path);
    return ::lchown(P.constData(), Uid, Gid) == 0 && (Mode == 0 || ::chmod(P.constData(), Mode) == 0);
}

struct TOwner
{
    uid_t Uid = 0;
    gid_t Gid = 0;
    mode_t Mode = 0;
    bool operator==(const TOwner& O) const { return Uid == O.Uid && Gid == O.Gid && Mode == O.Mode; }
};

TOwner OwnerOf(const QString& Path)
{
    struct stat St {};
    if (::stat(QFile::encodeName(Path).constData(), &St) != 0)
        return {uid_t(-1), gid_t(-1), 0};
    return {St.st_uid, St.st_gid, mode_t(St.st_mode & 07777)};
}

char* toString(const TOwner& O)
{
    return qstrdup(qPrintable(QStringLiteral("%1:%2 %3").arg(O.Uid).arg(O.Gid).arg(O.Mode, 4, 8, QLatin1Char('0'))));
}

// Writes one key and saves, as root or in a child run as nobody; the save's
// error message, empty when it worked.
QString Save(const QString& Path, bool AsNobody)
{
    const auto SaveHere = [&]() -> QString {
        try {
            TIniFile Ini(Path);
            Ini.WriteInteger(QStringLiteral("PC"), QStringLiteral("Left"), 7);
            Ini.UpdateFile();
            return QString();
        } catch (const Exception& E) {
            return E.Message;
        }
    };
    if (!AsNobody)
        return SaveHere();

    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NoGroup, NoGroup, NoGroup) != 0
            || ::setresuid(Nobody, Nobody, Nobody) != 0)
            ::_exit(2);
        const QByteArray Message = SaveHere().toUtf8();
        const bool Written = ::write(Pipe[1], Message.constData(), size_t(Message.size())) == Message.size();
        ::_exit(Written ? 0 : 3);
    }
    ::close(Pipe[1]);
    const QByteArray Message = ReadToEnd(Pipe[0]);
    const int Status = WaitForChild(Child);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return QStringLiteral("<the child as nobody failed: %1>").arg(Status);
    return QString::fromUtf8(Message);
}

}  // namespace

class TestSettingsOwner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsOwner_data();
    void keepsOwner();
};

void TestSettingsOwner::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
}

void TestSettingsOwner::keepsOwner_data()
{
    QTest::addColumn<bool>("asNobody");  // who saves: root or nobody
    QTest::addColumn<bool>("link");      // the settings path is a link to the file
    QTest::addColumn<uint>("uid");       // the file's owner, group and mode before
    QTest::addColumn<uint>("gid");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("afterGid");  // its group after the save
    QTest::addColumn<QString>("error");  // empty: the save works

    QTest::newRow("root saves nobody's file") << false << false << uint(Nobody) << uint(NoGroup) << 0640u << uint(NoGroup) << "";
    QTest::newRow("root saves nobody's file through a link") << false << true << uint(Nobody) << uint(NoGroup) << 0600u << uint(NoGroup) << "";
    QTest::newRow("root saves a file of root's and nogroup's") << false << false << 0u << uint(NoGroup) << 0664u << uint(NoGroup) << "";
    // An owner outside a file's group cannot give it that group again: the
    // file stays theirs, with their own group.
    QTest::newRow("nobody saves their file of root's group") << true << false << uint(Nobody) << 0u << 0664u << uint(NoGroup) << "";
    // Nobody may write root's file but cannot make the new one root's.
    QTest::newRow("nobody saves root's writable file") << true << false << 0u << 0u << 0666u << 0u
                                                       << "the file belongs to another user";
}

void TestSettingsOwner::keepsOwner()
{
    QFETCH(bool, asNobody);
    QFETCH(bool, link);
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(uint, mode);
    QFETCH(uint, afterGid);
    QFETCH(QString, error);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    // Everyone may reach and write the folder: only the file's owner counts.
    QVERIFY(Own(Dir.path(), 0, 0, 0777));
    const QString Path = Dir.filePath(QStringLiteral("labmap.ini"));
    QString Real = Path;
    if (link) {
        QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("real")));
        QVERIFY(Own(Dir.filePath(QStringLiteral("real")), 0, 0, 0777));
        Real = Dir.filePath(QStringLiteral("real/labmap.ini"));
        QVERIFY(QFile::link(QStringLiteral("real/labmap.ini"), Path));
    }
    const QByteArray Old = "; theirs\n[PC]\nLeft=1\n";
    QVERIFY(Put(Real, Old));
    QVERIFY(Own(Real, uid, gid, mode));
    const TOwner Before = OwnerOf(Real);

    const QString Message = Save(Path, asNobody);

    if (error.isEmpty()) {
        QCOMPARE(Message, QString());
        QCOMPARE(Get(Real), QByteArray("; theirs\n[PC]\nLeft=7\n"));
        QCOMPARE(OwnerOf(Real), (TOwner{uid_t(uid), gid_t(afterGid), mode_t(mode)}));
    } else {
        QVERIFY2(Message.contains(error), qPrintable(Message));
        QCOMPARE(Get(Real), Old);
        QCOMPARE(OwnerOf(Real), Before);
    }
    if (link)
        QVERIFY(QFileInfo(Path).isSymLink());
    // Nothing is left behind.
    QCOMPARE(QDir(QFileInfo(Real).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"labmap.ini"});
}

QTEST_GUILESS_MAIN(TestSettingsOwner)
#include "tst_settings_owner.moc"
