/*
 * Runs a watcher thread that checks, every 20 ms, the top-level windows of the thread that built
 * the Robot. When a window matches the current step's caption, and its text when the step asks for
 * it, the thread records the match and runs the step's action, then waits for the next step. Steps
 * are added under one mutex by Then, Press and TypeAndPress, and Done, Seen and Pending read the
 * same state under that lock. A step that finds no window for 30 seconds ends the whole process
 * with exit code 3.
 */
#include "tests/support/robot.h"

#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// One step of the script; Act is called on the robot's thread with the matched window.
struct Step {
    std::string Caption;
    std::string TextContains;
    std::function<void(HWND)> Act;
};

// GetWindowTextA would send WM_GETTEXT and wait for the window's thread without end; that
// thread may be past its modal loops (in the robot's destructor, say) and answer no more.
std::string CaptionOf(HWND Window) {
    // The text is cut at 511 characters; on a timeout the buffer stays zeroed, so the result is
    // empty and matches only a step whose caption is empty.
    char text[512] = {};
    SendMessageTimeoutA(Window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000,
                        nullptr);
    return text;
}

// Filled by CollectWindow with the candidate windows of one enumeration, in the order Windows
// reports them.
struct Candidate {
    DWORD Thread;
    std::vector<HWND> Windows;
};

// A modal dialog disables its owner, so skipping disabled windows leaves only the window that
// currently takes input; returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectWindow(HWND Window, LPARAM Param) {
    auto* found = reinterpret_cast<Candidate*>(Param);
    if (IsWindowVisible(Window) && IsWindowEnabled(Window)) found->Windows.push_back(Window);
    return TRUE;
}

// The class names are compared case-insensitively, and EnumChildWindows also visits grandchildren,
// so nested Static and Edit controls are included too; each text is cut at 4095 characters.
BOOL CALLBACK CollectChildText(HWND Child, LPARAM Param) {
    auto* text = reinterpret_cast<std::string*>(Param);
    char cls[64] = {};
    GetClassNameA(Child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0 || lstrcmpiA(cls, "Edit") == 0) {
        char buf[4096] = {};
        // WM_GETTEXT across threads is answered by the modal loop of the owning thread.
        SendMessageTimeoutA(Child, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                            1000, nullptr);
        // The newline goes only between pieces, so one control gives its text alone; an empty
        // control after another still adds a newline.
        if (!text->empty()) *text += "\n";
        *text += buf;
    }
    return TRUE;
}

}  // namespace

// Returns an empty string when the window has no Static or Edit descendant.
std::string WindowTextOf(HWND Window) {
    std::string text;
    EnumChildWindows(Window, CollectChildText, reinterpret_cast<LPARAM>(&text));
    return text;
}

// WatchedThread is taken when the Robot is constructed, which is on the constructing thread. Lock
// guards Steps, Next and SeenLog; Stop is atomic because the destructor sets it while Run reads it
// without the lock.
struct Robot::Impl {
    DWORD WatchedThread = GetCurrentThreadId();
    mutable std::mutex Lock;
    std::vector<Step> Steps;
    // The index of the first step not yet matched; Run advances it before the step's Act runs.
    size_t Next = 0;
    std::vector<std::string> SeenLog;
    std::atomic<bool> Stop{false};
    std::thread Worker;

