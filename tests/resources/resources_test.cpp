// The program's resources as the pages and the backdrop find them: the five dialog
// templates read back from the linked resource data, the logo's three sizes, the icon and
// the licence.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "resources/license_text.h"
#include "rules/logo_art.h"
#include "tests/resources/dialog_template.h"

namespace {

// Style bits every expected control carries.
constexpr uint32_t Child = WS_CHILD | WS_VISIBLE;
// Style every page template is expected to have; for example, without DS_SETFONT the parser would
// read no point size or font.
constexpr uint32_t PageStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// One control as the page code expects it, listed in template order.
struct ExpectedItem {
    int Id;
    const char* Class;
    int X, Y, Width, Height;
    uint32_t Style;
    const char* Text;  // nullptr: not compared (replaced at run time)
};

struct ExpectedDialog {
    const char* Name;
    uint32_t Style;
    int X, Y, Width, Height;
    const char* Caption;
    std::vector<ExpectedItem> Items;
};

// Lets gtest print a failing parameter by its template name instead of its raw bytes.
void PrintTo(const ExpectedDialog& Dialog, std::ostream* Out) { *Out << Dialog.Name; }

// A function-local static, so the vector is built once and ValuesIn reads a table that outlives
// the test registration.
const std::vector<ExpectedDialog>& Dialogs() {
    static const std::vector<ExpectedDialog> dialogs = {
        {"Main", PageStyle, 6, 19, 223, 100, "Installation",
         {{1, "BUTTON", 57, 79, 53, 14, Child | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
          {2, "BUTTON", 113, 79, 53, 14, Child | WS_TABSTOP | BS_PUSHBUTTON, "Cancel"},
          // No ES_AUTOHSCROLL: the entry may not grow beyond the visible width.
          {104, "EDIT", 19, 53, 184, 13, Child | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_UPPERCASE, nullptr},
          {-1, "STATIC", 16, 11, 191, 33, Child | WS_GROUP | SS_LEFT,
           "Please enter the drive and directory folder where you would like Quorbel to be located. "
           "To accept the default drive and directory simply press ENTER."}}},
        {"License", PageStyle, 0, 3, 267, 201, "License Agreement",
         {{1, "BUTTON", 158, 184, 50, 14, Child | WS_TABSTOP | BS_DEFPUSHBUTTON, "I Agree"},
          {2, "BUTTON", 211, 184, 50, 14, Child | WS_TABSTOP | BS_PUSHBUTTON, "Exit"},
          {101, "EDIT", 10, 162, 246, 18, Child | WS_TABSTOP | ES_MULTILINE | ES_READONLY,
           "You must agree to the terms of the above License Agreement to install and use Quorbel. "
           "If you do not agree, click on the Exit button."},
          {102, "EDIT", 8, 6, 222, 18, Child | WS_TABSTOP | ES_MULTILINE | ES_READONLY,
           "IMPORTANT: Please read the following License Agreement"}}},
        {"Group", PageStyle, 6, 15, 184, 86, "DIALOG_1",
         {{1, "BUTTON", 50, 67, 39, 14, Child | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
          {2, "BUTTON", 92, 67, 41, 14, Child | WS_TABSTOP | BS_PUSHBUTTON, "Cancel"},
          {102, "EDIT", 11, 44, 162, 12, Child | WS_BORDER | WS_TABSTOP | ES_LEFT, ""},
          {101, "STATIC", 12, 9, 160, 25, Child | WS_GROUP | SS_LEFT,
           "Please enter the name of the program group that you would like Quorbel to use. "
           "To accept the default, simply press ENTER."}}},
        // The progress pages' Cancel has no tab stop; the meter draws over the black frame.
        {"IProgress", PageStyle, 6, 49, 194, 78, "Progress",
         {{2, "BUTTON", 68, 55, 57, 14, Child | BS_PUSHBUTTON, "Cancel"},
          {101, "STATIC", 15, 25, 164, 12, Child | SS_BLACKFRAME, "frame"},
          {-1, "STATIC", 16, 9, 160, 8, Child | WS_GROUP | SS_LEFT, "Installing the Quorbel files."}}},
        {"Progress", PageStyle | DS_NOIDLEMSG, 6, 49, 194, 75, "Progress",
         {{2, "BUTTON", 68, 54, 57, 14, Child | BS_PUSHBUTTON, "Cancel"},
          {101, "STATIC", 15, 25, 164, 12, Child | SS_BLACKFRAME, "frame"},
          {-1, "STATIC", 16, 9, 160, 8, Child | WS_GROUP | SS_LEFT, "Uncompressing the Quorbel files."}}},
    };
    return dialogs;
}

// The bytes of a resource of this program, empty when it is missing.
std::string ResourceBytes(const char* Name, const char* Type) {
    // The null handle names this test program's own module, so these are the resources linked into
    // it.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, Name, Type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) return {};
    // Copies the resource bytes so callers may patch them; an empty string means the resource was
    // not found or not loaded.
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

// Styles are compared as hex text so that a mismatch prints the flag bits readably.
std::string Hex(uint32_t Value) {
    char text[16];
    wsprintfA(text, "0x%08X", Value);
    return text;
}

// Returns 0 for every message, leaving all handling to the dialog manager.
INT_PTR CALLBACK QuietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class DialogTemplates : public testing::TestWithParam<ExpectedDialog> {};

TEST_P(DialogTemplates, MatchThePageTables) {
    const ExpectedDialog& want = GetParam();
    // Templates are found by name, under resource type 5, the dialog type.
    const std::string bytes = ResourceBytes(want.Name, MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    ASSERT_FALSE(bytes.empty()) << "no dialog template \"" << want.Name << "\"";
    DialogTemplate got;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), got, error)) << error;

    EXPECT_EQ(Hex(got.Style), Hex(want.Style));
    // The parser reads a nonzero extended style from either template form, so this catches one in
    // both.
    EXPECT_EQ(got.ExStyle, 0u);
    EXPECT_EQ(got.X, want.X);
    EXPECT_EQ(got.Y, want.Y);
    EXPECT_EQ(got.Width, want.Width);
    EXPECT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.Caption, want.Caption);
    EXPECT_EQ(got.Menu, "");
    EXPECT_EQ(got.Class, "") << "pages use the system's dialog class";
    // With DS_SETFONT set, the parser reads the point size and face name right after the caption.
    EXPECT_EQ(got.PointSize, 8);
    EXPECT_EQ(got.Font, "MS Sans Serif");

    // Template order is the tab order.
    ASSERT_EQ(got.Items.size(), want.Items.size());
    for (size_t i = 0; i < want.Items.size(); ++i) {
        const ExpectedItem& w = want.Items[i];
        const DialogItem& g = got.Items[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(w.Id) + ")");
        EXPECT_EQ(g.Id, w.Id);
        EXPECT_EQ(g.Class, w.Class);
        EXPECT_EQ(g.X, w.X);
        EXPECT_EQ(g.Y, w.Y);
        EXPECT_EQ(g.Width, w.Width);
        EXPECT_EQ(g.Height, w.Height);
        EXPECT_EQ(Hex(g.Style), Hex(w.Style));
        EXPECT_EQ(g.ExStyle, 0u);
        // A null Text skips the comparison, so only text fixed in the template is checked.
        if (w.Text != nullptr) {
            EXPECT_EQ(g.Text, w.Text);
        }
    }
}

// The dialog manager accepts the template and makes each control of the right class.
TEST_P(DialogTemplates, CreateTheirControls) {
    const ExpectedDialog& want = GetParam();
    std::string bytes = ResourceBytes(want.Name, MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    // At least four bytes are needed to patch the style dword below.
    ASSERT_GE(bytes.size(), 4u);
    // Made hidden: without a window manager, Wine waits two seconds for a shown window
    // to be withdrawn when it is destroyed. The plain template starts with its style.
    DWORD style;
    // memcpy avoids an unaligned read of the string's bytes.
    std::memcpy(&style, bytes.data(), sizeof style);
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(bytes.data(), &style, sizeof style);
    // Created without a parent, from the patched copy, so the test never shows a window.
    HWND page = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()),
                                           nullptr, QuietProc, 0);
    ASSERT_NE(page, nullptr) << "error " << GetLastError();
    for (const ExpectedItem& item : want.Items) {
        // Controls with id -1 cannot be looked up by id, so only their presence in the template is
        // checked.
        if (item.Id == -1) continue;
        HWND control = GetDlgItem(page, item.Id);
        ASSERT_NE(control, nullptr) << "id " << item.Id;
        char name[64] = {};
        GetClassNameA(control, name, sizeof name);
        // Compared without regard to case, because the expected class names are uppercase and the
        // system may report them otherwise.
        EXPECT_EQ(lstrcmpiA(name, item.Class), 0) << "id " << item.Id << " is a " << name;
    }
    DestroyWindow(page);
}

