// The real labmap binary under its own Xvfb, driven with xdotool's real X
// input and checked on screenshots and on the settings file it writes.

#include <QtTest>

#include <QImage>
#include <QRegion>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/prctl.h>

namespace {

// Generous: the sanitized build under a loaded CI machine is slow to map
// windows and repaint.
constexpr int WaitMs = 10000;

// Renamed on purpose: the settings file and the error box's title must follow
// the executable's name, not a name baked into the program.
const QString ExeName = QStringLiteral("classmap");
const QString IniName = QStringLiteral("classmap.ini");

const QSize ClientSize(625, 463);
// The map: everything above the button row.
const QRect MapArea(0, 0, 625, 420);
const QSize IconSize(32, 32);

QRect ButtonRect(int Index)
{
    return QRect(32 + 96 * Index, 432, 75, 25);
}

bool IsBluish(QRgb P)
{
    return qBlue(P) >= 150 && qBlue(P) - qRed(P) >= 80 && qBlue(P) - qGreen(P) >= 30;
}

// The classroom picture's floor, should it ever be shown.
bool IsGreen(QRgb P)
{
    return qGreen(P) >= 100 && qGreen(P) - qRed(P) >= 40 && qGreen(P) - qBlue(P) >= 40;
}

bool IsDark(QRgb P)
{
    return qGray(P) < 110;
}

int Count(const QImage& Image, const QRect& Area, const std::function<bool(QRgb)>& Pred,
          const QRegion& Except = QRegion())
{
    int N = 0;
    const QRect R = Area & Image.rect();
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
        for (int X = R.left(); X <= R.right(); ++X)
            if (!Except.contains(QPoint(X, Y)) && Pred(Image.pixel(X, Y)))
                ++N;
    return N;
}

// QImage's own == also compares colour spaces, which a screenshot and a
// bitmap never share.
bool SamePixels(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return false;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X)
            if (A.pixel(X, Y) != B.pixel(X, Y))
                return false;
    return true;
}

QRgb Background(const QImage& Client)
{
    return Client.pixel(1, 1);
}

int DifferentFromBackground(const QImage& Client, const QRect& Area, const QRegion& Except = QRegion())
{
    const QRgb Bg = Background(Client);
    return Count(Client, Area, [Bg](QRgb P) { return P != Bg; }, Except);
}

// Drawn unscaled, so the screen holds the picture's exact pixels; its blue
// screen is the only bluish thing on the map.
bool IconAt(const QImage& Client, const QImage& Picture, const QPoint& TopLeft)
{
    const QRect Square(TopLeft, IconSize);
    return SamePixels(Client.copy(Square), Picture) && Count(Client, MapArea, IsBluish, Square) == 0;
}

// Room enough for the name under the icon.
QRect LabelBox(const QPoint& IconTopLeft)
{
    return QRect(IconTopLeft + QPoint(0, IconSize.height()), QSize(40, 16));
}

// The name is written under the icon and nowhere else on the map.
bool LabelUnder(const QImage& Client, const QPoint& IconTopLeft)
{
    const QRect Box = LabelBox(IconTopLeft);
    const QRegion Own = QRegion(Box) + QRegion(QRect(IconTopLeft, IconSize));
    return Count(Client, Box, IsDark) >= 10 && Count(Client, MapArea, IsDark, Own) == 0;
}

// The sunken frame's bevel shows along most of its outline; the name drawn
// inside covers part of the bottom edge.
bool FrameAt(const QImage& Client, const QRect& Frame)
{
    const int Outline = DifferentFromBackground(Client, Frame, Frame.adjusted(1, 1, -1, -1));
    const int Length = 2 * (Frame.width() + Frame.height()) - 4;
    return Outline >= Length * 8 / 10;
}

struct TAnswer
{
    QString Dialog;                // the dialog's title
    std::optional<QString> Text;   // std::nullopt: press Escape
};

using TAnswers = QList<TAnswer>;

