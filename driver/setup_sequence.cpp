#include "driver/setup_sequence.h"

#include "driver/backdrop.h"
#include "driver/session_end.h"
#include "integration/product_start.h"
#include "integration/shortcut.h"
#include "journal/run_journal.h"
#include "pages/destination_page.h"
#include "pages/group_page.h"
#include "pages/license_page.h"
#include "payload/assembly_page.h"
#include "payload/stream_adapters.h"
#include "payload/unpack_page.h"
#include "rules/uninstall_entry.h"
#include "runtime/error_report.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/held_folder.h"
#include "runtime/reg_ini_file.h"
#include "runtime/run_log.h"
#include "runtime/text.h"
#include "runtime/user_messages.h"
#include "state/shared_state.h"

namespace {

std::string Listed(const std::vector<std::string>& Lines);

enum : size_t { DestinationPage, LicensePage, AssemblyPage, UnpackPage, GroupPage };

uint8_t* AllocateDecoderBuffer() {
    auto* block = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, DecoderBufferSize));
    if (block == nullptr) throw EOutOfMemory();
    return block;
}

// Rolls the run back and tells the user what could not be undone (another program holds
// the file), so that no earlier file waits under its aside name unannounced.
// A file the run had created and that another has replaced since (another program, the
// user) is kept: it is no longer the run's to delete.
std::string KeptText(const std::vector<std::string>& Kept) {
    if (Kept.empty()) return "";
    std::string text = "\r\n\r\nThese files were kept, because they are no longer the ones the installation wrote:\r\n";
    for (const std::string& line : Kept) text += "\r\n" + line;
    return text;
}

void RollBackAndReport(HWND Owner, UINT Modality) {
    const std::vector<std::string> left = RollBack();
    LogLine(left.empty() ? "Everything the run had changed is put back." : "Put back, except what another program uses.");
    for (const std::string& kept : KeptByUndo()) LogLine("Kept (no longer the file the run wrote): " + kept);
    if (left.empty()) {
        if (!KeptByUndo().empty())
            ShowMessage(Owner, KeptText(KeptByUndo()).substr(4), ProductName, MB_OK | MB_ICONWARNING | Modality);
        return;
    }
    std::string text = "Some files could not be put back as they were before the installation, because "
                       "another program uses them:\r\n";
    for (const std::string& line : left) text += "\r\n" + line;
    text += "\r\n\r\nClose that program, then delete the new files and rename each earlier file back to its name.";
    text += KeptText(KeptByUndo());
    ShowMessage(Owner, text, ProductName, MB_OK | MB_ICONWARNING | Modality);
}

// An error that nothing handles ends the program through the runtime's report; the runtime
// has closed the run's files by then, so the earlier installation can come back.
void RollBackAfterFatalError() noexcept {
    try {
        RollBackAndReport(nullptr, MB_TASKMODAL);
    } catch (...) {
    }
}

void StartUp(WNDCLASSA& BackdropClass) {
    SetFatalErrorCleanUp(RollBackAfterFatalError);
    RunUnfinishedChanged = SessionEndBlocked;

    BackdropClass = WNDCLASSA{};
    BackdropClass.style = CS_PARENTDC;
    BackdropClass.lpfnWndProc = BackdropWindowProc;
    BackdropClass.lpszClassName = "HDSetUp";

    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string own = path;
    const size_t cut = own.find_last_of("\\:");
    SourceDir = cut == std::string::npos ? std::string() : own.substr(0, cut + 1);

    DecoderInBuffer = AllocateDecoderBuffer();
    DecoderOutBuffer = AllocateDecoderBuffer();
    DecoderReadProc = ArchiveReader;
    DecoderWriteProc = UnpackedWriter;
    ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    ScreenHeight = GetSystemMetrics(SM_CYSCREEN);

    HINSTANCE instance = GetModuleHandleA(nullptr);
    BackdropClass.hInstance = instance;
    RegisterClassA(&BackdropClass);
    // No window at all in a run without one (/VERYSILENT): the backdrop is made, and never shown.
    const DWORD shown = Switches.Mode == TRunMode::VerySilent ? 0 : WS_VISIBLE;
    BackdropWindow = CreateWindowExA(0, "HDSetUp", "Installation", WS_POPUP | shown, 0, 0, ScreenWidth,
                                     ScreenHeight, nullptr, nullptr, instance, nullptr);
    LogoBitmap = LoadBitmapA(instance, "logo");
    GetWindowsDirectoryA(WindowsDir, sizeof WindowsDir);
    AbortFlag = false;
}

