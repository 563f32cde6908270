#pragma once
// A robot user for in-process tests under Wine: a watcher thread that finds the top-level
// windows of the thread that made it (pages, message boxes) by caption and, where captions
// repeat, by the text they show, and answers them step by step in the order given.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class Robot {
public:
    Robot();   // watches the windows of the calling thread
    ~Robot();  // stops watching; any window still open is left alone
    Robot(const Robot&) = delete;
    Robot& operator=(const Robot&) = delete;

    // Next step: when a visible, enabled window with this caption (and, when TextContains
    // is not empty, a message-box text or control text containing it) appears, run Act on
    // it from the robot's thread. Steps run in order, each once.
    Robot& Then(const std::string& Caption, std::function<void(HWND)> Act,
                const std::string& TextContains = "");
    // Posts WM_COMMAND with the control id, as a click on that button (IDOK, IDYES, ...).
    Robot& Press(const std::string& Caption, int Id, const std::string& TextContains = "");
    // Sets the text of an entry field, then presses a button.
    Robot& TypeAndPress(const std::string& Caption, int EditId, const std::string& Text, int Id);

    bool Done() const;                          // every step has run
    std::vector<std::string> Seen() const;      // "caption|text" of each window acted on
    std::string Pending() const;                // description of the first step not run

    struct Impl;

private:
    Impl* P;
};

// The text of a message box (its static control), or of a window's first EDIT/STATIC.
std::string WindowTextOf(HWND Window);

// The runtime's "Application Error" box that the process shows, once visible; else null.
HWND ErrorBoxOf(DWORD Process);