// A test killed by ctest's timeout must not leave an X server or the
// program behind.
void DieWithParent(QProcess& P)
{
    P.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The settings file as "[Section]" and "Key=Value" lines, blanks trimmed.
QStringList IniLines(const QString& Path)
{
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable %1>").arg(Path)};
    QStringList Lines;
    for (QString Line : QString::fromUtf8(F.readAll()).split(QLatin1Char('\n'))) {
        Line = Line.trimmed();
        if (Line.isEmpty())
            continue;
        const int Eq = Line.indexOf(QLatin1Char('='));
        if (Eq > 0 && !Line.startsWith(QLatin1Char('[')))
            Line = Line.left(Eq).trimmed() + QLatin1Char('=') + Line.mid(Eq + 1).trimmed();
        Lines << Line;
    }
    return Lines;
}

QStringList ExpectedIni(int Left, int Top, int Width, int Height)
{
    return {QStringLiteral("[PC]"),
            QStringLiteral("Left=%1").arg(Left),
            QStringLiteral("Top=%1").arg(Top),
            QStringLiteral("Width=%1").arg(Width),
            QStringLiteral("Height=%1").arg(Height),
            QStringLiteral("OffsetX=%1").arg(-Left),
            QStringLiteral("OffsetY=%1").arg(-Top),
            QStringLiteral("OldLeft=0"),
            QStringLiteral("OldTop=0")};
}

} // namespace

Q_DECLARE_METATYPE(TAnswers)

class TestE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startsWithoutPictureAndCloses_data();
    void startsWithoutPictureAndCloses();
    void addDragSaveClose();
    void refusedAddLeavesMapAlone_data();
    void refusedAddLeavesMapAlone();

private:
    struct TToolResult
    {
        bool Finished = false;
        int ExitCode = -1;
        QString Out;
        QString Err;
    };

    QProcessEnvironment DisplayEnvironment() const;
    TToolResult Run(const QString& Program, const QStringList& Args) const;
    bool Xdo(const QStringList& Args) const;
    QStringList VisibleWindows() const;
    QString WindowName(const QString& Id) const;
    QString WaitForWindow(const QString& Title) const;
    bool WaitUntilGone(const QString& Id) const;
    bool WaitForFocus(const QString& Id) const;

    void StartProgram();
    void Click(const QPoint& ClientPos);
    void AnswerDialogs(const TAnswers& Answers);
    void PressIn(const QString& Dialog, const QList<QStringList>& Input);
    void ExpectNoDialog();
    QImage Screenshot(const QString& Label);
    QImage WaitForScreen(const QString& Label, const std::function<bool(const QImage&)>& Pred);
    void ExpectCleanExit();
    QString SanitizerReport();

    QImage FIcon;
    QString FXvfbPath;
    QProcess FXvfb;
    QTemporaryDir FLogDir;
    QString FDisplay;

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FProgram;
    QByteArray FProgramErr;
    QString FWindow;
    QPoint FOrigin;
    int FShots = 0;
    QString FLastShot;
};

// ---- the X server ----------------------------------------------------------