// An unattended run shows no page that asks (each answers itself with the switches'
// values), and in a run without any window (/VERYSILENT) no page at all. Such a page runs
// as ever, only never shown: DialogBox shows a dialog whatever its template says, so every
// move that would show it is turned into one that does not.
DLGPROC UnseenPagesProc = nullptr;

INT_PTR CALLBACK UnseenPageProc(HWND Page, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(LParam)->flags &= ~UINT{SWP_SHOWWINDOW};
    return UnseenPagesProc(Page, Message, WParam, LParam);
}

bool PageUnseen(size_t Index) {
    if (!UnattendedRun()) return false;
    return Switches.Mode == TRunMode::VerySilent || Index == DestinationPage || Index == LicensePage ||
           Index == GroupPage;
}

// Runs one page; false when its template is missing (the page did not run).
bool RunPage(const TSetupPage& Page, size_t Index) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(instance, Page.Template, MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    if (loaded == nullptr) return false;
    DLGPROC proc = Page.Proc;
    if (PageUnseen(Index)) {
        UnseenPagesProc = Page.Proc;
        proc = UnseenPageProc;
    }
    PageResult = static_cast<int32_t>(DialogBoxParamA(instance, Page.Template, BackdropWindow, proc, 0));
    FreeResource(loaded);
    return true;
}

void AbortCleanUp() {
    // Only what this run created goes, and what it moved aside comes back: an earlier
    // installation in the same folder, or the setup's own folder, is as it was. A page that
    // stopped with a file still open would make Windows refuse both.
    CloseAllOpenFiles();
    if (RunEnd != TRunEnd::Cancelled && RunEnd != TRunEnd::BadCommandLine) RunEnd = TRunEnd::Failed;
    RollBackAndReport(BackdropWindow, 0);
    ShowMessage(BackdropWindow, AbortMessage, ProductName, MB_OK);
}

// The journal before the run's first change, with its destination: one that cannot be
// made stops the setup with its reason while nothing has been changed yet.
bool StartRunJournal() {
    // Held since the Destination page; a run started without it holds it here.
    std::string fault;
    if (!HoldFolder(DestDir, fault)) {
        const std::string text = DestinationRefusedMessage(DestDir, fault) + "\r\n\r\nNothing has been installed. " +
                                 AbortMessage;
        ShowMessage(BackdropWindow, text, ProductName, MB_OK | MB_ICONSTOP);
        RunEnd = TRunEnd::Failed;
        return false;
    }
    try {
        StartJournal(DestDir);
        LogLine("Journal: " + JournalPath());
        return true;
    } catch (const EJournalWrite& error) {
        const std::string text = error.Message() + "\r\n\r\nNothing has been installed. " + AbortMessage;
        ShowMessage(BackdropWindow, text, ProductName, MB_OK | MB_ICONSTOP);
        RunEnd = TRunEnd::Failed;
        return false;
    }
}

