#pragma once

#include <QWidget>

class TWinControl;

// The widget of a windowed control: every event goes to the control first.
class TControlWidget : public QWidget
{
public:
    explicit TControlWidget(TWinControl* Control, Qt::WindowFlags Flags = {});
    TWinControl* Control() const { return FControl; }

protected:
    bool event(QEvent* Event) override;

private:
    TWinControl* FControl;
};
