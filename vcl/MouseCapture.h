#pragma once

class TControl;

// Inside the layer: a control that is going away must not stay the target
// of the press in progress. The capture itself is declared with the
// controls (vcl/Controls.h).
void ForgetCaptureControl(const TControl* AControl);
