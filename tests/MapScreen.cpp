/*
 * Screen-level checks of the map program's window, built from the pixel predicates and designed
 * places in MapScreen.h, and the steps every display server's suite takes through a TScreenDriver.
 * The predicates stack: PictureAt feeds IconAt, LabelBox feeds NameUnder and LabelUnder, and these
 * make up ComputerAt, CarriedAt and DroppedAt, which WaitForScreen polls until they hold. Each
 * step helper clicks a button, answers dialogs, then checks the last look again with QVERIFY2 so
 * the message names the part that is wrong. A step returns early once a failure is recorded,
 * because a QtTest check inside a called function only returns from that function. The settings
 * helpers read the ini file as trimmed lines and build the lines Save is expected to write.
 */
#include "MapScreen.h"

#include <QFile>
#include <QtTest>

#include <climits>

namespace XTest {

bool PictureAt(const QImage& Client, const QImage& Picture, const QPoint& TopLeft)
{
    // Exact pixels of the 32x32 square at TopLeft must match, so any scaling or blending of the
    // drawn picture makes this false.
    return SamePixels(Client.copy(QRect(TopLeft, IconSize)), Picture);
}

bool IconAt(const QImage& Client, const QImage& Picture, const QPoint& TopLeft)
{
    const QRect Square(TopLeft, IconSize);
    // The square itself is left out of the bluish count, so the picture's own blue screen is
    // allowed; a bluish pixel anywhere else in MapArea, such as a second icon, makes this false.
    return PictureAt(Client, Picture, TopLeft) && Count(Client, MapArea, IsBluish, Square) == 0;
}

QRect LabelBox(const QPoint& IconTopLeft)
{
    // The box starts on the row right under the icon: an icon at (100, 50) gives a 40x16 box at
    // (100, 82).
    return QRect(IconTopLeft + QPoint(0, IconSize.height()), QSize(40, 16));
}

bool NameUnder(const QImage& Client, const QPoint& IconTopLeft)
{
    // Ten or more pixels with a gray level under 110 count as written text; a blank box has none.
    return Count(Client, LabelBox(IconTopLeft), IsDark) >= 10;
}

bool LabelUnder(const QImage& Client, const QPoint& IconTopLeft)
{
    const QRegion Own = QRegion(LabelBox(IconTopLeft)) + QRegion(QRect(IconTopLeft, IconSize));
    // Own is the icon square plus the box under it, so any dark pixel elsewhere in MapArea, such
    // as a second name or text left behind, makes this false.
    return NameUnder(Client, IconTopLeft) && Count(Client, MapArea, IsDark, Own) == 0;
}

bool FrameAt(const QImage& Client, const QRect& Frame, QRgb Bg)
{
    // Only the one-pixel outline is counted: the rectangle shrunk by one on each side is excepted,
    // so whatever is drawn inside the frame does not count.
    const int Outline = Count(Client, Frame, [Bg](QRgb P) { return P != Bg; }, Frame.adjusted(1, 1, -1, -1));
    // The outline's pixel count with the four corners counted once: a 10x6 frame gives 2 * 16 - 4
    // = 28.
    const int Length = 2 * (Frame.width() + Frame.height()) - 4;
    // At least 80% in integer arithmetic: for 28 outline pixels 224 / 10 = 22, so up to 6 may
    // equal Bg.
    return Outline >= Length * 8 / 10;
}

bool ComputerAt(const QImage& Client, const QImage& Picture, const QPoint& Icon)
{
    return IconAt(Client, Picture, Icon) && LabelUnder(Client, Icon);
}

bool CarriedAt(const QImage& Client, const QImage& Picture, const QRect& Frame, const QPoint& Icon, QRgb Bg)
{
    // The name is not checked here, so text elsewhere on the map does not make this false.
    return FrameAt(Client, Frame, Bg) && IconAt(Client, Picture, Icon);
}

bool DroppedAt(const QImage& Client, const QImage& Picture, const QPoint& Icon, const QImage& Name)
{
    const QRegion Dropped = QRegion(QRect(Icon, IconSize)) + LabelBox(Icon);
    // Stricter than ComputerAt: the label must equal the pixels taken after the first add, and
    // every other MapArea pixel must equal the background read at (1, 1).
    return IconAt(Client, Picture, Icon) && SamePixels(Client.copy(LabelBox(Icon)), Name)
           && DifferentFromBackground(Client, MapArea, Dropped) == 0;
}

bool SameMap(const QImage& A, const QImage& B)
{
    // Only MapArea is compared, so the button row under the map may differ between A and B.
    return SamePixels(A.copy(MapArea), B.copy(MapArea));
}

bool WaitForFile(const QString& Path)
{
    // True as soon as the file exists, not when its content is complete.
    return QTest::qWaitFor([&] { return QFile::exists(Path); }, WaitMs);
}

QStringList IniLines(const QString& Path)
{
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable %1>").arg(Path)};
    QStringList Lines;
    // Trimming removes a '\r' before each '\n' and any indentation, and empty lines are dropped.
    for (QString Line : QString::fromUtf8(F.readAll()).split(QLatin1Char('\n'))) {
        Line = Line.trimmed();
        if (!Line.isEmpty())
            Lines << Line;
    }
    return Lines;
}

int IniValue(const QStringList& Lines, const QString& Key)
{
    for (const QString& Line : Lines)
        if (Line.startsWith(Key + QLatin1Char('=')))
            return Line.mid(Key.size() + 1).toInt();
    return INT_MIN;
}

QStringList ExpectedIni(qint64 Left, qint64 Top, qint64 Width, qint64 Height)
{
    // qint64 keeps 0 - Left exact: Left = INT_MIN gives OffsetX=2147483648, which int arithmetic
    // could not hold.
    return {QStringLiteral("[PC]"),
            QStringLiteral("Left=%1").arg(Left),
            QStringLiteral("Top=%1").arg(Top),
            QStringLiteral("Width=%1").arg(Width),
            QStringLiteral("Height=%1").arg(Height),
            QStringLiteral("OffsetX=%1").arg(0 - Left),
            QStringLiteral("OffsetY=%1").arg(0 - Top),
            QStringLiteral("OldLeft=0"),
            QStringLiteral("OldTop=0")};
}

TAnswers AddAnswers(const QString& Name, const QPoint& At)
{
    // Listed in the order the program asks, name then X then Y, since the drivers answer them one
    // after another.
    return {{QStringLiteral("新增"), Name},
            {QStringLiteral("X"), QString::number(At.x())},
            {QStringLiteral("Y"), QString::number(At.y())}};
}

QImage AddFirstComputer(TScreenDriver& Screen, const QImage& Picture)
{
    // ButtonRect(0) is (32, 432, 75, 25), so the click lands at (69, 444).
    Screen.Click(ButtonRect(0).center());
    Screen.AnswerDialogs(AddAnswers(QStringLiteral("PC1"), {100, 50}));
    // A driver that fails records it with QtTest and returns only from its own call, so this check
    // stops the rest of the step.
    if (QTest::currentTestFailed())
        return {};
    // C is the last look whether or not ComputerAt came to hold, so the checks below tell which
    // part is wrong.
    const QImage C = Screen.WaitForScreen(QStringLiteral("added"), [&](const QImage& I) { return ComputerAt(I, Picture, {100, 50}); });
    // Inside a lambda because a failing QVERIFY2 does a plain return, which a function returning
    // QImage cannot take.
    const auto Checked = [&] {
        QVERIFY2(IconAt(C, Picture, {100, 50}), "the icon is not at (100, 50), or not only there");
        QVERIFY2(LabelUnder(C, {100, 50}), "the name is not written under the icon, or not only there");
    };
    Checked();
    // The name's pixels are handed back for ExpectDropped to compare against after the icon is
    // moved.
    return QTest::currentTestFailed() ? QImage() : C.copy(LabelBox({100, 50}));
}

void ExpectDropped(TScreenDriver& Screen, const QImage& Picture, const QImage& Name)
{
    // The same 32x32 icon square at (130, 70) that DroppedAt builds from IconSize, plus the label
    // box under it.
    const QRegion Dropped = QRegion(QRect(130, 70, 32, 32)) + LabelBox({130, 70});
    const QImage C =
        Screen.WaitForScreen(QStringLiteral("dropped"), [&](const QImage& I) { return DroppedAt(I, Picture, {130, 70}, Name); });
    // Each part is checked again on the last look so the failure names it.
    QVERIFY2(IconAt(C, Picture, {130, 70}), "the dropped icon is not at (130, 70)");
    QVERIFY2(SamePixels(C.copy(LabelBox({130, 70})), Name), "the name is not directly under the dropped icon");
    QVERIFY2(DifferentFromBackground(C, MapArea, Dropped) == 0, "something besides the icon and its name is on the map");
}

void ExpectRefused(TScreenDriver& Screen, const TAnswers& Answers, bool Error, const QImage& Before)
{
    Screen.Click(ButtonRect(0).center());
    Screen.AnswerDialogs(Answers);
    if (QTest::currentTestFailed())
        return;
    // Only rows whose answers make the program show an error box have one to close.
    if (Error) {
        Screen.CloseErrorBox();
        if (QTest::currentTestFailed())
            return;
    }
    Screen.ExpectOnlyMainWindow();
    if (QTest::currentTestFailed())
        return;
    // The refused input must not have ended or crashed the program.
    QCOMPARE(Screen.Program()->state(), QProcess::Running);

    // Waits for the map to equal Before, since a repaint may still be pending after the last
    // dialog closes.
    const QImage After = Screen.WaitForScreen(QStringLiteral("refused"), [&](const QImage& I) { return SameMap(I, Before); });
    QVERIFY2(SameMap(After, Before), "the map changed");
}

void ExpectSaved(TScreenDriver& Screen, const QString& Ini, const QStringList& Expected)
{
    // ButtonRect(3) is (320, 432, 75, 25), the fourth button in the row.
    Screen.Click(ButtonRect(3).center());
    // On failure QVERIFY2 returns here, so no comparison is made against a file that is not there.
    QVERIFY2(WaitForFile(Ini), "Save wrote no settings file");
    QCOMPARE(IniLines(Ini), Expected);
}

void RefusedAddRows()
{
    // Read back in the data-driven test with QFETCH under these names and types.
    QTest::addColumn<TAnswers>("answers");
    QTest::addColumn<bool>("error");

    // X rejected: only two dialogs are answered, then an error box follows and Y is never asked.
    QTest::newRow("X not a number")
        << TAnswers{{QStringLiteral("新增"), QStringLiteral("PC2")}, {QStringLiteral("X"), QStringLiteral("abc")}} << true;
    // Escape in the first dialog ends Add with no error box.
    QTest::newRow("name cancelled") << TAnswers{{QStringLiteral("新增"), std::nullopt}} << false;
    // A name and X given, then Y cancelled: nothing is added and no error box follows.
    QTest::newRow("Y cancelled")
        << TAnswers{{QStringLiteral("新增"), QStringLiteral("PC3")},
                    {QStringLiteral("X"), QStringLiteral("10")},
                    {QStringLiteral("Y"), std::nullopt}}
        << false;
}

}  // namespace XTest
