/*
 * Runs the built program on a private Xvfb server and drives it from outside: TXSession starts the
 * server, keeps an xcb connection to read windows, properties, focus and the screen, and starts
 * the program with an environment aimed at that display, while xdotool types and clicks. The
 * program's windows are the viewable top-levels whose _NET_WM_PID is its process id; a dialog is
 * answered by waiting for its title, then for the keyboard focus, then typing, pressing a key and
 * waiting until it is gone. TShots takes screenshots cropped to the main window and saves those
 * worth keeping. TXSuite binds these to QtTest: InitSuite starts Xvfb once, InitTest makes a fresh
 * folder, StartProgram copies and starts the program, CleanupTest keeps evidence of a failure.
 */
#include "XSession.h"

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>

namespace XTest {

namespace {

// xcb replies are allocated with malloc; TReply frees each one when it goes out of scope, early
// returns included.
template <typename T>
struct TFree
{
    void operator()(T* P) const { std::free(P); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree<T>>;

}  // namespace

// Holds the connection and the atoms interned once in Start; the destructor disconnects.
struct TXSession::TConnection
{
    xcb_connection_t* C = nullptr;
    xcb_window_t Root = 0;
    xcb_atom_t Pid = 0;
    xcb_atom_t NetName = 0;
    xcb_atom_t Utf8 = 0;

    ~TConnection()
    {
        if (C)
            xcb_disconnect(C);
    }

    xcb_atom_t Atom(const char* Name) const
    {
        // only_if_exists is 0, so an atom the server lacks is created; a failed request gives
        // XCB_ATOM_NONE.
        const TReply<xcb_intern_atom_reply_t> R(
            xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(qstrlen(Name)), Name), nullptr));
        return R ? R->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray Property(xcb_window_t Window, xcb_atom_t Name, xcb_atom_t Type) const
    {
        const TReply<xcb_get_property_reply_t> R(
            xcb_get_property_reply(C, xcb_get_property(C, 0, Window, Name, Type, 0, 1 << 22), nullptr));
        // A missing property gives a null array, which WindowName uses to fall back to the older
        // title.
        if (!R || R->type == XCB_ATOM_NONE)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(R.get())), xcb_get_property_value_length(R.get()));
    }

    // The top-level window (a child of the root) that holds Window.
    xcb_window_t TopLevel(xcb_window_t Window) const
    {
        // Climbs parent by parent until the parent is the root; a failed query, or reaching the
        // root itself, gives 0.
        while (Window && Window != Root) {
            const TReply<xcb_query_tree_reply_t> R(xcb_query_tree_reply(C, xcb_query_tree(C, Window), nullptr));
            if (!R)
                return 0;
            if (R->parent == Root)
                return Window;
            Window = R->parent;
        }
        return 0;
    }
};

