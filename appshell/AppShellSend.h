// Sending a document: by e-mail or as a multimedia message through the
// device's message composer, or over Bluetooth through the maker's library
// "QelBluetoothDLL.dll" in the program folder. Suite settings ("BTA", "MMSA")
// switch the last two off; the programs ask here whether to offer them.
#pragma once

#include "wince/WinTypes.h"

// Reads "BTA" (created as 1 when missing); when sending by Bluetooth is on and
// the library with its "DoBluetoothSend" is in the program folder, sets
// *available (when passed) to 1 and, given a window and a path, sends the
// file. A missing library is no failure. The registry's status.
DWORD AppShellSendByBluetooth(HWND owner, LPCWSTR path, DWORD* available);

// Whether "MMSA" allows sending multimedia messages (created as 1 when missing).
bool AppShellIsMmsSendEnabled();
// Whether the device's message classes declare multimedia messages.
bool AppShellIsMmsConfigured();

// Hands a message to the composer: recipient and the attachment (a path, and
// its count) may be null. The composer's answer.
HRESULT AppShellComposeMail(LPCWSTR recipient, LPCWSTR attachment, DWORD attachmentCount);
// The same as a multimedia message when the device is set up for them, else
// as an e-mail.
HRESULT AppShellComposeMms(LPCWSTR recipient, LPCWSTR attachment, DWORD attachmentCount);
