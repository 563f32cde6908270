// The progress meter on a real window under Wine: what it draws, when it draws, and the
// percentage it carries from one page to the next. Pixels are read back from the page.
#include <windows.h>

#include <gtest/gtest.h>

#include "payload/progress_meter.h"
#include "rules/meter_math.h"
#include "runtime/run_state.h"
#include "state/shared_state.h"

namespace {

constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF Marker = RGB(0, 0, 255);  // painted by the test, never by the meter

void Pump() {
    // Let the page and its frame finish painting, so nothing repaints over the meter later.
    for (int round = 0; round < 20; ++round) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

// A stand-in for a progress page: a popup with a caption and the black frame with id 101.
// No background brush, so a late repaint of the page cannot wipe what the meter drew.
class TestPage {
public:
    TestPage() {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "QuorbelMeterTestPage";
            RegisterClassA(&wc);
            registered = true;
        }
        Window = CreateWindowExA(0, "QuorbelMeterTestPage", "Progress", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                 40, 30, 320, 140, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        CreateWindowExA(0, "STATIC", "frame", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 20, 50, 240, 20, Window,
                        reinterpret_cast<HMENU>(101), GetModuleHandleA(nullptr), nullptr);
        UpdateWindow(Window);
        Pump();
    }
    ~TestPage() { DestroyWindow(Window); }
    TestPage(const TestPage&) = delete;
    TestPage& operator=(const TestPage&) = delete;

    // The bar as the meter computes it; only differences of the rectangles count, so the
    // centring does not change it.
    TMeterGeometry Geometry() const {
        RECT f, p;
        GetWindowRect(GetDlgItem(Window, 101), &f);
        GetWindowRect(Window, &p);
        return MeterGeometry({f.left, f.top, f.right, f.bottom}, {p.left, p.top, p.right, p.bottom},
                             GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYCAPTION),
                             GetSystemMetrics(SM_CYBORDER));
    }

    COLORREF Pixel(int X, int Y) const {
        HDC dc = GetDC(Window);
        const COLORREF c = GetPixel(dc, X, Y);
        ReleaseDC(Window, dc);
        return c;
    }

    // Covers the bar and a margin right of it with the marker colour.
    void Mark() const {
        const TMeterGeometry g = Geometry();
        HDC dc = GetDC(Window);
        HBRUSH brush = CreateSolidBrush(Marker);
        RECT r{g.BarLeft - 2, g.BarTop - 2, g.BarRight + 20, g.BarBottom + 2};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        ReleaseDC(Window, dc);
    }

    int CountPixels(COLORREF Colour, int Left, int Top, int Right, int Bottom) const {
        HDC dc = GetDC(Window);
        int n = 0;
        for (int y = Top; y < Bottom; ++y)
            for (int x = Left; x < Right; ++x) n += GetPixel(dc, x, y) == Colour;
        ReleaseDC(Window, dc);
        return n;
    }

    HWND Window = nullptr;
};

// One page serves every test: Wine takes two seconds to destroy a visible window when no
// window manager runs.
class ProgressMeterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Shared = new TestPage; }
    static void TearDownTestSuite() {
        delete Shared;
        Shared = nullptr;
    }
    void SetUp() override {
        ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
        ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    }
    static TestPage* Shared;
};

TestPage* ProgressMeterTest::Shared = nullptr;

}  // namespace

TEST_F(ProgressMeterTest, AttachCentresThePageRaisesTheFlagAndDrawsNothing) {
    TestPage& page = *Shared;
    SetWindowPos(page.Window, HWND_TOP, 40, 30, 0, 0, SWP_NOSIZE);
    Pump();
    const TMeterGeometry g = page.Geometry();
    ASSERT_GT(g.ScaleWidth, 100);
    page.Mark();
    ContinueFlag = 0;

    AttachMeter(page.Window);
    RECT r;
    GetWindowRect(page.Window, &r);
    EXPECT_EQ(r.left, CentreOrigin(ScreenWidth, 320));
    EXPECT_EQ(r.top, CentreOrigin(ScreenHeight, 140));
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(ContinueFlag, 1);
    EXPECT_EQ(page.Pixel(g.BarLeft + 1, g.BarTop + 1), Marker);
    DetachMeter();
}