void DieWithParent(QProcess& P)
{
    // Runs in the child between fork and exec, so each child gets SIGKILL when this process dies.
    P.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

TToolResult RunTool(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env, int TimeoutMs)
{
    QProcess P;
    P.setProcessEnvironment(Env);
    DieWithParent(P);
    P.start(Program, Args);
    TToolResult R;
    // Finished only when it ended in time and did not crash; the exit code is kept apart.
    R.Finished = P.waitForFinished(TimeoutMs) && P.exitStatus() == QProcess::NormalExit;
    // A tool still running after the timeout is killed and reaped before its output is read.
    if (P.state() != QProcess::NotRunning) {
        P.kill();
        P.waitForFinished(WaitMs);
    }
    R.ExitCode = P.exitCode();
    R.Out = QString::fromUtf8(P.readAllStandardOutput()).trimmed();
    R.Err = QString::fromUtf8(P.readAllStandardError()).trimmed();
    return R;
}

TPacked PackDeb(const QString& Cpack, const QString& BinaryDir, const QString& Folder)
{
    TPacked Packed;
    // The DEB generator with the build's CPack configuration, written into Folder; up to 120 s.
    Packed.Run = RunTool(Cpack,
                         {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                          QDir(BinaryDir).filePath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"), Folder},
                         QProcessEnvironment::systemEnvironment(), 120000);
    // Whatever .deb files are in Folder, even if cpack failed.
    Packed.Debs = QDir(Folder).entryList({QStringLiteral("*.deb")}, QDir::Files);
    return Packed;
}

QString CopyProgram(const QString& Built, const QString& Folder, const QString& ExeName)
{
    const QFileInfo Program(Built);
    const QDir Dir(Folder);
    const QString Exe = Dir.filePath(ExeName);
    // The copy keeps the built file's permissions so it stays executable; QFile::copy fails if the
    // target already exists.
    if (!QFile::copy(Program.filePath(), Exe) || !QFile::setPermissions(Exe, QFile::permissions(Program.filePath())))
        return QStringLiteral("cannot copy %1 to %2").arg(Program.filePath(), Exe);
    if (!QFile::copy(Program.dir().filePath(QStringLiteral("AddPc.bmp")), Dir.filePath(QStringLiteral("AddPc.bmp"))))
        return QStringLiteral("cannot copy AddPc.bmp to %1").arg(Folder);
    // An owner-only folder for XDG_RUNTIME_DIR, the mode a runtime folder is expected to have.
    if (!Dir.mkdir(QStringLiteral("runtime"))
        || !QFile::setPermissions(Dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("cannot make a runtime folder in %1").arg(Folder);
    // An empty string means success, as with the other helpers here that return a message.
    return {};
}

void StopProcess(std::unique_ptr<QProcess>& Program, QByteArray& Err)
{
    if (!Program)
        return;
    // Killed and reaped before its stderr is read, then reset so a second call does nothing.
    if (Program->state() != QProcess::NotRunning) {
        Program->kill();
        Program->waitForFinished(WaitMs);
    }
    Err += Program->readAllStandardError();
    Program.reset();
}

QString WaitForCleanExit(QProcess* Program, QByteArray& Err)
{
    if (!Program)
        return QStringLiteral("no program");
    if (!Program->waitForFinished(WaitMs))
        return QStringLiteral("the program did not end");
    Err += Program->readAllStandardError();
    // Sanitizer reports are looked for before the exit status, so the whole stderr comes back
    // whatever code the program ended with.
    for (const char* Marker : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"})
        if (Err.contains(Marker))
            return QString::fromLocal8Bit(Err);
    if (Program->exitStatus() != QProcess::NormalExit || Program->exitCode() != 0)
        return QStringLiteral("the program ended with status %1, exit code %2:\n%3")
            .arg(int(Program->exitStatus()))
            .arg(Program->exitCode())
            .arg(QString::fromLocal8Bit(Err));
    return {};
}

QByteArray FirstLine(QProcess& P)
{
    QByteArray Out;
    QDeadlineTimer Deadline(WaitMs);
    // Reads until a newline, the program's end or the deadline, checking every 100 ms; the result
    // may hold no line or more than one.
    while (!Out.contains('\n') && P.state() == QProcess::Running && !Deadline.hasExpired()) {
        P.waitForReadyRead(100);
        Out += P.readAllStandardOutput();
    }
    return Out;
}

TXSession::TXSession() = default;

TXSession::~TXSession()
{
    // The program goes first, then the connection, then Xvfb: terminate, and kill only if it does
    // not end within WaitMs.
    StopProgram();
    FX.reset();
    if (FXvfb.state() != QProcess::NotRunning) {
        FXvfb.terminate();
        if (!FXvfb.waitForFinished(WaitMs)) {
            FXvfb.kill();
            FXvfb.waitForFinished(WaitMs);
        }
    }
}

QString TXSession::Start(const QSize& Screen, const QString& LogFile)
{
    // Both tools are looked for first so a missing one gives a plain message.
    for (const char* Tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(Tool));
    // -displayfd: the server picks a free display itself and names it only
    // once it accepts connections; -noreset keeps it up between programs.
    FXvfb.setProgram(QStringLiteral("Xvfb"));
    DieWithParent(FXvfb);
    // Display number written to fd 1, Xvfb's stdout, which QProcess reads; a 24-bit screen, local
    // sockets only.
    FXvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(Screen.width()).arg(Screen.height()), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
    FXvfb.setStandardErrorFile(LogFile);
    FXvfb.start();
    if (!FXvfb.waitForStarted(WaitMs))
        return FXvfb.errorString();
    bool Ok = false;
    // The first line is the display number: "99" gives ":99".
    const int Number = FirstLine(FXvfb).trimmed().toInt(&Ok);
    if (!Ok)
        return QStringLiteral("Xvfb named no display; its log is %1").arg(LogFile);
    FDisplay = QStringLiteral(":%1").arg(Number);

    FX = std::make_unique<TConnection>();
    FX->C = xcb_connect(qPrintable(FDisplay), nullptr);
    // xcb_connect reports failure through the connection's error state, not by returning null.
    if (xcb_connection_has_error(FX->C))
        return QStringLiteral("cannot connect to Xvfb on %1").arg(FDisplay);
    // The first screen's root is the parent of every top-level window looked at.
    FX->Root = xcb_setup_roots_iterator(xcb_get_setup(FX->C)).data->root;
    // Interned once for Windows and WindowName.
    FX->Pid = FX->Atom("_NET_WM_PID");
    FX->NetName = FX->Atom("_NET_WM_NAME");
    FX->Utf8 = FX->Atom("UTF8_STRING");
    return {};
}

QProcessEnvironment TXSession::Environment() const
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("DISPLAY"), FDisplay);
    // Removing WAYLAND_DISPLAY keeps any child from picking a Wayland compositor of the machine
    // over DISPLAY.
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return Env;
}

QProcessEnvironment TXSession::ProgramEnvironment(const QString& RuntimeDir) const
{
    QProcessEnvironment Env = Environment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir);
    // A bus address inside the runtime folder rather than the session's, so the program cannot
    // reach the machine's session bus.
    Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + RuntimeDir + QStringLiteral("/no-bus"));
    return Env;
}

TToolResult TXSession::Run(const QString& Program, const QStringList& Args) const
{
    return RunTool(Program, Args, Environment());
}

bool TXSession::Xdo(const QStringList& Args) const
{
    const TToolResult R = Run(QStringLiteral("xdotool"), Args);
    // The tool's stderr goes into the warning; the result is true only when R.Ok().
    if (!R.Ok())
        qWarning("%s", qPrintable(QStringLiteral("xdotool %1 failed: %2").arg(Args.join(QLatin1Char(' ')), R.Err)));
    return R.Ok();
}

bool TXSession::Keys(const QStringList& Keys) const
{
    // 50 ms between keys.
    return Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + Keys);
}

