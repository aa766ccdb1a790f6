// Start-up: labmap and a bare Qt window with the same six buttons, started
// in turn under an Xvfb of our own. Each run is timed from the fork to the
// window's MapNotify and to the moment the X server holds the window's
// button row as it finally looks (read back with GetImage every half
// millisecond once the window is mapped). At both moments the program's own
// processor time is read beside the wall time, and its peak resident memory
// at the second. Neither program is told it is being measured.
//
// Wall time on a shared machine measures the machine as much as the
// program, and processor time still varies with what runs beside it. So,
// where valgrind is installed, one run of each under callgrind counts the
// instructions to the map and to the first frame, which no load changes,
// and those ratios decide; the time ratios carry the same goal but advise.
// Without valgrind the processor-time ratios decide.

#include "Samples.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Bench;
using Clock = std::chrono::steady_clock;

namespace {

// The button row in window coordinates, as both programs lay it out.
constexpr int RowX = 32, RowY = 432, RowWidth = 555, RowHeight = 25;

struct TProgram
{
    TProgram(const char* AName, const char* APath) : Name(AName), Path(APath) {}

    const char* Name;
    const char* Path;
    std::vector<uint8_t> Reference;  // the button row once settled
    TSamples MapMs;
    TSamples MapCpuMs;
    TSamples Ms;
    TSamples CpuMs;
    TSamples TotalCpuMs;  // user + system time from fork to the kill
    TSamples RssMb;
    TSamples MapInstructions;
    TSamples FrameInstructions;
};

class TXServer
{
public:
    TXServer()
    {
        int Pipe[2];
        if (pipe(Pipe) != 0)
            Fail("pipe failed");
        FPid = fork();
        if (FPid == 0) {
            close(Pipe[0]);
            const std::string Fd = std::to_string(Pipe[1]);
            const int Null = open("/dev/null", O_WRONLY);
            dup2(Null, STDOUT_FILENO);
            dup2(Null, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-br", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(Pipe[1]);
        // Xvfb writes the display number it took once it accepts clients.
        std::string Number;
        pollfd P{Pipe[0], POLLIN, 0};
        char C = 0;
        while (poll(&P, 1, 20000) > 0 && read(Pipe[0], &C, 1) == 1 && C != '\n')
            Number += C;
        close(Pipe[0]);
        if (Number.empty())
            Fail("Xvfb did not start (is it installed?)");
        Display = ":" + Number;
        FConnection = xcb_connect(Display.c_str(), nullptr);
        if (xcb_connection_has_error(FConnection))
            Fail("cannot connect to Xvfb on " + Display);
        Root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t Mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, Root, XCB_CW_EVENT_MASK, &Mask);
        const char Name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* Atom =
            xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, sizeof Name - 1, Name), nullptr);
        if (!Atom)
            Fail("cannot intern _NET_WM_PID");
        FPidAtom = Atom->atom;
        free(Atom);
        xcb_flush(FConnection);
    }

    ~TXServer()
    {
        xcb_disconnect(FConnection);
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }

    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    // The next top-level window mapped by process Pid; 0 when Deadline
    // passes or the process ends first.
    xcb_window_t WaitForMap(pid_t Pid, Clock::time_point Deadline)
    {
        while (Clock::now() < Deadline) {
            while (xcb_generic_event_t* Event = xcb_poll_for_event(FConnection)) {
                xcb_window_t Mapped = 0;
                if ((Event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                    auto* Map = reinterpret_cast<xcb_map_notify_event_t*>(Event);
                    if (Map->event == Root && !Map->override_redirect)
                        Mapped = Map->window;
                }
                free(Event);
                if (Mapped && WindowPid(Mapped) == Pid)
                    return Mapped;
            }
            if (waitpid(Pid, nullptr, WNOHANG) == Pid)
                return 0;
            pollfd P{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            poll(&P, 1, 1);
        }
        return 0;
    }

    // The window's button row, or empty when it cannot be read.
    std::vector<uint8_t> ButtonRow(xcb_window_t Window)
    {
        xcb_get_image_reply_t* Reply = xcb_get_image_reply(
            FConnection,
            xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, Window, RowX, RowY, RowWidth, RowHeight, ~0u),
            nullptr);
        if (!Reply)
            return {};
        const uint8_t* Data = xcb_get_image_data(Reply);
        std::vector<uint8_t> Pixels(Data, Data + xcb_get_image_data_length(Reply));
        free(Reply);
        return Pixels;
    }

    // Drops what the server has queued for us, such as the notices of the
    // last program's windows going away.
    void Drain()
    {
        free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
        while (xcb_generic_event_t* Event = xcb_poll_for_event(FConnection))
            free(Event);
    }

    std::string Display;
    xcb_window_t Root = 0;

private:
    pid_t WindowPid(xcb_window_t Window)
    {
        xcb_get_property_reply_t* Reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, Window, FPidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t Pid = -1;
        if (Reply && xcb_get_property_value_length(Reply) == 4)
            Pid = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(Reply)));
        free(Reply);
        return Pid;
    }

    pid_t FPid = -1;
    xcb_connection_t* FConnection = nullptr;
    xcb_atom_t FPidAtom = 0;
};

