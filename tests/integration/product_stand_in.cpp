// Started in place of the product: writes the process that started it into "started.txt"
// in its working directory, and ends.
#include <windows.h>
#include <tlhelp32.h>

#include <fstream>

int main() {
    DWORD parent = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    std::ofstream("started.tmp") << parent;
    MoveFileA("started.tmp", "started.txt");  // whole or not there
    return 0;
}
