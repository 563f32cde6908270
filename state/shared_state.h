#pragma once
// The program-wide state that the driver, the backdrop and the pages share, beside the
// product's values (SetupConfig, product/setup_config.h). One thread touches all of it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "codec/lzh_decoder.h"
#include "product/setup_config.h"
#include "rules/command_line.h"
#include "rules/run_end.h"
#include "rules/setup_rules.h"
#include "runtime/run_state.h"

// ---- shared state ----
extern std::string SourceDir;  // the setup program's directory, with its trailing "\" or ":"
extern std::string DestDir;
extern char WindowsDir[256];
extern bool AbortFlag;
extern int32_t PageResult;
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
extern HWND BackdropWindow;
extern HBITMAP LogoBitmap;
extern uint8_t* DecoderInBuffer;   // 2064 bytes each, allocated at start-up
extern uint8_t* DecoderOutBuffer;
inline constexpr int32_t DecoderBufferSize = 2064;
extern TLzhReadProc DecoderReadProc;
extern TLzhWriteProc DecoderWriteProc;
// The command line's switches, read once at the start; none: an interactive run as ever.
extern TSetupSwitches Switches;
// /SILENT or /VERYSILENT: no page asks anything; each answers with the switches' values.
bool UnattendedRun();
// How the run ended, for its exit code; each page that ends it says how.
extern TRunEnd RunEnd;

// The private message on which each progress page does its whole work.
inline constexpr UINT WM_STARTWORK = 32000;

// Moves a page to the centre of the screen, keeping its size, at the top of the z-order.
void CentreOnScreen(HWND Page);
// "Exit Quorbel", ExitMessage, Yes/No, no owner: true on Yes, and the run's end is then
// Cancelled. Unattended nobody is asked: Cancel on a progress page that a person watches
// (/SILENT) is the answer.
bool ConfirmExit();
// The DPI the window is drawn at: its own where the system knows it (Windows 10 1607 on,
// per monitor), else the system's (96 at 100 %, 144 at 150 %, 192 at 200 %). Lengths in
// pixels are scaled by it with ScaleForDpi (rules/setup_rules.h).
int32_t WindowDpi(HWND Window);
