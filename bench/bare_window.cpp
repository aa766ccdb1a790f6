// The start-up baseline: plain Qt showing a window of labmap's size and
// place with the same six buttons in the same font, and nothing else.

#include <QApplication>
#include <QFont>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    QWidget Window;
    Window.setWindowTitle(QStringLiteral("Form1"));
    QFont Font;
    Font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Sans Serif")});
    Font.setPixelSize(11);
    Window.setFont(Font);
    Window.move(192, 107);
    Window.resize(625, 463);
    const char* const Captions[] = {"Add", "Delete", "Reset", "Save", "Load", "Close"};
    int Left = 32;
    for (const char* Caption : Captions) {
        auto* Button = new QPushButton(QString::fromLatin1(Caption), &Window);
        Button->setGeometry(Left, 432, 75, 25);
        Left += 96;
    }
    Window.show();
    return App.exec();
}