void TestE2e::initTestCase()
{
    FXvfbPath = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (FXvfbPath.isEmpty())
        QSKIP("Xvfb is not installed");
    for (const char* Tool : {"xdotool", "import"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(Tool))));
    QVERIFY(FLogDir.isValid());
    const QString Bitmap = QFileInfo(QStringLiteral(LABMAP_EXE)).dir().filePath(QStringLiteral("AddPc.bmp"));
    FIcon = QImage(Bitmap).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(FIcon.size() == IconSize, qPrintable(Bitmap));
    QVERIFY2(Count(FIcon, FIcon.rect(), IsBluish) >= 100, "the computer picture has no blue screen to look for");

    // -displayfd: the server picks a free display itself and names it only
    // once it accepts connections; -noreset keeps it up between programs.
    FXvfb.setProgram(FXvfbPath);
    DieWithParent(FXvfb);
    FXvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
    FXvfb.setStandardErrorFile(FLogDir.filePath(QStringLiteral("xvfb.log")));
    FXvfb.start();
    QVERIFY2(FXvfb.waitForStarted(WaitMs), qPrintable(FXvfb.errorString()));

    QByteArray Out;
    QDeadlineTimer Deadline(WaitMs);
    while (!Out.contains('\n') && FXvfb.state() == QProcess::Running && !Deadline.hasExpired()) {
        FXvfb.waitForReadyRead(100);
        Out += FXvfb.readAllStandardOutput();
    }
    bool Ok = false;
    const int Number = Out.trimmed().toInt(&Ok);
    QVERIFY2(Ok, qPrintable(QStringLiteral("Xvfb named no display; its log is %1")
                                .arg(FLogDir.filePath(QStringLiteral("xvfb.log")))));
    FDisplay = QStringLiteral(":%1").arg(Number);
}

void TestE2e::cleanupTestCase()
{
    if (FXvfb.state() != QProcess::NotRunning) {
        FXvfb.terminate();
        if (!FXvfb.waitForFinished(WaitMs)) {
            FXvfb.kill();
            FXvfb.waitForFinished(WaitMs);
        }
    }
}

// ---- one program per test --------------------------------------------------

void TestE2e::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FShots = 0;
    FLastShot.clear();
    FWindow.clear();
    FProgramErr.clear();
}

void TestE2e::cleanup()
{
    if (QTest::currentTestFailed() && !FDisplay.isEmpty()) {
        Screenshot(QStringLiteral("failure"));
        // The server outlives this test: no button may stay held for the next.
        Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        FDir->setAutoRemove(false);
        qWarning("%s", qPrintable(QStringLiteral("screenshots and the program's folder kept in %1").arg(FDir->path())));
    }
    if (FProgram) {
        if (FProgram->state() != QProcess::NotRunning) {
            FProgram->kill();
            FProgram->waitForFinished(WaitMs);
        }
        FProgramErr += FProgram->readAllStandardError();
        if (QTest::currentTestFailed() && !FProgramErr.isEmpty())
            qWarning("%s", qPrintable(QStringLiteral("the program's stderr:\n%1").arg(QString::fromLocal8Bit(FProgramErr))));
        FProgram.reset();
    }
}

QProcessEnvironment TestE2e::DisplayEnvironment() const
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("DISPLAY"), FDisplay);
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return Env;
}

TestE2e::TToolResult TestE2e::Run(const QString& Program, const QStringList& Args) const
{
    QProcess P;
    P.setProcessEnvironment(DisplayEnvironment());
    P.start(Program, Args);
    TToolResult R;
    R.Finished = P.waitForFinished(WaitMs) && P.exitStatus() == QProcess::NormalExit;
    if (P.state() != QProcess::NotRunning) {
        P.kill();
        P.waitForFinished(WaitMs);
    }
    R.ExitCode = P.exitCode();
    R.Out = QString::fromUtf8(P.readAllStandardOutput()).trimmed();
    R.Err = QString::fromUtf8(P.readAllStandardError()).trimmed();
    return R;
}

bool TestE2e::Xdo(const QStringList& Args) const
{
    const TToolResult R = Run(QStringLiteral("xdotool"), Args);
    if (!R.Finished || R.ExitCode != 0)
        qWarning("%s", qPrintable(QStringLiteral("xdotool %1 failed: %2").arg(Args.join(QLatin1Char(' ')), R.Err)));
    return R.Finished && R.ExitCode == 0;
}

// Only the program's own windows: another client on the server must not
// stand in for a dialog.
QStringList TestE2e::VisibleWindows() const
{
    if (!FProgram || FProgram->state() != QProcess::Running)
        return {};
    const TToolResult R = Run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                               QString::number(FProgram->processId()), QStringLiteral("--name"), QStringLiteral(".*")});
    return R.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TestE2e::WindowName(const QString& Id) const
{
    return Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), Id}).Out;
}