// The completion. An elevated setup starts the product only as a child of the desktop's
// shell; where no shell can be its parent, the product is not started, and the completion
// says how to start it from the Start menu instead of asking.
void AskToRun(bool LinkMade) {
    const std::string startItYourself =
        StartItYourselfSentence(ProductName, GroupName, LinkMade, JoinPath(DestDir, ChangeFileExt(MainExeName, ".Exe")));
    // Unattended the product never starts: the one who deploys is not its user.
    if (UnattendedRun()) {
        LogLine(std::string(ProductName) + " is not started: an unattended run never starts it.");
        return;
    }
    if (PlannedProductStart() == TStartWay::NotStarted || Switches.NoRun) {
        if (Switches.NoRun) LogLine(std::string(ProductName) + " is not started: /NORUN.");
        const std::string completion = CompletionMessage;  // "... installed.\r\n\r\nDo you wish to run "
        const std::string done = completion.substr(0, completion.find("\r\n")) + "\r\n\r\n" + startItYourself;
        ShowMessage(nullptr, done, ProductName, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::string question = std::string(CompletionMessage) + ProductName + "?";
    if (ShowMessage(nullptr, question, ProductName, MB_YESNO) != IDYES) return;
    if (LaunchProduct() == TProductStart::NotStarted) {
        // The shell's process would not take it after all.
        const std::string text = std::string(ProductName) + " was not started, because it could not be given the rights of the user at the desktop. " +
                                 startItYourself;
        ShowMessage(nullptr, text, ProductName, MB_OK | MB_ICONINFORMATION);
    }
}

// The whole sequence; returns when it reaches its end.
void RunSequence() {
    bool linkMade = false;
    for (size_t index = 0; index < std::size(SetupPages); ++index) {
        const TSetupPage& page = SetupPages[index];
        if (!RunPage(page, index)) {
            if (page.WhenMissing == TMissingTemplate::End) {
                RunEnd = TRunEnd::LeftBeforeStart;
                return;
            }
            if (page.WhenMissing == TMissingTemplate::Skip) continue;
            AbortFlag = true;
            break;
        }
        if (index == GroupPage) {
            if (PageResult == 1) linkMade = CreateProgramShortcut();
            break;
        }
        if (PageResult != 1) {
            AbortFlag = true;
            break;
        }
        if (index == DestinationPage && !StartRunJournal()) return;
    }
    if (AbortFlag) {
        AbortCleanUp();
        return;
    }
    // The commit, in an order that a cut anywhere leaves either the earlier installation
    // (recorded, so the next start puts it back) or the new one complete: the new files on
    // the disk first, then the uninstall entry (its earlier values recorded), then the
    // commit record, and only then do the earlier files go. Until the commit record the run
    // can still fail (the entry's write raises without the right to HKEY_LOCAL_MACHINE) and
    // gives the earlier files back.
    FlushRecordedFiles();
    WriteUninstallEntry();
    CommitJournal();
    if (!AsideFilesLeft().empty())
        ShowMessage(BackdropWindow,
                    "These earlier files could not be deleted; delete them when no program uses them any more:\r\n" +
                        Listed(AsideFilesLeft()),
                    ProductName, MB_OK | MB_ICONWARNING);
    AskToRun(linkMade);
}

std::string Listed(const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) text += "\r\n" + line;
    return text;
}

// A run that an earlier start left unfinished (power cut, the process ended, the session
// ended) is finished or undone before anything else. False when the setup must not go on:
// a new run would start its journal over the one that still waits.
bool RecoverEarlierRun() {
    const TRecovery recovery = RecoverUnfinishedRun();
    // Another user can have written these: never read or touched, and no reason to stop,
    // since this run keeps its journal where no other user can write.
    if (!recovery.Foreign.empty()) {
        std::string text;
        for (const std::string& line : recovery.Foreign) text += (text.empty() ? "" : "\r\n\r\n") + line;
        ShowMessage(BackdropWindow, text, ProductName, MB_OK | MB_ICONWARNING);
    }
    const std::string interrupted = std::string("The last installation of ") + ProductName + " was interrupted";
    std::string text;
    UINT icon = MB_ICONWARNING;
    switch (recovery.Outcome) {
    case TRecoveryOutcome::Nothing:
    case TRecoveryOutcome::Finished:
        return true;  // a committed run lacked only its clean-up: nothing to tell
    case TRecoveryOutcome::RolledBack:
        if (recovery.Lost.empty()) {
            text = interrupted + ".\r\n\r\nThe files it had changed have been put back as they were." +
                   KeptText(recovery.Kept);
        } else {
            // Another program held these, so the run wrote over them in place.
            text = interrupted + ".\r\n\r\nThe files it had changed have been put back as they were, except these, "
                                 "which were in use and had to be written over in place:\r\n" +
                   Listed(recovery.Lost) + "\r\n\r\nThey are incomplete now. Install again to repair them." +
                   KeptText(recovery.Kept);
        }
        ShowMessage(BackdropWindow, text, ProductName,
                    MB_OK | (recovery.Lost.empty() && recovery.Kept.empty() ? UINT{MB_ICONINFORMATION}
                                                                            : UINT{MB_ICONWARNING}));
        return true;
    case TRecoveryOutcome::Busy:
        text = std::string(ProductName) + " is being installed by another setup program right now. Wait until it "
                                          "has ended, then start the setup again if you need to.";
        RunEnd = TRunEnd::AnotherRunning;
        break;
    case TRecoveryOutcome::Incomplete:
        text = interrupted + ". The setup has put back what it could, but some files could not be put back as "
                             "they were, because another program uses them:\r\n" +
               Listed(recovery.Left) +
               "\r\n\r\nClose that program, then start the setup again: it will finish putting them back.";
        break;
    case TRecoveryOutcome::Unreadable:
        icon = MB_ICONSTOP;
        text = interrupted + ", but the setup's record of the files it had changed cannot be used:\r\n\r\n" +
               recovery.Path + "\r\n" + recovery.Fault + ".\r\n\r\nNothing has been changed. ";
        if (recovery.OtherVersion)
            text += "Start the setup of the version of " + std::string(ProductName) +
                    " that was being installed: it will finish or undo that installation.";
        else
            text += "Where an earlier file of " + std::string(ProductName) +
                    " was replaced, it may wait in its own folder as ~<name>.QuorbelSetup-<n>.old; rename it back "
                    "to its name if the new one does not work. Then delete the file named above and start the "
                    "setup again.";
        break;
    }
    if (RunEnd != TRunEnd::AnotherRunning) RunEnd = TRunEnd::Failed;
    ShowMessage(BackdropWindow, text, ProductName, MB_OK | icon);
    return false;
}

}  // namespace

