#include "app/Identity.h"

#include "vcl/Forms.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace {

#include "app/ProgramIcon.xpm"

// Adds one size of the window icon from the resources. With its format named
// and detection off, the reader loads no image plugin and needs no MIME
// lookup.
void AddIconSize(QIcon& Icon, const QString& Path)
{
    QImageReader Reader(Path, "png");
    Reader.setAutoDetectImageFormat(false);
    const QImage Image = Reader.read();
    if (!Image.isNull())
        Icon.addPixmap(QPixmap::fromImage(Image));
}

}  // namespace

QString ProgramName()
{
    return QStringLiteral("labmap");
}

void SetProgramIdentity(TApplication& App)
{
    App.SetDesktopFileName(ProgramName());
    App.SetIcon(QIcon(QPixmap::fromImage(QImage(ProgramIconXpm))));
    // The large size is for task bars and scaled screens, not for the first
    // frame: it joins the small one once the window is on the screen.
    App.AfterFirstFrame([] {
        if (!Application)
            return;
        QIcon Icon = Application->Icon();
        AddIconSize(Icon, QStringLiteral(":/MAINICON256"));
        Application->SetIcon(Icon);
    });
}