TEST_F(ProgressMeterTest, BarIsRedUpToTheFillEdgeThenWhiteWithTheTextInBlack) {
    TestPage& page = *Shared;
    const TMeterGeometry g = page.Geometry();
    AttachMeter(page.Window);
    page.Mark();

    UpdateMeter(1, 4, true, false);
    const int fill = MeterFillX(g, 1, 4);
    EXPECT_EQ(MeterShownPercent(), 25);
    ASSERT_LT(fill + 1, g.TextX);  // the columns read below lie left of the text
    const int y = g.BarTop + 1;
    EXPECT_EQ(page.Pixel(g.BarLeft, y), Red);
    EXPECT_EQ(page.Pixel(fill - 1, y), Red);
    EXPECT_EQ(page.Pixel(fill, y), White);
    EXPECT_EQ(page.Pixel(g.BarRight - 1, y), White);
    EXPECT_EQ(page.Pixel(g.BarRight, y), Marker);  // Rectangle leaves its right edge alone
    EXPECT_EQ(page.Pixel(g.BarLeft, g.BarBottom), Marker);
    EXPECT_GT(page.CountPixels(Black, g.TextX, g.TextY, g.TextX + 40, g.TextY + 16), 10);

    UpdateMeter(4, 4, false, false);  // complete: the red reaches BarRight itself
    EXPECT_EQ(page.Pixel(g.BarRight, y), Red);
    EXPECT_EQ(page.Pixel(g.BarRight + 1, y), Marker);
    DetachMeter();
}

TEST_F(ProgressMeterTest, DrawsOnlyWhenThePercentageChangesOrIsForced) {
    TestPage& page = *Shared;
    const TMeterGeometry g = page.Geometry();
    AttachMeter(page.Window);
    const int x = g.BarLeft + 1;
    const int y = g.BarTop + 1;

    struct Step {
        const char* What;
        int32_t Done, Total;
        bool Force, Cap;
        bool Drawn;
        int32_t ShownAfter;
    };
    const Step steps[] = {
        {"first, forced", 30, 100, true, false, true, 30},
        {"same percentage", 301, 1000, false, false, false, 30},
        {"same percentage, forced", 30, 100, true, false, true, 30},
        {"changed", 31, 100, false, false, true, 31},
        {"above 100 with the cap", 101, 100, false, true, false, 31},
        {"100 with the cap", 100, 100, false, true, true, 100},
        {"above 100 without the cap", 101, 100, false, false, true, 101},
        {"forced above 100 with the cap", 102, 100, true, true, false, -1},
    };
    for (const Step& s : steps) {
        page.Mark();
        UpdateMeter(s.Done, s.Total, s.Force, s.Cap);
        EXPECT_EQ(page.Pixel(x, y), s.Drawn ? Red : Marker) << s.What;
        EXPECT_EQ(MeterShownPercent(), s.ShownAfter) << s.What;
    }
    DetachMeter();
}

TEST_F(ProgressMeterTest, AboveHundredTheBarRunsPastItsEnd) {
    TestPage& page = *Shared;
    const TMeterGeometry g = page.Geometry();
    AttachMeter(page.Window);
    page.Mark();
    UpdateMeter(110, 100, true, false);
    EXPECT_EQ(page.Pixel(g.BarRight + 1, g.BarTop + 1), Red);
    EXPECT_EQ(MeterShownPercent(), 110);
    DetachMeter();
}

TEST_F(ProgressMeterTest, TheNextPageStartsFromThePercentageDrawnLast) {
    TestPage& page = *Shared;
    const TMeterGeometry g = page.Geometry();
    AttachMeter(page.Window);  // the Volume assembly page
    UpdateMeter(2, 5, true, false);
    DetachMeter();
    EXPECT_EQ(MeterShownPercent(), 40);

    AttachMeter(page.Window);  // the Unpack page
    EXPECT_EQ(MeterShownPercent(), 40);  // attaching does not reset it
    page.Mark();
    UpdateMeter(40, 100, false, false);
    EXPECT_EQ(page.Pixel(g.BarLeft + 1, g.BarTop + 1), Marker);
    UpdateMeter(41, 100, false, false);
    EXPECT_EQ(page.Pixel(g.BarLeft + 1, g.BarTop + 1), Red);
    EXPECT_EQ(MeterShownPercent(), 41);
    DetachMeter();
}

TEST_F(ProgressMeterTest, RepeatedPagesLeaveNoDrawingObjectsBehind) {
    // Every attachment takes a DC and five objects; a detach that forgot one would make
    // the process's GDI object count grow with each page.
    TestPage& page = *Shared;
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (before == 0) GTEST_SKIP() << "GetGuiResources does not count GDI objects here";
    for (int i = 0; i < 50; ++i) {
        AttachMeter(page.Window);
        UpdateMeter(i, 50, true, false);
        DetachMeter();
    }
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 2);
}
