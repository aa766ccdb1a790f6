// Kills the real form with SIGKILL at random moments while it saves over and
// over (killsave_child), hundreds of times: afterwards the settings file is
// always the whole old version or the whole new one, and it parses.
//
// LABMAP_KILL_ROUNDS sets the number of rounds. The seed is fixed unless
// LABMAP_KILL_SEED gives one or LABMAP_RANDOM_SEED=1 asks for a random one;
// it is printed either way.

#include "KillSave.h"
#include "MapDriver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

namespace {

// N of every "saved N" line the child wrote, in order.
QList<qint64> SavesReported(const QByteArray& Out)
{
    QList<qint64> Saves;
    for (const QByteArray& Line : Out.split('\n')) {
        if (Line.startsWith("saved "))
            Saves << Line.mid(6).toLongLong();
    }
    return Saves;
}

}  // namespace

class TestKillSave : public QObject
{
    Q_OBJECT

private slots:
    void killDuringSave();
};

void TestKillSave::killDuringSave()
{
    const int Rounds = EnvironmentInt("LABMAP_KILL_ROUNDS", 300);
    const quint32 Seed = TestSeed("LABMAP_KILL_SEED", 20261212);
    QRandomGenerator Random(Seed);
    qInfo("%d rounds (LABMAP_KILL_ROUNDS)", Rounds);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Exe = Dir.filePath(QStringLiteral("labmap"));
    const QString Ini = Dir.filePath(QStringLiteral("labmap.ini"));
    qint64 Current = 0;  // the version the file holds
    QVERIFY(WriteBytes(Ini, KillSaveFile(Current)));

    int KeptOld = 0, GotNew = 0, BeforeReady = 0;
    qint64 SaveMicros = 2000;  // a running average
    QStringList Leftovers;
    qint64 SavesCompleted = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        const QString Where = QStringLiteral("seed %1, round %2: ").arg(Seed).arg(Round);
        const qint64 First = qint64(Round + 1) * 1000000;
        QProcess Child;
        Child.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Child.setProcessEnvironment(Env);
        Child.start(QStringLiteral(LABMAP_KILLSAVE_CHILD), {Exe, QString::number(First)});
        QVERIFY2(Child.waitForStarted(30000), qPrintable(Where + Child.errorString()));

        // Most kills land among the saves, at a random point of a random
        // one of the first few (the time a Save takes is learnt as the
        // rounds go, so the sanitizer build is hit as evenly); some during
        // start-up, when the file is only read.
        QByteArray Out;
        const bool EarlyKill = Random.bounded(8) == 0;
        if (EarlyKill) {
            ++BeforeReady;
            std::this_thread::sleep_for(std::chrono::microseconds(Random.bounded(100000)));
        } else {
            const int WaitFor = int(Random.bounded(3));  // saves let through first
            QElapsedTimer Clock;
            qint64 LastAt = 0;
            bool Ready = false;
            int Saved = 0;
            while (!Ready || Saved < WaitFor) {
                if (!Child.canReadLine() && !Child.waitForReadyRead(30000))
                    QFAIL(qPrintable(Where + "the child stopped: " + Out + Child.readAllStandardError()));
                while (Child.canReadLine()) {
                    const QByteArray Line = Child.readLine();
                    Out += Line;
                    if (Line == "ready\n") {
                        Ready = true;
                        Clock.start();
                    } else if (Line.startsWith("saved ")) {
                        // The first Save also pays for what is set up once.
                        const qint64 Now = Clock.nsecsElapsed() / 1000;
                        if (Saved > 0)
                            SaveMicros = (SaveMicros * 7 + (Now - LastAt)) / 8;
                        LastAt = Now;
                        ++Saved;
                    } else {
                        QFAIL(qPrintable(Where + "the child said: " + Line));
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(Random.bounded(quint32(SaveMicros * 3 / 2 + 1))));
        }
        Child.kill();
        QVERIFY2(Child.waitForFinished(30000), qPrintable(Where + "the child did not end"));
        Out += Child.readAllStandardOutput();
        QVERIFY2(Child.exitStatus() == QProcess::CrashExit,
                 qPrintable(Where + "the child ended on its own: " + Out + Child.readAllStandardError()));

        const QList<qint64> Saves = SavesReported(Out);
        SavesCompleted += Saves.size();
        // A Save that returned is on disk; the one in progress may or may
        // not have replaced the file.
        const qint64 Done = Saves.isEmpty() ? Current : Saves.last();
        const qint64 InProgress = Saves.isEmpty() ? First : Saves.last() + 1;
        const QByteArray Now = ReadBytes(Ini);
        if (Now == KillSaveFile(Done)) {
            ++(Done == Current ? KeptOld : GotNew);
            Current = Done;
        } else if (Now == KillSaveFile(InProgress)) {
            ++GotNew;
            Current = InProgress;
        } else {
            QFAIL(qPrintable(Where + QStringLiteral("the file is neither version %1 nor %2 (%3 bytes)")
                                         .arg(Done).arg(InProgress).arg(Now.size())));
        }
        const QRect R = KillSaveBounds(Current);
        QVERIFY2(SavedValues(Ini) == ExpectedSave(R), qPrintable(Where + "the file does not parse"));

        // A temporary file the kill left behind must not pile up, but is
        // no loss of data either: counted and removed.
        for (const QString& Name : QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (Name != QLatin1String("labmap.ini")) {
                Leftovers << Name;
                QFile::remove(Dir.filePath(Name));
            }
        }
    }
    qInfo("%d rounds killed (%d during start-up), %lld saves completed; file kept whole: old version %d times, "
          "new version %d times, lost 0 times; a Save took %lld us; temporary files left by a kill: %d %s",
          Rounds, BeforeReady, SavesCompleted, KeptOld, GotNew, SaveMicros, int(Leftovers.size()),
          qPrintable(Leftovers.mid(0, 3).join(u' ')));
}

QTEST_GUILESS_MAIN(TestKillSave)
#include "tst_killsave.moc"