TSetupPage SetupPages[5] = {
    {"Main", DestinationPageProc, TMissingTemplate::End},
    {"License", LicensePageProc, TMissingTemplate::Skip},
    {"IProgress", AssemblyPageProc, TMissingTemplate::Abort},
    {"Progress", UnpackPageProc, TMissingTemplate::Abort},
    {"Group", GroupPageProc, TMissingTemplate::Abort},
};

void WriteUninstallEntry() {
    SYSTEMTIME today{};
    GetLocalTime(&today);
    // The size the catalog gives for the product's files: what Apps & features shows.
    const std::vector<TEntryValue> values =
        UninstallEntryValues(DestDir, static_cast<uint64_t>(TotalUnpackedSize > 0 ? TotalUnpackedSize : 0), today.wYear,
                             today.wMonth, today.wDay);
    // The earlier entry's values, or their absence, go into the journal first, so that a run
    // cut off before its commit gives the earlier installation its entry back.
    const std::string key = std::string(UninstallParentKey) + "\\" + ProductName;
    RecordRegistryValues(HKEY_LOCAL_MACHINE, key, UninstallEntryNames());
    {
        // Through the registry class, as ever: it opens (and creates) its path below
        // HKEY_CURRENT_USER first, then the entry below HKEY_LOCAL_MACHINE, and raises
        // ERegistryException where a value cannot be stored, before the commit.
        TRegIniFile registry(UninstallParentKey);
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.OpenKey(UninstallParentKey, true);
        // UnInstallString quoted: unquoted, a path with spaces below a folder that users can
        // write would let Windows start "C:\Program.exe" or the like in its place.
        for (const TEntryValue& value : values) {
            if (value.Type != TEntryValueType::Text) continue;
            registry.WriteString(ProductName, value.Name, value.Text);
            LogLine("Uninstall entry: " + value.Name + " = " + value.Text);
        }
    }
    // The numbers as REG_DWORD, where Windows reads them.
    HKEY entry = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &entry);
    if (result != ERROR_SUCCESS) throw ERegistryException("Failed to create key " + key);
    for (const TEntryValue& value : values) {
        if (value.Type != TEntryValueType::Number) continue;
        const DWORD number = value.Number;
        result = RegSetValueExA(entry, value.Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number);
        if (result != ERROR_SUCCESS) {
            RegCloseKey(entry);
            throw ERegistryException("Failed to set data for '" + value.Name + "'");
        }
        LogLine("Uninstall entry: " + value.Name + " = " + std::to_string(number));
    }
    RegFlushKey(entry);  // on the disk before the commit record
    RegCloseKey(entry);
}

TProductStart LaunchProduct() {
    MainExeName = ChangeFileExt(MainExeName, ".Exe");
    const std::string program = JoinPath(DestDir, MainExeName);
    // Not with this program's administrator rights: with those of the user at the desktop.
    return StartProduct(program, DestDir, BackdropWindow);
}

int RunSetup() {
    WNDCLASSA backdropClass;
    RunEnd = TRunEnd::Completed;
    StartUp(backdropClass);
    if (RecoverEarlierRun()) RunSequence();
    SetFatalErrorCleanUp(nullptr);
    HeapFree(GetProcessHeap(), 0, DecoderInBuffer);
    HeapFree(GetProcessHeap(), 0, DecoderOutBuffer);
    DecoderInBuffer = DecoderOutBuffer = nullptr;
    return SetupExitCode(UnattendedRun(), RunEnd, RestartNeeded());
}