bool Uniform(const std::vector<uint8_t>& Pixels)
{
    for (size_t I = 4; I + 3 < Pixels.size(); I += 4)
        if (std::memcmp(&Pixels[I], &Pixels[0], 3) != 0)
            return false;
    return true;
}

// Time on a processor so far, user and system, to the nanosecond: on a busy
// machine it tells the program's own work from waiting for its turn.
double CpuMs(pid_t Pid)
{
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/schedstat");
    double Ns = 0;
    Stat >> Ns;
    return Ns / 1e6;
}

double PeakRssMb(pid_t Pid)
{
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::stod(Line.substr(6)) / 1024.0;
    return 0;
}

// In a child about to run a program on X: that server, no output.
void PrepareChild(const TXServer& X)
{
    setenv("DISPLAY", X.Display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const int Null = open("/dev/null", O_WRONLY);
    dup2(Null, STDOUT_FILENO);
    dup2(Null, STDERR_FILENO);
}

pid_t Start(const TProgram& Program, const TXServer& X)
{
    const pid_t Pid = fork();
    if (Pid == 0) {
        PrepareChild(X);
        execl(Program.Path, Program.Path, static_cast<char*>(nullptr));
        _exit(127);
    }
    return Pid;
}

// Returns the processor time the program used in all, from its rusage.
double Stop(pid_t Pid, TXServer& X)
{
    kill(Pid, SIGKILL);
    rusage Usage{};
    while (wait4(Pid, nullptr, 0, &Usage) < 0 && errno == EINTR) {
    }
    // Let the server tidy up after the client and the machine go quiet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    X.Drain();
    const auto Ms = [](const timeval& T) { return T.tv_sec * 1e3 + T.tv_usec / 1e3; };
    return Ms(Usage.ru_utime) + Ms(Usage.ru_stime);
}

// An untimed run that learns what the button row looks like once settled:
// the same for 300 ms on end.
void LearnReference(TProgram& Program, TXServer& X)
{
    const pid_t Pid = Start(Program, X);
    const xcb_window_t Window = X.WaitForMap(Pid, Clock::now() + std::chrono::seconds(60));
    if (!Window)
        Fail(std::string(Program.Name) + " showed no window; run " + Program.Path + " by hand to see why");
    std::vector<uint8_t> Last;
    int Same = 0;
    const auto Deadline = Clock::now() + std::chrono::seconds(60);
    while (Same < 6 && Clock::now() < Deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<uint8_t> Row = X.ButtonRow(Window);
        Same = (!Row.empty() && !Uniform(Row) && Row == Last) ? Same + 1 : 0;
        Last = std::move(Row);
    }
    if (Same < 6)
        Fail(std::string(Program.Name) + "'s button row never settled");
    Program.Reference = Last;
    Stop(Pid, X);
}

void TimedRun(TProgram& Program, TXServer& X)
{
    const auto Started = Clock::now();
    const pid_t Pid = Start(Program, X);
    const auto Deadline = Started + std::chrono::seconds(60);
    const xcb_window_t Window = X.WaitForMap(Pid, Deadline);
    const auto Mapped = Clock::now();
    const double MapCpu = CpuMs(Pid);
    if (!Window)
        Fail(std::string(Program.Name) + " showed no window");
    // Processor time is read before each look at the screen: read after the
    // look that finds the row, it would also count whatever the program goes
    // on to do once its frame is out, such as work it put off until then.
    double PaintCpu = CpuMs(Pid);
    while (X.ButtonRow(Window) != Program.Reference) {
        if (Clock::now() > Deadline)
            Fail(std::string(Program.Name) + " never painted its button row as before");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        PaintCpu = CpuMs(Pid);
    }
    const auto Painted = Clock::now();
    Program.RssMb.Add(PeakRssMb(Pid));
    Program.CpuMs.Add(PaintCpu);
    Program.Ms.Add(std::chrono::duration<double, std::milli>(Painted - Started).count());
    Program.MapMs.Add(std::chrono::duration<double, std::milli>(Mapped - Started).count());
    Program.MapCpuMs.Add(MapCpu);
    Program.TotalCpuMs.Add(Stop(Pid, X));
}

// The "totals:" line of a callgrind profile; 0 while it is not complete.
double CallgrindTotal(const std::string& File)
{
    std::ifstream In(File);
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind("totals:", 0) == 0)
            return std::stod(Line.substr(7));
    return 0;
}