INSTANTIATE_TEST_SUITE_P(Pages, DialogTemplates, testing::ValuesIn(Dialogs()),
                         [](const testing::TestParamInfo<ExpectedDialog>& info) { return std::string(info.param.Name); });

// The logo in three sizes of the same art (scripts/make-art), each an 8-bit RLE8 picture
// whose palette entries carry the opacity; the backdrop reads them through DecodeLogoArt.
TEST(Logo, ThreeSizesWithTheirOpacity) {
    // Each name is paired with its scale, so 204 by 66 at 1 becomes 408 by 132 at 2.
    const std::tuple<const char*, int> drawings[] = {{"logo", 1}, {"logo2x", 2}, {"logo3x", 3}};
    for (const auto& [name, scale] : drawings) {
        SCOPED_TRACE(name);
        // Windows reads it as a plain bitmap too.
        HBITMAP logo = LoadBitmapA(GetModuleHandleA(nullptr), name);
        ASSERT_NE(logo, nullptr);
        BITMAP info{};
        ASSERT_NE(GetObjectA(logo, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, 204 * scale);
        EXPECT_EQ(info.bmHeight, 66 * scale);
        DeleteObject(logo);

        const std::string bytes = ResourceBytes(name, MAKEINTRESOURCEA(2) /* RT_BITMAP */);
        // A bitmap resource holds no file header, so its data begins with the BITMAPINFOHEADER.
        ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER header;
        std::memcpy(&header, bytes.data(), sizeof header);
        EXPECT_EQ(header.biBitCount, 8);
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RLE8));
        TLogoArt art;
        // Decodes the same bytes that LoadBitmapA read, so both readers must agree on width and
        // height.
        ASSERT_TRUE(DecodeLogoArt(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), art));
        EXPECT_EQ(art.Width, 204 * scale);
        EXPECT_EQ(art.Height, 66 * scale);
        EXPECT_EQ(art.At(0, 0).Alpha, 0) << "the corner is transparent";
    }
}