QString TestE2e::WaitForWindow(const QString& Title) const
{
    QString Found;
    (void)QTest::qWaitFor(
        [&] {
            for (const QString& Id : VisibleWindows())
                if (WindowName(Id) == Title) {
                    Found = Id;
                    return true;
                }
            return false;
        },
        WaitMs);
    return Found;
}

bool TestE2e::WaitUntilGone(const QString& Id) const
{
    return QTest::qWaitFor([&] { return !VisibleWindows().contains(Id); }, WaitMs);
}

// Typing before the dialog holds the focus would send the keys elsewhere.
bool TestE2e::WaitForFocus(const QString& Id) const
{
    return QTest::qWaitFor(
        [&] { return Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).Out == Id; }, WaitMs);
}

void TestE2e::StartProgram()
{
    const QFileInfo Built(QStringLiteral(LABMAP_EXE));
    const QString Exe = FDir->filePath(ExeName);
    QVERIFY2(QFile::copy(Built.filePath(), Exe), qPrintable(Built.filePath()));
    QVERIFY(QFile::setPermissions(Exe, QFile::permissions(Built.filePath())));
    QVERIFY(QFile::copy(Built.dir().filePath(QStringLiteral("AddPc.bmp")), FDir->filePath(QStringLiteral("AddPc.bmp"))));

    QDir(FDir->path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(FDir->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(FDir->path()).mkdir(QStringLiteral("elsewhere"));

    QProcessEnvironment Env = DisplayEnvironment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir->filePath(QStringLiteral("runtime")));
    // Kept off the host's session bus. Without any bus address libdbus tries
    // to autolaunch one, and that failed attempt leaks inside libdbus, which
    // LeakSanitizer would blame on the program.
    Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + FDir->filePath(QStringLiteral("runtime/no-bus")));
    FProgram = std::make_unique<QProcess>();
    FProgram->setProcessEnvironment(Env);
    DieWithParent(*FProgram);
    // Started from another folder: the settings file belongs beside the
    // executable, not in the working directory.
    FProgram->setWorkingDirectory(FDir->filePath(QStringLiteral("elsewhere")));
    FProgram->start(Exe, {});
    QVERIFY2(FProgram->waitForStarted(WaitMs), qPrintable(FProgram->errorString()));

    FWindow = WaitForWindow(QStringLiteral("Form1"));
    QVERIFY2(!FWindow.isEmpty(), "no visible window titled Form1");

    const TToolResult Geometry = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), FWindow});
    QVERIFY2(Geometry.Finished && Geometry.ExitCode == 0, qPrintable(Geometry.Err));
    QMap<QString, int> G;
    for (const QString& Line : Geometry.Out.split(QLatin1Char('\n'))) {
        const QStringList KV = Line.split(QLatin1Char('='));
        if (KV.size() == 2)
            G[KV[0]] = KV[1].toInt();
    }
    FOrigin = QPoint(G.value(QStringLiteral("X")), G.value(QStringLiteral("Y")));
    QCOMPARE(QSize(G.value(QStringLiteral("WIDTH")), G.value(QStringLiteral("HEIGHT"))), ClientSize);
    // No window manager on this server, so the designed place is kept as is.
    QCOMPARE(FOrigin, QPoint(192, 107));
}

void TestE2e::Click(const QPoint& ClientPos)
{
    QVERIFY(Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow, QString::number(ClientPos.x()),
                 QString::number(ClientPos.y()), QStringLiteral("click"), QStringLiteral("1")}));
}

void TestE2e::AnswerDialogs(const TAnswers& Answers)
{
    for (const TAnswer& A : Answers) {
        if (A.Text)
            PressIn(A.Dialog, {{QStringLiteral("key"), QStringLiteral("ctrl+a")},
                               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--"), *A.Text},
                               {QStringLiteral("key"), QStringLiteral("Return")}});
        else
            PressIn(A.Dialog, {{QStringLiteral("key"), QStringLiteral("Escape")}});
        if (QTest::currentTestFailed())
            return;
    }
}

