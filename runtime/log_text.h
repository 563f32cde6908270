#pragma once
// The text of the run's log and the answers taken when nobody may be asked. Portable: the
// Win32 side (run_log.h, user_messages.h) supplies the time and writes the lines.
#include <string>

struct TLogTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

// The default log's file name: the program and the start time, so that runs never share one
// ("Quorbel Setup Log 2026-12-14 01-02-03.txt"); from Serial 2 on, " #2" before ".txt" for
// a second run in the same second.
std::string LogFileName(const std::string& Program, const TLogTime& Time, int Serial);

// One entry: "2026-12-14 01:02:03.456  " and the text; a text of several lines keeps them,
// each further line indented under the first, every line ending in "\r\n".
std::string LogLineText(const TLogTime& Time, const std::string& Text);

// Message box buttons and answers, as Windows numbers them.
enum : unsigned {
    ButtonsOk = 0, ButtonsOkCancel = 1, ButtonsAbortRetryIgnore = 2, ButtonsYesNoCancel = 3, ButtonsYesNo = 4,
    ButtonsRetryCancel = 5
};
enum : int { AnswerOk = 1, AnswerCancel = 2, AnswerAbort = 3, AnswerRetry = 4, AnswerIgnore = 5, AnswerYes = 6, AnswerNo = 7 };

// The answer that loses nothing when messages are suppressed: Cancel where there is one (a
// damaged or missing disk ends the run), Abort, else No (the completion question: the
// product is not started), else OK. Flags are the message box's; only its buttons count.
int AnswerThatLosesNothing(unsigned Flags);
// "OK", "Cancel", "Yes", ... for the log; "(no answer)" for 0 (the box could not be shown).
const char* AnswerName(int Answer);