TEST(Icon, MainIconIs32By32With16Colours) {
    // The group directory is a 6-byte header (reserved, type, count) followed by one 14-byte entry
    // per image.
    const std::string group = ResourceBytes("MAINICON", MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    ASSERT_GE(group.size(), 6u + 14u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(group.data());
    // Reads a little-endian word at a byte offset of the group data.
    auto word = [&](size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
    EXPECT_EQ(word(2), 1u) << "resource type: icon";
    ASSERT_EQ(word(4), 1u) << "one image";
    // GRPICONDIRENTRY: width, height, colours, reserved, planes, bits, size, id.
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[7], 32);
    EXPECT_EQ(bytes[8], 16);
    // Offset 12 is the entry's bit count; its id sits at offset 18, after the 4-byte image size.
    EXPECT_EQ(word(12), 4u);
    const unsigned id = word(18);

    const std::string image = ResourceBytes(MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3) /* RT_ICON */);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    // An icon's header gives twice the image height, because the colour rows and the mask rows are
    // stacked.
    EXPECT_EQ(header.biHeight, 64) << "colour image and AND mask";
    EXPECT_EQ(header.biBitCount, 4);
    // At 4 bits a 32-pixel row takes 16 bytes, and a 1-bit mask row takes 4. With a 40-byte header
    // the image needs at least 40 + 64 + 512 + 128 = 744 bytes.
    const size_t colours = 16, xorBytes = 16 * 32, andBytes = 4 * 32;
    EXPECT_GE(image.size(), header.biSize + colours * sizeof(RGBQUAD) + xorBytes + andBytes) << "mask cut short";

    HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    GetObjectA(info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, 32);
    DeleteObject(info.hbmMask);
    // A monochrome icon has no colour bitmap, so only a non-null one is deleted.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DestroyIcon(icon);
}

TEST(LicenceText, IsPrintableAsciiInCrLfLines) {
    const std::string text = LicenseText;
    ASSERT_FALSE(text.empty());
    int lines = 0;
    // Each CR must be followed by an LF and each LF preceded by a CR. Lines are counted at the LF,
    // and any other byte must be printable ASCII.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at byte " << i;
        } else if (c == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "LF without CR at byte " << i;
            ++lines;
        } else {
            ASSERT_TRUE(c >= 32 && c < 127) << "byte " << int(c) << " at " << i;
        }
    }
    EXPECT_GE(lines, 20) << "the text is one line: its line ends were lost";
    EXPECT_NE(text.find("Quorbel"), std::string::npos);
    EXPECT_NE(text.find("Halderon Software Ltd."), std::string::npos);
}

}  // namespace
