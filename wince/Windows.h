// The host layer's umbrella header: every area of the platform API the programs
// call. Each area header is light; include one directly when that is all you need.
#pragma once

#include "wince/WinError.h"
#include "wince/WinTypes.h"

#include "wince/CodePages.h"
#include "wince/Files.h"
#include "wince/Handles.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/Process.h"
#include "wince/Registry.h"
#include "wince/Time.h"
#include "wince/WideString.h"

#include "wince/Caret.h"
#include "wince/Clipboard.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/FileDialog.h"
#include "wince/Input.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/PropertySheet.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/Timer.h"
#include "wince/Window.h"
