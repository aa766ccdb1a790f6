// The Debian package CPack makes from this build, against the distribution's
// own checks: lintian on the .deb, AppStream and desktop-entry validation on
// the unpacked tree, and a manual page that man renders without a warning.

#include "XSession.h"

#include <QRegularExpression>

using namespace XTest;

namespace {

QProcessEnvironment ToolEnvironment()
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    Env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    return Env;
}

}  // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void lintianFindsNothingToFix();
    void treeValidates_data();
    void treeValidates();
    void manualPageRenders();
    void recommendsWhatNativeWaylandNeeds();
    void changelogNamesThisVersion();

private:
    QString Root(const QString& Path = QString()) const { return FWork.filePath(QStringLiteral("root/") + Path); }

    QTemporaryDir FWork;
    QString FDeb;
};

void TestPackage::initTestCase()
{
    for (const char* Tool : {"dpkg-deb", "lintian", "appstreamcli", "desktop-file-validate", "man"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(Tool))));
    QVERIFY(FWork.isValid());

    const TPacked Packed = PackDeb(QStringLiteral(LABMAP_CPACK), QStringLiteral(LABMAP_BINARY_DIR), FWork.filePath(QStringLiteral("pkg")));
    QVERIFY2(Packed.Run.Ok(), qPrintable(Packed.Run.Out + Packed.Run.Err));
    const QStringList& Debs = Packed.Debs;
    QCOMPARE(Debs.size(), 1);
    FDeb = FWork.filePath(QStringLiteral("pkg/") + Debs.first());

    const TToolResult Unpacked = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), FDeb, Root()});
    QVERIFY2(Unpacked.Ok(), qPrintable(Unpacked.Err));
}

void TestPackage::cleanup()
{
    if (QTest::currentTestFailed()) {
        FWork.setAutoRemove(false);
        qWarning("%s", qPrintable(QStringLiteral("the package and its unpacked tree are kept in %1").arg(FWork.path())));
    }
}

// Errors make a package unfit for the archive; warnings point at real
// faults too (a missing manual page, an unstripped binary), so neither may
// appear. Informational tags are left to the maintainer.
void TestPackage::lintianFindsNothingToFix()
{
    const TToolResult Lint = RunTool(QStringLiteral("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), FDeb},
                                     ToolEnvironment(), 240000);
    QVERIFY2(Lint.Finished, "lintian did not finish");
    QStringList Faults;
    for (const QString& Line : Lint.Out.split(QLatin1Char('\n'))) {
        if (Line.startsWith(QLatin1String("E: ")) || Line.startsWith(QLatin1String("W: ")))
            Faults << Line;
    }
    QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(QLatin1Char('\n'))));
    QVERIFY2(Lint.Ok(), qPrintable(Lint.Out + Lint.Err));
}

void TestPackage::treeValidates_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");  // a leading "/" is a path in the unpacked tree
    QTest::addColumn<QString>("checked");   // the file the check is about

    // validate-tree also checks that the launcher the metadata names is in
    // the package.
    QTest::newRow("AppStream metadata") << "appstreamcli" << QStringList{"validate-tree", "--no-net", "--pedantic", "/"}
                                        << "usr/share/metainfo/io.github.labmap.metainfo.xml";
    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{"/usr/share/applications/labmap.desktop"}
                                   << "usr/share/applications/labmap.desktop";
}

// Every validator passes and has nothing to say, not even a hint.
void TestPackage::treeValidates()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(QString, checked);

    QVERIFY2(QFileInfo(Root(checked)).isFile(), qPrintable(checked));
    for (QString& Arg : args) {
        if (Arg.startsWith(QLatin1Char('/')))
            Arg = Root(Arg.mid(1));
    }
    const TToolResult Valid = RunTool(tool, args, ToolEnvironment());
    QVERIFY2(Valid.Ok(), qPrintable(Valid.Out + Valid.Err));
    static const QRegularExpression Remark(QStringLiteral("(^|\\s)[EWIP]: |error:|warning:|hint:"));
    QVERIFY2(!Valid.Out.contains(Remark) && !Valid.Err.contains(Remark), qPrintable(Valid.Out + Valid.Err));
}

void TestPackage::manualPageRenders()
{
    const QString Page = Root(QStringLiteral("usr/share/man/man1/labmap.1.gz"));
    QVERIFY2(QFileInfo(Page).isFile(), qPrintable(Page));
    const TToolResult Shown = RunTool(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), QStringLiteral("-P"),
                                                               QStringLiteral("cat"), Page},
                                      ToolEnvironment());
    QVERIFY2(Shown.Ok(), qPrintable(Shown.Err));
    QVERIFY2(Shown.Err.isEmpty(), qPrintable(Shown.Err));  // groff's warnings
    // The NAME line is what whatis and apropos index.
    QVERIFY2(Shown.Out.contains(QLatin1String("labmap - place the computers of a classroom on its map")), qPrintable(Shown.Out));
}

// Qt finds its Wayland plugin at run time, so no tool adds it; without it the
// program runs through XWayland on a Wayland desktop.
void TestPackage::recommendsWhatNativeWaylandNeeds()
{
    const QStringList Recommends = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), FDeb, QStringLiteral("Recommends")})
                                       .Out.split(QLatin1Char(','));
    QStringList Names;
    for (const QString& R : Recommends)
        Names << R.trimmed().section(QLatin1Char(' '), 0, 0);
    QVERIFY2(Names.contains(QLatin1String("qt6-wayland")), qPrintable(Names.join(QLatin1Char(','))));
}

// A new version without its changelog entry would ship last version's notes.
void TestPackage::changelogNamesThisVersion()
{
    const TToolResult Log = RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), Root(QStringLiteral("usr/share/doc/labmap/changelog.gz"))});
    QVERIFY2(Log.Ok(), qPrintable(Log.Err));
    const QString Version = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), FDeb, QStringLiteral("Version")}).Out;
    QVERIFY(!Version.isEmpty());
    QCOMPARE(Log.Out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 0, 1),
             QStringLiteral("labmap (%1)").arg(Version));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
