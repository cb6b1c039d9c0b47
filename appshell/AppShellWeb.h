// The suite maker's web site: shown in the about box, and the host of the page
// on the newer document formats the format notice opens.
#pragma once

#include "wince/WinTypes.h"

constexpr WCHAR kAppShellWebHost[] = u"www.example.com";
// The page on the newer formats, after "http://" and the host.
constexpr WCHAR kAppShellNewFormatsPath[] = u"/office2007";