// One run under callgrind, which writes a profile as the window is about to
// map and another after each flush of a frame. False when valgrind cannot
// be run.
bool CountInstructions(TProgram& Program, TXServer& X)
{
    char Dir[] = "/tmp/labmap-bench-XXXXXX";
    if (!mkdtemp(Dir))
        Fail("mkdtemp failed");
    const std::string Out = std::string(Dir) + "/cg";
    const pid_t Pid = fork();
    if (Pid == 0) {
        PrepareChild(X);
        const std::string OutOption = "--callgrind-out-file=" + Out;
        execlp("valgrind", "valgrind", "--tool=callgrind", OutOption.c_str(), "--dump-before=xcb_map_window",
               "--dump-after=QBackingStore::flush*", Program.Path, static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto Deadline = Clock::now() + std::chrono::seconds(180);
    const xcb_window_t Window = X.WaitForMap(Pid, Deadline);
    int Status = 0;
    if (!Window && waitpid(Pid, &Status, WNOHANG) >= 0 && WIFEXITED(Status) && WEXITSTATUS(Status) == 127) {
        rmdir(Dir);
        return false;
    }
    if (!Window)
        Fail(std::string(Program.Name) + " showed no window under valgrind");
    double ToMap = 0, MapToFrame = 0;
    while ((ToMap = CallgrindTotal(Out + ".1")) == 0 || (MapToFrame = CallgrindTotal(Out + ".2")) == 0) {
        if (Clock::now() > Deadline)
            Fail(std::string(Program.Name) + " wrote no profile of its first frame under callgrind");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop(Pid, X);
    for (int Part = 0; Part < 10; ++Part)
        unlink((Out + (Part ? "." + std::to_string(Part) : std::string())).c_str());
    rmdir(Dir);
    Program.MapInstructions.Add(ToMap / 1e6);
    Program.FrameInstructions.Add((ToMap + MapToFrame) / 1e6);
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    bool Quick = false;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--quick") == 0)
            Quick = true;
        else
            Fail(std::string("usage: ") + argv[0] + " [--quick]");
    }
    signal(SIGPIPE, SIG_IGN);

    TXServer X;
    TProgram LabMap{"labmap", LABMAP_EXE};
    TProgram Bare{"bare", BARE_EXE};
    LearnReference(LabMap, X);
    LearnReference(Bare, X);

    const int Rounds = Quick ? 1 : 61;
    for (int R = 0; R < Rounds; ++R) {
        TProgram& First = R % 2 ? Bare : LabMap;
        TProgram& Second = R % 2 ? LabMap : Bare;
        TimedRun(First, X);
        TimedRun(Second, X);
    }

    // Counted once each: the counts do not vary from run to run.
    const bool Counted = !Quick && CountInstructions(LabMap, X) && CountInstructions(Bare, X);
    const char* const CpuGoal = Counted ? "(<=1.05)" : "<=1.05";

    // Alternating order: neither program always runs on a machine the other
    // has just warmed.
    std::printf("startup: %d runs of each, alternating, under Xvfb, from fork to the window's MapNotify (map) and\n"
                "to the button row painted (startup); cpu is the program's own processor time at that moment;\n"
                "ratios are medians of round-by-round quotients; %s decide, goals in parentheses advise\n",
                Rounds,
                Counted ? "the instruction counts (callgrind, to the map request and to the first frame's flush)"
                        : "without valgrind the cpu ratios");
    // Each program's samples of a figure, then their ratio, named Ratio.
    const auto PrintBoth = [&](const std::string& Figure, const char* Ratio, TSamples TProgram::*Samples, const char* Unit,
                               const char* RatioGoal) {
        PrintFigure((Figure + "_labmap").c_str(), LabMap.*Samples, Unit, "-");
        PrintFigure((Figure + "_bare").c_str(), Bare.*Samples, Unit, "-");
        if (Ratio)
            PrintFigure(Ratio, TSamples::Ratio(LabMap.*Samples, Bare.*Samples), "x", RatioGoal);
    };
    if (Counted) {
        PrintBoth("map_minstr", "map_instr_ratio", &TProgram::MapInstructions, "Minstr", "<=1.05");
        PrintBoth("frame_minstr", "frame_instr_ratio", &TProgram::FrameInstructions, "Minstr", "<=1.05");
    }
    PrintBoth("map_ms", "map_ratio", &TProgram::MapMs, "ms", "(<=1.05)");
    PrintBoth("map_cpu_ms", "map_cpu_ratio", &TProgram::MapCpuMs, "ms", CpuGoal);
    PrintBoth("startup_ms", "startup_ratio", &TProgram::Ms, "ms", "(<=1.05)");
    PrintBoth("startup_cpu_ms", "startup_cpu_ratio", &TProgram::CpuMs, "ms", CpuGoal);
    PrintBoth("total_cpu_ms", nullptr, &TProgram::TotalCpuMs, "ms", nullptr);
    PrintBoth("rss_mb", "rss_ratio", &TProgram::RssMb, "MB", "<=1.10");
    return 0;
}
