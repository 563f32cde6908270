#pragma once
// Everything particular to the product (SetupConfig) and the program-wide state that the
// driver, the backdrop and the pages share. One thread touches all of it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "driver/run_state.h"
#include "driver/setup_names.h"
#include "driver/setup_rules.h"
#include "payload/lzh_decoder.h"

// ---- SetupConfig: fixed values ----
inline constexpr COLORREF GradientStartColor = 0x00FF0000;  // blue 255
inline constexpr COLORREF GradientEndColor = 0x00000000;    // black
inline constexpr COLORREF TitleColor = 0x0000FFFF;          // yellow
inline constexpr const char* DefaultGroupName = "Quorbel";
inline constexpr const char* MakerNotice = "(c) Halderon Software Ltd.";
inline constexpr const char* BackdropTitle = "Quorbel Installation";
inline constexpr const char* ExitMessage = "Do you really want to terminate the Setup program?";
inline constexpr const char* AbortMessage = "The Installation process has been terminated.";
inline constexpr const char* WrongDiskMessage =
    "This is not the appropriate disk.\r\nPlease insert the correct disk and Press Enter";
inline constexpr const char* CompletionMessage =
    "Quorbel has been successfully installed.\r\n\r\nDo you wish to run ";

// ---- SetupConfig: values the run changes ----
extern std::string GroupName;        // "Quorbel" until the Group page replaces it
extern std::string MainExeName;      // MainProgramName
extern std::string FirstVolumeName;  // "Tamrisk.001", then the last volume asked for
extern std::string SuggestedDir;     // filled by the Destination page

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

// The private message on which each progress page does its whole work.
inline constexpr UINT WM_STARTWORK = 32000;

// Moves a page to the centre of the screen, keeping its size, at the top of the z-order.
void CentreOnScreen(HWND Page);
// "Exit Quorbel", ExitMessage, Yes/No, no owner: true on Yes.
bool ConfirmExit();