bool TXSession::Type(const QString& Text) const
{
    // "--" keeps text starting with '-' from being read as an option; 20 ms between characters.
    return Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--"), Text});
}

bool TXSession::Click(const QString& Window, const QPoint& Pos) const
{
    // Moves the pointer relative to the window and clicks button 1 in one xdotool call.
    return Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QString::number(Pos.x()),
                QString::number(Pos.y()), QStringLiteral("click"), QStringLiteral("1")});
}

QString TXSession::StartProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env,
                                const QString& WorkingDir)
{
    // A previous program is stopped and its stderr dropped before the new one starts.
    StopProgram();
    FProgramErr.clear();
    FProgram = std::make_unique<QProcess>();
    FProgram->setProcessEnvironment(Env);
    FProgram->setWorkingDirectory(WorkingDir);
    DieWithParent(*FProgram);
    FProgram->start(Program, Args);
    // Only the start is checked; a program that ends at once shows up in later waits.
    if (!FProgram->waitForStarted(WaitMs))
        return FProgram->errorString();
    return {};
}

QString TXSession::StartCopy(const QString& Folder, const QString& ExeName, QString& Window, const QString& WorkingDir,
                             const QProcessEnvironment& Extra)
{
    const QDir Dir(Folder);
    QProcessEnvironment Env = ProgramEnvironment(Dir.filePath(QStringLiteral("runtime")));
    // Extra's values replace those of the same name.
    for (const QString& Name : Extra.keys())
        Env.insert(Name, Extra.value(Name));
    const QString Started = StartProgram(Dir.filePath(ExeName), {}, Env, WorkingDir.isEmpty() ? Folder : WorkingDir);
    if (!Started.isEmpty())
        return Started;
    // A viewable window titled Form1 that belongs to this program.
    Window = WaitForWindow(QStringLiteral("Form1"));
    if (Window.isEmpty())
        return QStringLiteral("no visible window titled Form1");
    return {};
}

QByteArray TXSession::StopProgram()
{
    StopProcess(FProgram, FProgramErr);
    // The stderr collected so far, also when the program was already gone.
    return FProgramErr;
}

QString TXSession::WaitForCleanExit()
{
    return XTest::WaitForCleanExit(FProgram.get(), FProgramErr);
}