void TestE2e::PressIn(const QString& Dialog, const QList<QStringList>& Input)
{
    const QString Id = WaitForWindow(Dialog);
    QVERIFY2(!Id.isEmpty(), qPrintable(QStringLiteral("no dialog titled %1").arg(Dialog)));
    QVERIFY2(WaitForFocus(Id), qPrintable(QStringLiteral("dialog %1 never got the keyboard focus").arg(Dialog)));
    for (const QStringList& Args : Input)
        QVERIFY(Xdo(Args));
    QVERIFY2(WaitUntilGone(Id), qPrintable(QStringLiteral("dialog %1 stayed open").arg(Dialog)));
}

// Watches for a while: a dialog wrongly asked next shows up within it.
void TestE2e::ExpectNoDialog()
{
    QDeadlineTimer Quiet(1500);
    while (!Quiet.hasExpired()) {
        for (const QString& Id : VisibleWindows())
            QVERIFY2(Id == FWindow, qPrintable(QStringLiteral("unexpected window \"%1\"").arg(WindowName(Id))));
        QTest::qWait(100);
    }
}

// The whole screen is kept on disk for diagnosis; the client area is returned.
QImage TestE2e::Screenshot(const QString& Label)
{
    QDir(FDir->path()).mkdir(QStringLiteral("shots"));
    FLastShot = FDir->filePath(QStringLiteral("shots/%1-%2.png").arg(++FShots, 2, 10, QLatin1Char('0')).arg(Label));
    const TToolResult R = Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), FLastShot});
    QImage Screen;
    if (!R.Finished || R.ExitCode != 0 || !Screen.load(FLastShot)) {
        qWarning("%s", qPrintable(QStringLiteral("screenshot %1 failed: %2").arg(FLastShot, R.Err)));
        return {};
    }
    return Screen.copy(QRect(FOrigin, ClientSize)).convertToFormat(QImage::Format_RGB32);
}

// Repaints lag behind input: look again until the screen shows the expected
// state or the wait runs out; the last look is returned either way.
QImage TestE2e::WaitForScreen(const QString& Label, const std::function<bool(const QImage&)>& Pred)
{
    QImage Shot;
    (void)QTest::qWaitFor(
        [&] {
            Shot = Screenshot(Label);
            return !Shot.isNull() && Pred(Shot);
        },
        WaitMs);
    if (Shot.isNull() || !Pred(Shot))
        qWarning("%s", qPrintable(QStringLiteral("screen not as expected: %1").arg(FLastShot)));
    return Shot;
}