    void Run() {
        HWND lastActed = nullptr;
        auto lastTime = std::chrono::steady_clock::now();
        // Stop is read once per pass, so the destructor can wait for one whole pass, including the
        // up-to-one-second text timeouts of each window.
        while (!Stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The step is copied so that Act runs without the lock, and Then can grow Steps in the
            // meantime.
            Step step;
            {
                std::lock_guard<std::mutex> guard(Lock);
                // While nothing is pending the timer keeps restarting, so a step appended later
                // gets its full 30 seconds from about the time it was added.
                if (Next >= Steps.size()) {
                    lastTime = std::chrono::steady_clock::now();
                    continue;
                }
                step = Steps[Next];
            }
            // A window that never comes would leave the test hanging in a modal loop:
            // fail loudly instead, naming the step.
            if (std::chrono::steady_clock::now() - lastTime > std::chrono::seconds(30)) {
                std::fprintf(stderr, "ROBOT: gave up waiting for window \"%s\"%s%s\n", step.Caption.c_str(),
                             step.TextContains.empty() ? "" : " showing ", step.TextContains.c_str());
                std::fflush(stderr);
                ExitProcess(3);
            }
            Candidate found{WatchedThread, {}};
            EnumThreadWindows(WatchedThread, CollectWindow, reinterpret_cast<LPARAM>(&found));
            for (HWND window : found.Windows) {
                // Give the window we just answered time to react before it can match again.
                if (window == lastActed &&
                    std::chrono::steady_clock::now() - lastTime < std::chrono::milliseconds(300))
                    continue;
                if (CaptionOf(window) != step.Caption) continue;
                std::string text = WindowTextOf(window);
                if (!step.TextContains.empty() && text.find(step.TextContains) == std::string::npos) continue;
                {
                    std::lock_guard<std::mutex> guard(Lock);
                    SeenLog.push_back(step.Caption + "|" + text);
                    // Next moves before Act runs, so Done can report true while the last action is
                    // still running.
                    ++Next;
                }
                step.Act(window);
                lastActed = window;
                lastTime = std::chrono::steady_clock::now();
                break;
            }
        }
    }
};

// Impl is built before the thread starts, so WatchedThread is the caller's thread and not the
// worker's.
Robot::Robot() : P(new Impl) { P->Worker = std::thread([this] { P->Run(); }); }

// Stop and join come before delete, so Run never touches a freed Impl; windows still open stay
// open.
Robot::~Robot() {
    P->Stop = true;
    P->Worker.join();
    delete P;
}

// Takes the lock because the worker may be copying from Steps at the same moment.
Robot& Robot::Then(const std::string& Caption, std::function<void(HWND)> Act, const std::string& TextContains) {
    std::lock_guard<std::mutex> guard(P->Lock);
    P->Steps.push_back({Caption, TextContains, std::move(Act)});
    return *this;
}

// The message is posted, so the robot thread does not wait for the dialog's handler; lParam
// carries the button's handle as a real click does, or null when the window has no control with
// that id.
Robot& Robot::Press(const std::string& Caption, int Id, const std::string& TextContains) {
    return Then(
        Caption,
        [Id](HWND window) {
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, Id)));
        },
        TextContains);
}

// WM_SETTEXT is sent and returns only once the text is set, so the text is already in place when
// the posted click is handled; this step has no text filter.
Robot& Robot::TypeAndPress(const std::string& Caption, int EditId, const std::string& Text, int Id) {
    return Then(Caption, [EditId, Text, Id](HWND window) {
        SendDlgItemMessageA(window, EditId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text.c_str()));
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, Id)));
    });
}

bool Robot::Done() const {
    std::lock_guard<std::mutex> guard(P->Lock);
    return P->Next >= P->Steps.size();
}

std::vector<std::string> Robot::Seen() const {
    std::lock_guard<std::mutex> guard(P->Lock);
    return P->SeenLog;
}

// Steps are shown counted from 1: with Next at 0, caption "Setup" and filter "Ready", the result
// is step 1: window "Setup" showing "Ready".
std::string Robot::Pending() const {
    std::lock_guard<std::mutex> guard(P->Lock);
    if (P->Next >= P->Steps.size()) return "";
    const Step& step = P->Steps[P->Next];
    return "step " + std::to_string(P->Next + 1) + ": window \"" + step.Caption + "\"" +
           (step.TextContains.empty() ? "" : " showing \"" + step.TextContains + "\"");
}

namespace {

struct TErrorBoxSearch {
    DWORD Process;
    HWND Found = nullptr;
};

// Looks at every top-level window and stops, by returning FALSE, at the first visible one that
// belongs to the process and whose caption is exactly "Application Error".
BOOL CALLBACK FindErrorBox(HWND Window, LPARAM Param) {
    auto* search = reinterpret_cast<TErrorBoxSearch*>(Param);
    DWORD process = 0;
    GetWindowThreadProcessId(Window, &process);
    if (process != search->Process || !IsWindowVisible(Window)) return TRUE;
    char caption[64] = {};
    GetWindowTextA(Window, caption, sizeof caption);
    if (std::string(caption) != "Application Error") return TRUE;
    search->Found = Window;
    return FALSE;
}

}  // namespace

// Returns null when no such window is found at the moment of the call.
HWND ErrorBoxOf(DWORD Process) {
    TErrorBoxSearch search{Process};
    EnumWindows(FindErrorBox, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}
