#pragma once

// The whole component layer, for code written against it.
#include "vcl/SysUtils.h"
#include "vcl/IniFiles.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"
#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Dialogs.h"