QString TestE2e::SanitizerReport()
{
    for (const char* Marker : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"})
        if (FProgramErr.contains(Marker))
            return QString::fromLocal8Bit(FProgramErr);
    return {};
}

void TestE2e::ExpectCleanExit()
{
    QVERIFY2(FProgram->waitForFinished(WaitMs), "the program did not end");
    FProgramErr += FProgram->readAllStandardError();
    const QString Report = SanitizerReport();
    QVERIFY2(Report.isEmpty(), qPrintable(Report));
    QCOMPARE(FProgram->exitStatus(), QProcess::NormalExit);
    QCOMPARE(FProgram->exitCode(), 0);
}

// ---- the tests -------------------------------------------------------------

void TestE2e::startsWithoutPictureAndCloses_data()
{
    QTest::addColumn<QByteArray>("settings");

    QTest::newRow("no settings file") << QByteArray();
    // Bounds that would show the whole picture, were it visible.
    QTest::newRow("settings size the picture") << QByteArray("[PC]\nLeft=0\nTop=0\nWidth=625\nHeight=417\n");
}

void TestE2e::startsWithoutPictureAndCloses()
{
    QFETCH(QByteArray, settings);

    const QString Ini = FDir->filePath(IniName);
    if (!settings.isEmpty()) {
        QFile F(Ini);
        QVERIFY(F.open(QIODevice::WriteOnly));
        QCOMPARE(F.write(settings), settings.size());
    }
    StartProgram();
    if (QTest::currentTestFailed())
        return;

    const auto Shown = [](const QImage& C) {
        for (int I = 0; I < 6; ++I)
            if (DifferentFromBackground(C, ButtonRect(I)) < 100)
                return false;
        return DifferentFromBackground(C, MapArea) == 0;
    };
    const QImage Client = WaitForScreen(QStringLiteral("started"), Shown);
    QVERIFY(!Client.isNull());
    for (int I = 0; I < 6; ++I)
        QVERIFY2(DifferentFromBackground(Client, ButtonRect(I)) >= 100,
                 qPrintable(QStringLiteral("button %1 not drawn").arg(I + 1)));
    QVERIFY2(!IsGreen(Background(Client)), "the background is the classroom's green");
    QVERIFY2(DifferentFromBackground(Client, MapArea) == 0,
             qPrintable(QStringLiteral("the map is not plain background: %1 pixels differ, %2 of them green")
                            .arg(DifferentFromBackground(Client, MapArea))
                            .arg(Count(Client, MapArea, IsGreen))));

    Click(ButtonRect(5).center());
    ExpectCleanExit();
    if (settings.isEmpty()) {
        QVERIFY2(!QFile::exists(Ini), "Close wrote a settings file");
    } else {
        QFile F(Ini);
        QVERIFY(F.open(QIODevice::ReadOnly));
        QCOMPARE(F.readAll(), settings);
    }
}

void TestE2e::addDragSaveClose()
{
    StartProgram();
    if (QTest::currentTestFailed())
        return;

    Click(ButtonRect(0).center());
    AnswerDialogs({{QStringLiteral("新增"), QStringLiteral("PC1")},
                   {QStringLiteral("X"), QStringLiteral("100")},
                   {QStringLiteral("Y"), QStringLiteral("50")}});
    if (QTest::currentTestFailed())
        return;

    QImage C = WaitForScreen(QStringLiteral("added"), [this](const QImage& I) {
        return IconAt(I, FIcon, {100, 50}) && LabelUnder(I, {100, 50});
    });
    QVERIFY2(IconAt(C, FIcon, {100, 50}), "the icon is not at (100, 50), or not only there");
    QVERIFY2(LabelUnder(C, {100, 50}), "the name is not written under the icon, or not only there");
    const QImage Name = C.copy(LabelBox({100, 50}));

    // Pressed 10 right, 5 down inside the icon: the frame appears around it
    // and the icon stays where it was.
    const QRect FrameBefore(98, 48, 36, 47);
    QVERIFY(Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow, QStringLiteral("110"),
                 QStringLiteral("55"), QStringLiteral("mousedown"), QStringLiteral("1")}));
    C = WaitForScreen(QStringLiteral("pressed"), [&](const QImage& I) {
        return FrameAt(I, FrameBefore) && IconAt(I, FIcon, {100, 50});
    });
    const bool Pressed = FrameAt(C, FrameBefore) && IconAt(C, FIcon, {100, 50});

    const QPoint From(110, 55), To(140, 75);
    constexpr int Steps = 6;
    for (int S = 1; S <= Steps; ++S) {
        const QPoint P = From + (To - From) * S / Steps;
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), FWindow, QString::number(P.x()),
             QString::number(P.y())});
        QTest::qWait(30);
    }
    const QRect FrameAfter(128, 68, 36, 47);
    C = WaitForScreen(QStringLiteral("dragged"), [&](const QImage& I) {
        return FrameAt(I, FrameAfter) && IconAt(I, FIcon, {130, 70});
    });
    const bool Dragged = FrameAt(C, FrameAfter) && IconAt(C, FIcon, {130, 70});
    // Released before any verdict, so that a failure leaves no button held.
    QVERIFY(Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QVERIFY2(Pressed, "on the press the frame did not appear at (98, 48) around the unmoved icon");
    QVERIFY2(Dragged, "during the drag the frame and icon are not at (128, 68) and (130, 70)");

    // Dropped where the frame showed it; the frame gone and nothing left behind.
    const QRegion Dropped = QRegion(QRect(130, 70, 32, 32)) + LabelBox({130, 70});
    const auto AtDrop = [&](const QImage& I) {
        return IconAt(I, FIcon, {130, 70}) && SamePixels(I.copy(LabelBox({130, 70})), Name)
               && DifferentFromBackground(I, MapArea, Dropped) == 0;
    };
    C = WaitForScreen(QStringLiteral("dropped"), AtDrop);
    QVERIFY2(IconAt(C, FIcon, {130, 70}), "the dropped icon is not at (130, 70)");
    QVERIFY2(SamePixels(C.copy(LabelBox({130, 70})), Name), "the name is not directly under the dropped icon");
    QVERIFY2(DifferentFromBackground(C, MapArea, Dropped) == 0, "something besides the icon and its name is on the map");

    Click(ButtonRect(3).center());
    const QString Ini = FDir->filePath(IniName);
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(Ini); }, WaitMs), "Save wrote no settings file");
    QCOMPARE(IniLines(Ini), ExpectedIni(128, 68, 36, 47));

    Click(ButtonRect(5).center());
    ExpectCleanExit();
}

