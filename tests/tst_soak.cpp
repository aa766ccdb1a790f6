// A long randomized session on the real window: Adds with good and bad
// answers, presses, moves and releases of random buttons at random places
// (injected on the window), Save, Load, Delete and Reset, and now and then a
// full repaint, with the map checked after every step.
//
// The seed is fixed unless LABMAP_SOAK_SEED gives one or LABMAP_RANDOM_SEED=1
// asks for a random one; it is printed either way. LABMAP_SOAK_STEPS sets
// the length.

#include "MapDriver.h"

#include <QRandomGenerator>
#include <QSet>

namespace {

// Each completed Add is recorded as one icon and its label. Check requires the two to share a
// parent, with the label's top-left 32 pixels below the icon's.
struct TComputer
{
    TImage* Icon;
    TLabel* Label;
};

// What one Add should come to: the dialog that ends it, and whether that
// ends it with an error, a Cancel or a new computer.
struct TAddPlan
{
    // Answers for the name, x and y dialogs, in the order asked; an empty entry stands for a
    // Cancel on that dialog.
    TAnswers Answers;
    // How many dialogs the Add must show: 3 by default, 1 when the name is already taken, and one
    // past the bad answer for a bad Add.
    int Asked = 3;
    // True when the Add must end with exactly one error shown; a Cancel ends without an error.
    bool Fails = false;
};

class TSoak
{
public:
    // The form's own component names are taken from the start, so a generated name that clashes
    // with them is predicted to fail. The current component count is the baseline that every
    // completed Add raises by two.
    explicit TSoak(quint32 Seed)
        : FRandom(Seed)
    {
        for (const char* Name : {"Image1", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6"})
            FTaken.insert(QString::fromLatin1(Name).toCaseFolded());
        FComponents = Form1->ComponentCount();
    }

    // One random step; returns what went wrong, or nothing.
    QString Step()
    {
        // Roll 0–9 is a good Add, 10–15 a bad Add, 16–37 a press, 38–62 a move, 63–65 a paint,
        // 66–85 a release, 86–90 Save, 91–94 Load and 95–99 an idle button. Any step that clicks a
        // button runs only while no mouse button is held; otherwise it becomes a Move.
        const int Roll = int(FRandom.bounded(100));
        const bool Free = !FMap.Mouse.Held();
        if (Roll < 10)
            return Free ? Add(GoodAdd()) : Move();
        if (Roll < 16)
            return Free ? Add(BadAdd()) : Move();
        if (Roll < 38)
            return Press();
        if (Roll < 63)
            return Move();
        if (Roll < 66)
            return Paint();
        // Release picks from the buttons held, so it runs only when at least one is held and that
        // list cannot be empty.
        if (Roll < 86)
            return FMap.Mouse.Held() ? Release() : Move();
        if (Roll < 91)
            return Free ? Save() : Move();
        if (Roll < 95)
            return Free ? Load() : Move();
        // Rolls 95–97 click Button2 and 98–99 click Button3.
        return Free ? Idle(Roll < 98 ? Form1->Button2 : Form1->Button3) : Move();
    }

    // Name of the step in progress; it goes into the failure message, and Check accepts shown
    // errors only when it starts with "Add".
    QString Op;
    QMap<QString, int> Counts;
    int Added = 0;
    // Presses that turned Dragging from false to true.
    int Drags = 0;

private:
    // Six draws in ten give PC1 to PC159, so names often repeat; NameFree decides whether a repeat
    // must fail. Case 3 gives an empty name a quarter of the time.
    QString RandomGoodName()
    {
        switch (FRandom.bounded(10)) {
        case 0: return QStringLiteral("電腦%1").arg(FRandom.bounded(100), 2, 10, QLatin1Char('0'));
        case 1: return QStringLiteral("PC%1Label").arg(FRandom.bounded(1, 40));
        case 2: return QStringLiteral("pc%1").arg(FRandom.bounded(1, 160));
        case 3: return FRandom.bounded(4) == 0 ? QString() : QStringLiteral("_m%1").arg(FRandom.bounded(30));
        default: return QStringLiteral("PC%1").arg(FRandom.bounded(1, 160));
        }
    }

    // Far answers range from -10000000 to 10000000, near ones from -20 to 599. Some are given
    // leading spaces, and a nonnegative value may be written in hex, e.g. 255 becomes "$ff".
    QString RandomGoodNumber(bool Far)
    {
        const int V = Far ? int(FRandom.bounded(-10000000, 10000001)) : int(FRandom.bounded(-20, 600));
        switch (FRandom.bounded(8)) {
        case 0: return QStringLiteral("  %1").arg(V);
        case 1: return V >= 0 ? QStringLiteral("$%1").arg(V, 0, 16) : QString::number(V);
        default: return QString::number(V);
        }
    }

    QString RandomBadName()
    {
        const QString Bad[] = {QStringLiteral("1abc"), QStringLiteral("a b"), QStringLiteral("PC-1"),
                               QStringLiteral("PC\t1"), QString(300, u'n'), QString(QChar(0x202E)) + "PC",
                               QStringLiteral("PC😀"), QStringLiteral("  ")};
        return Bad[FRandom.bounded(int(std::size(Bad)))];
    }

    QString RandomBadNumber()
    {
        const QString Bad[] = {QString(), QStringLiteral("abc"), QStringLiteral("12abc"), QStringLiteral("--5"),
                               QStringLiteral("1.5"), QStringLiteral("2147483648"), QStringLiteral("99999999"),
                               QStringLiteral("１２"), QString(10000, u'9'), QStringLiteral("5 ")};
        return Bad[FRandom.bounded(int(std::size(Bad)))];
    }

    // A name clashes if it, or the label name made by appending "Label", is already taken,
    // ignoring case. After adding "PC1", both "pc1" and "PC1Label" clash. An empty name is checked
    // only through its label name.
    bool NameFree(const QString& Name) const
    {
        return (Name.isEmpty() || !FTaken.contains(Name.toCaseFolded()))
            && !FTaken.contains((Name + QStringLiteral("Label")).toCaseFolded());
    }

    // A taken name ends the Add at the first dialog with an error, however good the numbers are.
    TAddPlan GoodAdd()
    {
        const bool Far = FRandom.bounded(20) == 0;
        TAddPlan Plan;
        const QString Name = RandomGoodName();
        Plan.Answers = {Name, RandomGoodNumber(Far), RandomGoodNumber(Far)};
        if (!NameFree(Name)) {
            Plan.Asked = 1;
            Plan.Fails = true;
        }
        return Plan;
    }

    // Where picks the bad answer: 0 the name, 1 x, 2 y. The answers are cut off after it because
    // no later dialog is asked. E.g. Where 2 without Cancel gives {name, good x, bad y}, 3 dialogs
    // and one error; with Cancel the y answer is empty and no error is expected.
    TAddPlan BadAdd()
    {
        TAddPlan Plan;
        const int Where = int(FRandom.bounded(3));
        const bool Cancel = FRandom.bounded(4) == 0;
        const QString Name = Where == 0 ? RandomBadName() : RandomGoodName();
        Plan.Answers = {Name, RandomGoodNumber(false), RandomGoodNumber(false)};
        if (Where > 0)
            Plan.Answers[Where] = RandomBadNumber();
        if (Cancel)
            Plan.Answers[Where] = std::nullopt;
        Plan.Answers = Plan.Answers.mid(0, Where + 1);
        Plan.Asked = Where + 1;
        Plan.Fails = !Cancel;
        // When the bad answer is a number, a taken name still ends the Add earlier, at the first
        // dialog.
        if (Where > 0 && !NameFree(Name)) {
            Plan.Asked = 1;
            Plan.Fails = true;
        }
        return Plan;
    }

    QString Add(const TAddPlan& Plan)
    {
        Op = Plan.Fails ? QStringLiteral("Add failing") : QStringLiteral("Add");
        ++Counts[Op];
        TFakeDialogs& Dialogs = FScope.Dialogs;
        Dialogs.Asked.clear();
        Dialogs.Errors.clear();
        Dialogs.Answers.assign(Plan.Answers.begin(), Plan.Answers.end());
        // Only a plan with three answers, a non-empty last one and no expected failure adds a
        // computer.
        const bool Completes = !Plan.Fails && Plan.Asked == 3 && Plan.Answers.size() == 3 && Plan.Answers[2];
        FMap.Click(Form1->Button1);
        // Answers not used by this Add are dropped so they never carry into a later step.
        Dialogs.Answers.clear();

        if (Dialogs.Asked.size() != Plan.Asked)
            return QStringLiteral("%1 dialogs asked, %2 expected").arg(Dialogs.Asked.size()).arg(Plan.Asked);
        if (Dialogs.Errors.size() != (Plan.Fails ? 1 : 0))
            return QStringLiteral("errors shown: %1").arg(Dialogs.Errors.join(QStringLiteral(" | ")));
        // An Add that stops early must leave the component count unchanged.
        if (!Completes)
            return Form1->ComponentCount() == FComponents ? QString() : QStringLiteral("a failed Add changed the map");

        // A completed Add appends exactly two components, the icon and then the label, so they sit
        // at the old count and one past it.
        if (Form1->ComponentCount() != FComponents + 2)
            return QStringLiteral("Add made %1 components").arg(Form1->ComponentCount() - FComponents);
        auto* Icon = dynamic_cast<TImage*>(Form1->Components(FComponents));
        auto* Label = dynamic_cast<TLabel*>(Form1->Components(FComponents + 1));
        if (!Icon || !Label)
            return QStringLiteral("Add made something other than an icon and a label");
        // The expected position comes from parsing the same answer text the dialogs received.
        const QPoint Pos(StrToInt(*Plan.Answers[1]), StrToInt(*Plan.Answers[2]));
        if (Icon->BoundsRect() != QRect(Pos, QSize(32, 32)))
            return QStringLiteral("the new icon is not at %1,%2").arg(Pos.x()).arg(Pos.y());
        FComponents += 2;
        ++Added;
        FComputers.push_back({Icon, Label});
        const QString Name = *Plan.Answers[0];
        if (!Name.isEmpty())
            FTaken.insert(Name.toCaseFolded());
        // An empty name still reserves its label name; "PC7" reserves "pc7" and "pc7label".
        FTaken.insert((Name + QStringLiteral("Label")).toCaseFolded());
        return QString();
    }

    QPoint RandomPlace()
    {
        // Mostly on an icon that shows, else anywhere, even off the window;
        // never on Close, which would end the session (an icon may lie
        // under it, and the button is on top).
        const QRect Window(QPoint(0, 0), Form1->Handle()->size());
        // Button6's rectangle is widened by 2 pixels on every side, so points at its edge are also
        // avoided.
        const QRect Close = Form1->Button6->BoundsRect().adjusted(-2, -2, 2, 2);
        // Draws repeat until a point lies outside that rectangle; each draw ranges 40 pixels
        // beyond every edge of the window.
        for (;;) {
            QPoint P(FRandom.bounded(-40, Window.width() + 40), FRandom.bounded(-40, Window.height() + 40));
            // Six times in ten the point is moved onto a random icon, but only if that icon sits
            // on the form (not carried in the frame) and lies wholly inside the window.
            if (!FComputers.empty() && FRandom.bounded(10) < 6) {
                const TComputer& C = FComputers[FRandom.bounded(int(FComputers.size()))];
                if (C.Icon->Parent() == Form1 && Window.contains(C.Icon->BoundsRect()))
                    P = C.Icon->BoundsRect().topLeft() + QPoint(FRandom.bounded(32), FRandom.bounded(32));
            }
            if (!Close.contains(P))
                return P;
        }
    }

    // Half the time a fresh place, else within 40 pixels of the last pointer position on each
    // axis.
    QPoint NearOrRandom()
    {
        if (FRandom.bounded(2) == 0)
            return RandomPlace();
        return FLast + QPoint(FRandom.bounded(-40, 41), FRandom.bounded(-40, 41));
    }

    QString Press()
    {
        Op = QStringLiteral("press");
        ++Counts[Op];
        // Left appears three times, so it is pressed three times in five.
        const Qt::MouseButton Buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        const Qt::MouseButton B = Buttons[FRandom.bounded(5)];
        // A button already held is not pressed again; the step becomes a Move.
        if (FMap.Mouse.Held() & B)
            return Move();
        FLast = RandomPlace();
        // Drags counts presses that changed Dragging from false to true.
        const bool WasDragging = Dragging;
        FMap.Mouse.Press(B, FLast);
        Drags += !WasDragging && Dragging;
        return QString();
    }

    QString Move()
    {
        Op = QStringLiteral("move");
        ++Counts[Op];
        FLast = NearOrRandom();
        FMap.Mouse.Move(FLast);
        return QString();
    }

    // Lets queued work run and draws the whole window as it stands, icons
    // far off and frame included.
    QString Paint()
    {
        Op = QStringLiteral("paint");
        ++Counts[Op];
        // Queued events are handled first, so the grab shows the window after them.
        QCoreApplication::processEvents();
        return Form1->Handle()->grab().isNull() ? QStringLiteral("the window could not be drawn") : QString();
    }

    QString Release()
    {
        Op = QStringLiteral("release");
        ++Counts[Op];
        QList<Qt::MouseButton> Held;
        // Step reaches Release only while some button is held, so this list has at least one
        // entry.
        for (Qt::MouseButton B : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (FMap.Mouse.Held() & B)
                Held << B;
        }
        FLast = NearOrRandom();
        FMap.Mouse.Release(Held[FRandom.bounded(int(Held.size()))], FLast);
        return QString();
    }

    QString Save()
    {
        Op = QStringLiteral("Save");
        ++Counts[Op];
        FMap.Click(Form1->Button4);
        // Whatever Save wrote must match the values ExpectedSave derives from the frame's current
        // bounds.
        const QList<int> Saved = SavedValues(FFolder.IniPath());
        const QList<int> Expected = ExpectedSave(Frame()->BoundsRect());
        if (Saved != Expected)
            return QStringLiteral("the saved file does not hold the frame: %1").arg(QString::fromUtf8(ReadBytes(FFolder.IniPath())));
        return QString();
    }

    QString Load()
    {
        Op = QStringLiteral("Load");
        ++Counts[Op];
        // With no file yet, eight zeros are expected, so Load must then give the frame an all-zero
        // rectangle. The first four values are the frame's left, top, width and height.
        const QList<int> Saved = QFile::exists(FFolder.IniPath()) ? SavedValues(FFolder.IniPath()) : QList<int>(8, 0);
        FMap.Click(Form1->Button5);
        if (Saved.size() != 8 || Frame()->BoundsRect() != QRect(Saved[0], Saved[1], Saved[2], Saved[3]))
            return QStringLiteral("Load did not restore the saved frame");
        return QString();
    }

    QString Idle(TButton* Button)
    {
        Op = Button->Caption();
        ++Counts[Op];
        // Button2 and Button3 must leave the map state exactly as it was.
        const QStringList Before = MapState();
        FMap.Click(Button);
        return MapState() == Before ? QString() : QStringLiteral("%1 changed the map").arg(Op);
    }

public:
    // The map as it must be between any two steps.
    QString Check()
    {
        // An error shown during an Add was already counted by Add; any other shown error fails.
        // Errors are cleared after each check.
        if (!FScope.Dialogs.Errors.isEmpty() && !Op.startsWith(QLatin1String("Add")))
            return QStringLiteral("unexpected error: %1").arg(FScope.Dialogs.Errors.join(QStringLiteral(" | ")));
        FScope.Dialogs.Errors.clear();
        if (!Form1->Visible())
            return QStringLiteral("the window closed");
        if (Form1->ComponentCount() != FComponents)
            return QStringLiteral("%1 components, %2 expected").arg(Form1->ComponentCount()).arg(FComponents);
        // Once no button is held, no drag, grabbing widget or capture control may remain.
        if (!FMap.Mouse.Held() && (Dragging || QWidget::mouseGrabber() || CaptureControl()))
            return QStringLiteral("a drag or the mouse capture outlived the release of every button");
        // The frame shows exactly while a drag is in progress.
        if (Frame()->Visible() != Dragging)
            return QStringLiteral("the frame is %1 while %2 drag is in progress")
                .arg(Frame()->Visible() ? "shown" : "hidden", Dragging ? "a" : "no");

        int InFrame = 0;
        for (const TComputer& C : FComputers) {
            // A carried icon sits at 2,2 inside the frame. An icon left at 100,50 must have its
            // label at 100,82.
            const bool Carried = C.Icon->Parent() == Frame();
            InFrame += Carried;
            const QPoint Expected = Carried ? QPoint(2, 2) : C.Icon->BoundsRect().topLeft();
            if (Carried != (C.Label->Parent() == Frame()) || (!Carried && C.Icon->Parent() != Form1)
                || (!Carried && C.Label->Parent() != Form1))
                return QStringLiteral("'%1' and its label are apart").arg(C.Icon->Name());
            if (C.Icon->BoundsRect() != QRect(Expected, QSize(32, 32)) || C.Label->Left() != Expected.x()
                || C.Label->Top() != Expected.y() + 32 || !C.Icon->Visible() || !C.Label->Visible())
                return QStringLiteral("'%1' at %2,%3 has its label at %4,%5")
                    .arg(C.Icon->Name()).arg(C.Icon->Left()).arg(C.Icon->Top()).arg(C.Label->Left()).arg(C.Label->Top());
        }
        // At most one icon rides in the frame during a drag, and none otherwise.
        if (InFrame > (Dragging ? 1 : 0))
            return QStringLiteral("%1 icons in the frame").arg(InFrame);

        // Whatever wrote the file (a Save, or a click that landed on Save),
        // it holds all eight keys.
        const QByteArray File = QFile::exists(FFolder.IniPath()) ? ReadBytes(FFolder.IniPath()) : QByteArray();
        // The file is checked again only when its bytes differ from those at the last check.
        if (File != FLastFile) {
            FLastFile = File;
            if (SavedValues(FFolder.IniPath()).size() != 8)
                return QStringLiteral("the settings file lost its keys: %1").arg(QString::fromUtf8(File));
        }
        return QString();
    }

private:
    QRandomGenerator FRandom;
    TMapFolder FFolder;
    TDialogScope FScope;
    TMapWindow FMap;
    QSet<QString> FTaken;  // case-folded names in use
    std::vector<TComputer> FComputers;
    // Expected component count of the form; it grows by two for each completed Add.
    int FComponents = 0;
    // Last pointer position, the centre for nearby moves and releases.
    QPoint FLast;
    // The settings file's bytes at the last check, empty when there was no file.
    QByteArray FLastFile;
};

}  // namespace

namespace {

// The handler that was installed before DropGrabWarnings; every other message is passed on to it.
QtMessageHandler PreviousHandler = nullptr;

// The offscreen platform warns at every mouse grab; thousands of those would
// use up QtestLib's message allowance and hide the session's summary.
void DropGrabWarnings(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    // Only this exact warning text is dropped.
    if (Type == QtWarningMsg && Message == QLatin1String("This plugin does not support grabbing the mouse"))
        return;
    PreviousHandler(Type, Context, Message);
}

}  // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PreviousHandler = qInstallMessageHandler(DropGrabWarnings); }
    // The previous handler is put back once the session ends.
    void cleanupTestCase() { qInstallMessageHandler(PreviousHandler); }
    void randomSession();
};

void TestSoak::randomSession()
{
    // Defaults are 10000 steps and a fixed seed, so runs repeat unless the environment says
    // otherwise.
    const int Steps = EnvironmentInt("LABMAP_SOAK_STEPS", 10000);
    const quint32 Seed = TestSeed("LABMAP_SOAK_SEED", 20261212);
    qInfo("%d steps (LABMAP_SOAK_STEPS)", Steps);

    TSoak Soak(Seed);
    // Mouse events are injected only after the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(Form1->Handle()->windowHandle()));
    // Check runs only after a step that reported nothing. The first problem fails with the seed,
    // step and operation, so the session can be replayed up to it.
    for (int Step = 1; Step <= Steps; ++Step) {
        QString Problem = Soak.Step();
        if (Problem.isEmpty())
            Problem = Soak.Check();
        if (!Problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1, step %2 (%3): %4; repeat with LABMAP_SOAK_SEED=%1")
                                 .arg(Seed).arg(Step).arg(Soak.Op, Problem)));
    }
    // Counts is a QMap, so the summary lists the operations in key order.
    QStringList Counts;
    for (auto It = Soak.Counts.cbegin(); It != Soak.Counts.cend(); ++It)
        Counts << QStringLiteral("%1 %2").arg(It.key()).arg(It.value());
    qInfo("%d steps, %d computers added, %d drags: %s", Steps, Soak.Added, Soak.Drags,
          qPrintable(Counts.join(QStringLiteral(", "))));
}

LABMAP_TEST_MAIN(TestSoak)
#include "tst_soak.moc"