QStringList TXSession::Windows() const
{
    // Empty with no connection or no running program.
    if (!FX || !FProgram || FProgram->state() != QProcess::Running)
        return {};
    const quint32 Pid = quint32(FProgram->processId());
    const TReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(FX->C, xcb_query_tree(FX->C, FX->Root), nullptr));
    if (!Tree)
        return {};
    const xcb_window_t* Children = xcb_query_tree_children(Tree.get());
    const int N = xcb_query_tree_children_length(Tree.get());
    QStringList Found;
    for (int I = 0; I < N; ++I) {
        const TReply<xcb_get_window_attributes_reply_t> A(
            xcb_get_window_attributes_reply(FX->C, xcb_get_window_attributes(FX->C, Children[I]), nullptr));
        // Only viewable windows count, so a dialog that was unmapped is no longer among them.
        if (!A || A->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const QByteArray Owner = FX->Property(Children[I], FX->Pid, XCB_ATOM_CARDINAL);
        // One CARDINAL is 4 bytes, read in this machine's byte order as xcb delivers it; ids go
        // out as decimal strings.
        if (Owner.size() == 4 && *reinterpret_cast<const quint32*>(Owner.constData()) == Pid)
            Found << QString::number(Children[I]);
    }
    return Found;
}

QString TXSession::WindowName(const QString& Id) const
{
    if (!FX)
        return {};
    // Ids are the decimal strings that Windows gives out.
    const xcb_window_t W = Id.toUInt();
    // _NET_WM_NAME as UTF-8 when present, else WM_NAME as Latin-1.
    const QByteArray Net = FX->Property(W, FX->NetName, FX->Utf8);
    if (!Net.isNull())
        return QString::fromUtf8(Net);
    return QString::fromLatin1(FX->Property(W, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
}

QString TXSession::WaitForWindow(const QString& Title) const
{
    // qWaitFor handles events while it polls; its result is dropped, as an empty Found already
    // means the wait ran out.
    QString Found;
    (void)QTest::qWaitFor(
        [&] {
            for (const QString& Id : Windows())
                if (WindowName(Id) == Title) {
                    Found = Id;
                    return true;
                }
            return false;
        },
        WaitMs);
    return Found;
}

bool TXSession::WaitUntilGone(const QString& Id) const
{
    // True also when the program has ended, since Windows is then empty.
    return QTest::qWaitFor([&] { return !Windows().contains(Id); }, WaitMs);
}

QString TXSession::FocusedWindow() const
{
    if (!FX)
        return {};
    const TReply<xcb_get_input_focus_reply_t> R(xcb_get_input_focus_reply(FX->C, xcb_get_input_focus(FX->C), nullptr));
    // The focus may sit on a child window; TopLevel gives the top-level id that Windows lists.
    const xcb_window_t Top = R ? FX->TopLevel(R->focus) : 0;
    return Top ? QString::number(Top) : QString();
}

bool TXSession::WaitForFocus(const QString& Id) const
{
    return QTest::qWaitFor([&] { return FocusedWindow() == Id; }, WaitMs);
}

QString TXSession::ExpectOnlyWindow(const QString& Window) const
{
    // Focus first, then every other window of the program is named by its title.
    if (!WaitForFocus(Window))
        return QStringLiteral("the keyboard did not come back to window %1").arg(Window);
    QStringList Others;
    for (const QString& Id : Windows())
        if (Id != Window)
            Others << QStringLiteral("\"%1\"").arg(WindowName(Id));
    return Others.isEmpty() ? QString() : QStringLiteral("unexpected window %1").arg(Others.join(QStringLiteral(", ")));
}

QString TXSession::AnswerDialog(const QString& Title, const std::optional<QString>& Text, const QString& Key) const
{
    const QString Id = WaitForWindow(Title);
    if (Id.isEmpty())
        return QStringLiteral("no dialog titled %1").arg(Title);
    if (!WaitForFocus(Id))
        return QStringLiteral("dialog %1 never got the keyboard focus").arg(Title);
    // ctrl+a before typing, so the text replaces what the field held.
    if (Text && (!Keys({QStringLiteral("ctrl+a")}) || !Type(*Text)))
        return QStringLiteral("could not type into dialog %1").arg(Title);
    if (!Keys({Key}))
        return QStringLiteral("could not press %1 in dialog %2").arg(Key, Title);
    if (!WaitUntilGone(Id))
        return QStringLiteral("dialog %1 stayed open after %2").arg(Title, Key);
    return {};
}

QString TXSession::AnswerDialogs(const TAnswers& Answers) const
{
    for (const TAnswer& A : Answers) {
        // Return accepts what was typed, Escape cancels; the first failure stops the rest.
        const QString Error = AnswerDialog(A.Dialog, A.Text, A.Text ? QStringLiteral("Return") : QStringLiteral("Escape"));
        if (!Error.isEmpty())
            return Error;
    }
    return {};
}

QRect TXSession::Geometry(const QString& Id) const
{
    if (!FX)
        return {};
    const xcb_window_t W = Id.toUInt();
    const TReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(FX->C, xcb_get_geometry(FX->C, W), nullptr));
    // The size comes from the geometry and the position from translating the origin to root
    // coordinates, so it is absolute even inside a parent frame.
    const TReply<xcb_translate_coordinates_reply_t> T(
        xcb_translate_coordinates_reply(FX->C, xcb_translate_coordinates(FX->C, W, FX->Root, 0, 0), nullptr));
    if (!G || !T)
        return {};
    return QRect(T->dst_x, T->dst_y, G->width, G->height);
}

QStringList TXSession::WindowClass(const QString& Id) const
{
    if (!FX)
        return {};
    QByteArray Value = FX->Property(Id.toUInt(), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // WM_CLASS is NUL-separated strings ending in a NUL; chopping it keeps split from adding an
    // empty last name.
    if (Value.endsWith('\0'))
        Value.chop(1);
    QStringList Names;
    for (const QByteArray& Name : Value.split('\0'))
        Names << QString::fromLocal8Bit(Name);
    return Names;
}

QList<QSize> TXSession::IconSizes(const QString& Id) const
{
    if (!FX)
        return {};
    // _NET_WM_ICON is images one after another, each width, height, then width * height pixels.
    const QByteArray Value = FX->Property(Id.toUInt(), FX->Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL);
    const auto* Data = reinterpret_cast<const quint32*>(Value.constData());
    const qsizetype N = Value.size() / 4;
    QList<QSize> Sizes;
    for (qsizetype I = 0; I + 2 <= N;) {
        const QSize Size(int(Data[I]), int(Data[I + 1]));
        Sizes << Size;
        // Jumps over one image's pixels: a 16x16 image then a 32x32 one are read at offsets 0 and
        // 258.
        I += 2 + qsizetype(Size.width()) * Size.height();
    }
    return Sizes;
}

QImage TXSession::Screenshot(const QString& File) const
{
    if (!FX)
        return {};
    const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(FX->C)).data;
    xcb_generic_error_t* Error = nullptr;
    const TReply<xcb_get_image_reply_t> R(xcb_get_image_reply(
        FX->C,
        xcb_get_image(FX->C, XCB_IMAGE_FORMAT_Z_PIXMAP, FX->Root, 0, 0, Screen->width_in_pixels, Screen->height_in_pixels, ~0u),
        &Error));
    // The error is freed here; a failed request leaves R null, which the check below catches.
    std::free(Error);
    const int W = Screen->width_in_pixels, H = Screen->height_in_pixels;
    // A 24-bit screen comes as 32-bit pixels in the server's (here the
    // machine's) byte order, which is QImage's RGB32.
    if (!R || R->depth != 24 || xcb_get_image_data_length(R.get()) != W * H * 4) {
        qWarning("%s", qPrintable(QStringLiteral("cannot read the screen of %1").arg(FDisplay)));
        return {};
    }
    // copy() so the image owns its pixels after R frees the reply.
    const QImage Image = QImage(xcb_get_image_data(R.get()), W, H, W * 4, QImage::Format_RGB32).copy();
    if (!File.isEmpty() && !Image.save(File))
        qWarning("%s", qPrintable(QStringLiteral("cannot save screenshot %1").arg(File)));
    return Image;
}

TShots::TShots(const TXSession& X, const QString& Folder)
    : FX(X)
    , FFolder(Folder)
{
    QDir().mkpath(Folder);
}

QImage TShots::Look(const QString& Label, bool Keep)
{
    // Numbered in order, two digits: the third look labelled started is 03-started.png; the count
    // advances even when the look is not kept.
    FLast = QDir(FFolder).filePath(QStringLiteral("%1-%2.png").arg(++FCount, 2, 10, QLatin1Char('0')).arg(Label));
    FScreen = FX.Screenshot(Keep ? FLast : QString());
    // Cropped to the window once SetArea was given one; the whole screen otherwise.
    return FScreen.isNull() || FArea.isNull() ? FScreen : FScreen.copy(FArea);
}

QImage TShots::Take(const QString& Label)
{
    return Look(Label, true);
}

QImage TShots::WaitFor(const QString& Label, const std::function<bool(const QImage&)>& Pred)
{
    QImage Shot;
    // Each poll takes a fresh, unsaved screenshot; the whole screen of the last one is saved under
    // its name afterwards.
    const bool Seen = QTest::qWaitFor(
        [&] {
            Shot = Look(Label, false);
            return !Shot.isNull() && Pred(Shot);
        },
        WaitMs);
    // Only the look returned is kept.
    if (!FScreen.isNull() && !FScreen.save(FLast))
        qWarning("%s", qPrintable(QStringLiteral("cannot save screenshot %1").arg(FLast)));
    // Warns and still returns the last look, so the caller's check reports what it saw.
    if (!Seen)
        qWarning("%s", qPrintable(QStringLiteral("screen not as expected: %1").arg(FLast)));
    return Shot;
}

void TXSuite::InitSuite(const QString& Built, const QSize& Screen)
{
    FBuilt = Built;
    QVERIFY(FLogDir.isValid());
    const QString Bitmap = QFileInfo(Built).dir().filePath(QStringLiteral("AddPc.bmp"));
    // Converted to RGB32 so its pixels compare one for one with a screenshot.
    FIcon = QImage(Bitmap).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(FIcon.size() == IconSize, qPrintable(Bitmap));
    // IconAt tells the icon apart by its blue screen, so the picture must have one.
    QVERIFY2(Count(FIcon, FIcon.rect(), IsBluish) >= 100, "the computer picture has no blue screen to look for");
    const QString Error = FX.Start(Screen, FLogDir.filePath(QStringLiteral("xvfb.log")));
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

void TXSuite::InitTest()
{
    // A fresh folder and shots folder for each test, and no window yet.
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FShots = std::make_unique<TShots>(FX, FDir->filePath(QStringLiteral("shots")));
    FWindow.clear();
}

void EndTest(TXSession& X, QTemporaryDir* Dir, TShots* Shots)
{
    // Evidence only for a failed test: a last screenshot, and the folder with shots and program
    // kept.
    if (QTest::currentTestFailed() && Dir) {
        if (Shots)
            Shots->Take(QStringLiteral("failure"));
        else
            X.Screenshot(Dir->filePath(QStringLiteral("failure.png")));
        // The server outlives this test: no button may stay held for the next.
        X.Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        Dir->setAutoRemove(false);
        qWarning("%s", qPrintable(QStringLiteral("screenshots and the program's folder kept in %1").arg(Dir->path())));
    }
    // The program is stopped in every case; its stderr is printed only for a failed test.
    const QByteArray Err = X.StopProgram();
    if (QTest::currentTestFailed() && !Err.isEmpty())
        qWarning("%s", qPrintable(QStringLiteral("the program's stderr:\n%1").arg(QString::fromLocal8Bit(Err))));
}

void TXSuite::CleanupTest()
{
    EndTest(FX, FDir.get(), FShots.get());
    // Reset after EndTest, which may still take a shot with it.
    FShots.reset();
}

void TXSuite::StartProgram(const QString& ExeName, const QString& WorkingDir, const QProcessEnvironment& Extra, int Scale)
{
    const QString Copied = CopyProgram(FBuilt, FDir->path(), ExeName);
    QVERIFY2(Copied.isEmpty(), qPrintable(Copied));
    const QString Started = FX.StartCopy(FDir->path(), ExeName, FWindow, WorkingDir, Extra);
    QVERIFY2(Started.isEmpty(), qPrintable(Started));
    // Later looks are cropped to the main window's place on the screen.
    FShots->SetArea(FX.Geometry(FWindow));
    const QImage Painted =
        FShots->WaitFor(QStringLiteral("started"), [Scale](const QImage& I) { return ButtonsDrawn(I, Scale); });
    QVERIFY2(ButtonsDrawn(Painted, Scale), "the window was never painted");
}

void TXSuite::ExpectCleanExit()
{
    // Empty only when the program ended by itself with code 0 and no sanitizer report.
    const QString Exit = FX.WaitForCleanExit();
    QVERIFY2(Exit.isEmpty(), qPrintable(Exit));
}

}  // namespace XTest