void TestE2e::refusedAddLeavesMapAlone_data()
{
    QTest::addColumn<TAnswers>("answers");
    QTest::addColumn<bool>("error");

    QTest::newRow("X not a number")
        << TAnswers{{QStringLiteral("新增"), QStringLiteral("PC2")}, {QStringLiteral("X"), QStringLiteral("abc")}} << true;
    QTest::newRow("name cancelled") << TAnswers{{QStringLiteral("新增"), std::nullopt}} << false;
    QTest::newRow("Y cancelled")
        << TAnswers{{QStringLiteral("新增"), QStringLiteral("PC3")},
                    {QStringLiteral("X"), QStringLiteral("10")},
                    {QStringLiteral("Y"), std::nullopt}}
        << false;
}

void TestE2e::refusedAddLeavesMapAlone()
{
    QFETCH(TAnswers, answers);
    QFETCH(bool, error);

    StartProgram();
    if (QTest::currentTestFailed())
        return;
    const QImage Before = WaitForScreen(QStringLiteral("started"), [](const QImage& I) {
        return DifferentFromBackground(I, MapArea) == 0;
    });
    QVERIFY(!Before.isNull());

    Click(ButtonRect(0).center());
    AnswerDialogs(answers);
    if (QTest::currentTestFailed())
        return;
    if (error) {
        // The error box is titled after the renamed executable.
        PressIn(ExeName, {{QStringLiteral("key"), QStringLiteral("Return")}});
        if (QTest::currentTestFailed())
            return;
    }
    ExpectNoDialog();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(FProgram->state(), QProcess::Running);

    const QImage After = WaitForScreen(QStringLiteral("refused"), [&](const QImage& I) {
        return SamePixels(I.copy(MapArea), Before.copy(MapArea));
    });
    QVERIFY2(SamePixels(After.copy(MapArea), Before.copy(MapArea)), "the map changed");

    // Still a working program: Save writes the untouched frame's geometry.
    Click(ButtonRect(3).center());
    const QString Ini = FDir->filePath(IniName);
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(Ini); }, WaitMs), "Save wrote no settings file");
    QCOMPARE(IniLines(Ini), ExpectedIni(0, 0, 185, 41));

    Click(ButtonRect(5).center());
    ExpectCleanExit();
}

QTEST_GUILESS_MAIN(TestE2e)
#include "tst_e2e.moc"
