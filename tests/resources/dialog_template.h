#pragma once
// Reads a dialog template resource (DLGTEMPLATE or DLGTEMPLATEEX) into plain values, so
// that a test can compare it with what the pages expect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DialogItem {
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    int Id = 0;          // -1 for the "no id" 0xFFFF of a plain template
    std::string Class;   // predefined ordinals by name ("BUTTON", "EDIT", "STATIC", ...)
    std::string Text;    // "#n" for an ordinal
};

struct DialogTemplate {
    bool Extended = false;
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::string Menu;
    std::string Class;
    std::string Caption;
    int PointSize = 0;   // 0 without DS_SETFONT
    std::string Font;
    std::vector<DialogItem> Items;
};

// False, with the reason in Error, when the bytes end before the template does.
bool ParseDialogTemplate(const void* Data, size_t Size, DialogTemplate& Out, std::string& Error);
