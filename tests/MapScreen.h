#pragma once

// The program's window as it shows on a screen, whichever display server
// shows it: the designed places, pixel predicates and the checks of what
// the map holds; the settings file as lines; the Add dialogs' answers that
// a user may give.

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QProcess>
#include <QRegion>
#include <QStringList>

#include <functional>
#include <optional>

namespace XTest {

// Generous: the sanitized build on a loaded CI machine is slow to map
// windows and repaint.
constexpr int WaitMs = 10000;

// The designed client area and its button row, in logical pixels.
const QSize ClientSize(625, 463);
const QRect MapArea(0, 0, 625, 420);
const QSize IconSize(32, 32);

inline QRect ButtonRect(int Index)
{
    return QRect(32 + 96 * Index, 432, 75, 25);
}

inline QRect Scaled(const QRect& R, int Scale)
{
    return QRect(R.topLeft() * Scale, R.size() * Scale);
}

inline bool IsBluish(QRgb P)
{
    return qBlue(P) >= 150 && qBlue(P) - qRed(P) >= 80 && qBlue(P) - qGreen(P) >= 30;
}

inline bool IsDark(QRgb P)
{
    return qGray(P) < 110;
}

inline int Count(const QImage& Image, const QRect& Area, const std::function<bool(QRgb)>& Pred,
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

// The smallest rectangle holding every pixel of Area that Pred picks.
inline QRect Extent(const QImage& Image, const QRect& Area, const std::function<bool(QRgb)>& Pred,
                    const QRegion& Except = QRegion())
{
    QRect Found;
    const QRect R = Area & Image.rect();
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
        for (int X = R.left(); X <= R.right(); ++X)
            if (!Except.contains(QPoint(X, Y)) && Pred(Image.pixel(X, Y)))
                Found |= QRect(X, Y, 1, 1);
    return Found;
}

// QImage's own == also compares colour spaces, which a screenshot and a
// bitmap never share.
inline bool SamePixels(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return false;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X)
            if (A.pixel(X, Y) != B.pixel(X, Y))
                return false;
    return true;
}

inline QRgb Background(const QImage& Client)
{
    return Client.pixel(1, 1);
}

inline int DifferentFromBackground(const QImage& Client, const QRect& Area, const QRegion& Except = QRegion())
{
    const QRgb Bg = Background(Client);
    return Count(Client, Area, [Bg](QRgb P) { return P != Bg; }, Except);
}

// All six buttons drawn at Scale: the window is painted, not only mapped.
inline bool ButtonsDrawn(const QImage& Client, int Scale = 1)
{
    for (int I = 0; I < 6; ++I)
        if (DifferentFromBackground(Client, Scaled(ButtonRect(I), Scale)) < 100 * Scale * Scale)
            return false;
    return true;
}

// Drawn unscaled, so the screen holds the picture's exact pixels.
bool PictureAt(const QImage& Client, const QImage& Picture, const QPoint& TopLeft);

// The picture's exact pixels, and its blue screen the only bluish thing on
// the map.
bool IconAt(const QImage& Client, const QImage& Picture, const QPoint& TopLeft);

// Room enough for the name under the icon.
QRect LabelBox(const QPoint& IconTopLeft);

// Some of the name is written in the room under the icon.
bool NameUnder(const QImage& Client, const QPoint& IconTopLeft);

// The name is written under the icon and nowhere else on the map.
bool LabelUnder(const QImage& Client, const QPoint& IconTopLeft);

// The sunken frame's bevel shows along most of its outline, against the
// background Bg; the name drawn inside covers part of the bottom edge.
bool FrameAt(const QImage& Client, const QRect& Frame, QRgb Bg);

// A computer as added: its icon and its name at Icon, and only there.
bool ComputerAt(const QImage& Client, const QImage& Picture, const QPoint& Icon);

// While the icon is carried: the frame at Frame (against Bg) and the icon
// at Icon.
bool CarriedAt(const QImage& Client, const QImage& Picture, const QRect& Frame, const QPoint& Icon, QRgb Bg);

// Dropped at Icon: the icon there, the name's pixels Name directly under
// it, and nothing else on the map.
bool DroppedAt(const QImage& Client, const QImage& Picture, const QPoint& Icon, const QImage& Name);

// The map's pixels alike in both.
bool SameMap(const QImage& A, const QImage& B);

// Waits for a program to write the file at Path; false when it never came.
bool WaitForFile(const QString& Path);

// The settings file as its lines, blanks trimmed and empty lines left out.
QStringList IniLines(const QString& Path);

// Key's value in those lines; INT_MIN when there is none.
int IniValue(const QStringList& Lines, const QString& Key);

// What Save writes for a frame at these bounds, the program's frame having
// started at (0, 0): the offsets are the true differences, whatever their
// size.
QStringList ExpectedIni(qint64 Left, qint64 Top, qint64 Width, qint64 Height);

struct TAnswer
{
    QString Dialog;                // the dialog's title
    std::optional<QString> Text;   // std::nullopt: press Escape
};

using TAnswers = QList<TAnswer>;

// The Add dialogs in the order they ask, each answered so that computer
// Name is put at At.
TAnswers AddAnswers(const QString& Name, const QPoint& At);

// A table of answers to the Add dialogs that add nothing: columns
// "answers" and "error" (whether an error box follows), and their rows.
void RefusedAddRows();

// What a suite does to the program's window on its display server, for the
// steps that the suites of every display server take alike. Each fails the
// test when it cannot do its part.
class TScreenDriver
{
public:
    virtual ~TScreenDriver() = default;

    // A left click at ClientPos in the main window.
    virtual void Click(const QPoint& ClientPos) = 0;
    virtual void AnswerDialogs(const TAnswers& Answers) = 0;
    // Looks at the main window until Pred holds or the wait runs out; the
    // last look either way.
    virtual QImage WaitForScreen(const QString& Label, const std::function<bool(const QImage&)>& Pred) = 0;
    // Closes the error box, titled after the executable, with Return.
    virtual void CloseErrorBox() = 0;
    // No dialog is open and the main window holds the keyboard.
    virtual void ExpectOnlyMainWindow() = 0;
    virtual QProcess* Program() const = 0;
};

// Adds PC1 at (100, 50) with Add on an empty map: its icon (Picture) and
// its name show there and only there. The name's pixels; a null image when
// the test failed.
QImage AddFirstComputer(TScreenDriver& Screen, const QImage& Picture);

// The icon dropped at (130, 70), the name's pixels Name under it, and
// nothing else on the map.
void ExpectDropped(TScreenDriver& Screen, const QImage& Picture, const QImage& Name);

// Add answered with Answers adds nothing: an error box when Error, then no
// dialog; the program runs on and the map is as Before.
void ExpectRefused(TScreenDriver& Screen, const TAnswers& Answers, bool Error, const QImage& Before);

// Save writes Expected into the settings file Ini.
void ExpectSaved(TScreenDriver& Screen, const QString& Ini, const QStringList& Expected);

}  // namespace XTest

Q_DECLARE_METATYPE(XTest::TAnswers)
