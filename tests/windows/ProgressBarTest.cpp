// The percentage bar on a real native progress window: painted by the system
// through its paint message and read back from the window's pixels.
#include "controls/TextProgressCtrl.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const int kWidth = 262;
const int kHeight = 20;
const COLORREF kScribble = RGB(255, 0, 255);

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[y * width + x]; }
};

// Runs draw(dc) on a fresh 32-bit off-screen bitmap and returns its pixels.
Picture Render(int width, int height, const std::function<void(HDC)>& draw)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    draw(dc);
    ::GdiFlush();
    Picture picture{width, height, {}};
    const auto* quads = static_cast<const RGBQUAD*>(bits);
    for (int i = 0; i < width * height; ++i)
        picture.pixels.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return picture;
}

// What the window's client area shows now.
Picture Capture(HWND window)
{
    RECT client;
    ::GetClientRect(window, &client);
    HDC screen = ::GetDC(window);
    Picture picture = Render(client.right, client.bottom, [&](HDC dc) {
        ::BitBlt(dc, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    });
    ::ReleaseDC(window, screen);
    return picture;
}

void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

struct Colours {
    COLORREF bar, back, textOnBack, textOnBar;
};

Colours SystemColours()
{
    return {::GetSysColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_WINDOW),
            ::GetSysColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_WINDOW)};
}

// The bar as it must look: filled pixels in the bar colour, the rest in the
// back colour, the text centred over both in the other part's colour. An
// empty text stands for no text.
Picture Expected(int filled, const std::string& text, const Colours& colours)
{
    return Render(kWidth, kHeight, [&](HDC dc) {
        RECT whole = {0, 0, kWidth, kHeight};
        RECT left = {0, 0, filled, kHeight};
        RECT right = {filled, 0, kWidth, kHeight};
        Fill(dc, left, colours.bar);
        Fill(dc, right, colours.back);
        if (text.empty()) return;
        ::SetBkMode(dc, TRANSPARENT);
        const RECT parts[] = {left, right};
        const COLORREF inks[] = {colours.textOnBar, colours.textOnBack};
        for (int i = 0; i < 2; ++i) {
            ::SaveDC(dc);
            ::IntersectClipRect(dc, parts[i].left, parts[i].top, parts[i].right, parts[i].bottom);
            ::SetTextColor(dc, inks[i]);
            ::DrawTextA(dc, text.c_str(), -1, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            ::RestoreDC(dc, -1);
        }
    });
}

::testing::AssertionResult SamePicture(const Picture& expected, const Picture& actual)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height;
    int differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i)
        if (expected.pixels[i] != actual.pixels[i] && differing++ == 0) first = i;
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " pixels differ; first at x=" << first % expected.width
           << " y=" << first / expected.width << ": expected " << std::hex
           << expected.pixels[first] << ", got " << actual.pixels[first];
}

// The bar with a count of the paint messages that reach it.
class CountingBar : public CTextProgressCtrl {
public:
    int m_nPaints = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT) ++m_nPaints;
        return CTextProgressCtrl::WindowProc(message, wParam, lParam);
    }
};

class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&classes);
        m_hParent = ::CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                      100, 100, 300, 60, nullptr, nullptr, nullptr, nullptr);
        m_hNative = ::CreateWindowExA(0, PROGRESS_CLASSA, "Progress1", WS_CHILD | WS_VISIBLE, 10,
                                      10, kWidth, kHeight, m_hParent, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_bar.SubclassWindow(m_hNative));
        Settle();
    }

    void TearDown() override { ::DestroyWindow(m_hParent); }

    // Lets every pending paint happen.
    void Settle()
    {
        ::UpdateWindow(m_hParent);
        ::UpdateWindow(m_hNative);
    }

    // Paint messages the bar gets during action and the paints it leads to.
    int PaintsDuring(const std::function<void()>& action)
    {
        Settle();
        const int before = m_bar.m_nPaints;
        action();
        Settle();
        return m_bar.m_nPaints - before;
    }

    // Covers the bar's pixels with a colour of its own, without a repaint.
    void Scribble()
    {
        HDC dc = ::GetDC(m_hNative);
        RECT all = {0, 0, kWidth, kHeight};
        Fill(dc, all, kScribble);
        ::ReleaseDC(m_hNative, dc);
    }

    void Repaint() { ::RedrawWindow(m_hNative, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

    void SetCaption(const char* text)
    {
        ::SendMessageA(m_hNative, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }

    HWND m_hParent = nullptr;
    HWND m_hNative = nullptr;
    CountingBar m_bar;
};

TEST_F(ProgressBarTest, NewBarShowsZeroPercentInTheSystemColours)
{
    EXPECT_TRUE(SamePicture(Expected(0, "0%", SystemColours()), Capture(m_hNative)));
}

// Filled width and percentage: the double quotient, truncated toward zero.
struct PositionCase {
    int lower, upper, position;
    int visibleWidth;
    const char* text;
};

class PositionTest : public ProgressBarTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionTest, FillsAndReadsTheTruncatedShare)
{
    const PositionCase& c = GetParam();
    m_bar.SetRange(c.lower, c.upper);
    EXPECT_EQ(0, m_bar.SetPos(c.position));
    // SetPos repainted at once: no message loop ran since.
    EXPECT_TRUE(SamePicture(Expected(c.visibleWidth, c.text, SystemColours()), Capture(m_hNative)));
}

INSTANTIATE_TEST_SUITE_P(Examples, PositionTest,
                         ::testing::Values(PositionCase{0, 100, 29, 75, "28%"},
                                           PositionCase{0, 100, 57, 149, "56%"},
                                           PositionCase{0, 100, 58, 151, "57%"},
                                           PositionCase{0, 3, 2, 174, "66%"},
                                           PositionCase{0, 5, 1, 52, "20%"},
                                           PositionCase{0, 5, 10, kWidth, "200%"},
                                           PositionCase{0, 5, -1, 0, "-20%"},
                                           PositionCase{-10, 10, 0, 131, "50%"},
                                           // Spans and shares beyond the range of int.
                                           PositionCase{INT_MIN, INT_MAX, INT_MAX, kWidth, "100%"},
                                           PositionCase{0, 1, INT_MAX, kWidth, "2147483647%"}),
                         [](const ::testing::TestParamInfo<PositionCase>& info) {
                             auto number = [](long long n) {
                                 return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n);
                             };
                             const PositionCase& c = info.param;
                             return number(c.position) + "In" + number(c.lower) + "To" +
                                    number(c.upper);
                         });

TEST_F(ProgressBarTest, StepItAddsTheStepWithoutWrapping)
{
    m_bar.SetRange(0, 5);
    EXPECT_EQ(1, m_bar.SetStep(1));
    EXPECT_EQ(0, m_bar.StepIt());
    EXPECT_TRUE(SamePicture(Expected(52, "20%", SystemColours()), Capture(m_hNative)));
    for (int i = 0; i < 5; ++i) m_bar.StepIt();
    EXPECT_EQ(6, m_bar.m_nPosition);
    EXPECT_TRUE(SamePicture(Expected(kWidth, "120%", SystemColours()), Capture(m_hNative)));
}

TEST_F(ProgressBarTest, TextTakesTheOtherPartsColourOnEachSide)
{
    const Colours colours = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(250, 250, 0)};
    m_bar.m_crBar = colours.bar;
    m_bar.m_crBack = colours.back;
    m_bar.m_crTextOnBack = colours.textOnBack;
    m_bar.m_crTextOnBar = colours.textOnBar;
    SetCaption("abcdef");
    m_bar.SetRange(0, 2);
    m_bar.SetPos(1);  // the boundary runs through the middle of the text

    const Picture picture = Capture(m_hNative);
    EXPECT_TRUE(SamePicture(Expected(131, "abcdef", colours), picture));
    // Text edges are smoothed into the part below them, so each side holds
    // only its own two colours and their mixtures: red and yellow have no
    // blue, green and blue have no red.
    int inkOnBar = 0, inkOnBack = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const COLORREF pixel = picture.At(x, y);
            if (x < 131) {
                ASSERT_TRUE(GetRValue(pixel) >= 200 && GetBValue(pixel) == 0) << x << "," << y;
                inkOnBar += pixel != colours.bar;
            } else {
                ASSERT_TRUE(GetRValue(pixel) == 0) << x << "," << y;
                inkOnBack += pixel != colours.back;
            }
        }
    }
    EXPECT_GT(inkOnBar, 0);
    EXPECT_GT(inkOnBack, 0);
}

// A paint of part of the bar (another window moved off it) draws that part
// exactly as a full paint would, and nothing else.
TEST_F(ProgressBarTest, PartialRepaintMatchesTheFullPicture)
{
    SetCaption("abcdef");
    m_bar.SetRange(0, 2);
    m_bar.SetPos(1);
    const Picture full = Capture(m_hNative);

    Scribble();
    const RECT part = {118, 3, 140, 17};  // across the boundary and the text
    ::InvalidateRect(m_hNative, &part, TRUE);
    ::UpdateWindow(m_hNative);
    const Picture picture = Capture(m_hNative);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
            ASSERT_EQ(inside ? full.At(x, y) : kScribble, picture.At(x, y)) << x << "," << y;
        }
    }
}

TEST_F(ProgressBarTest, EmptyOrInvertedRangeDrawsNothing)
{
    for (const auto& range : {std::make_pair(0, 0), std::make_pair(5, 5), std::make_pair(5, 0)}) {
        m_bar.SetRange(range.first, range.second);
        m_bar.SetPos(3);
        Settle();
        Scribble();
        EXPECT_EQ(1, PaintsDuring([&] { Repaint(); }));
        RECT pending;
        EXPECT_FALSE(::GetUpdateRect(m_hNative, &pending, FALSE));  // the paint was completed
        const Picture picture = Capture(m_hNative);
        EXPECT_EQ(std::vector<COLORREF>(kWidth * kHeight, kScribble), picture.pixels)
            << range.first << " to " << range.second;
    }
    m_bar.SetRange(0, 10);
    m_bar.SetPos(10);
    EXPECT_TRUE(SamePicture(Expected(kWidth, "100%", SystemColours()), Capture(m_hNative)));
}

TEST_F(ProgressBarTest, SetPosRepaintsOnlyWhenTheFilledWidthChanges)
{
    m_bar.SetRange(0, 1000);  // 262 pixels: positions 0 to 3 fill none
    EXPECT_EQ(0, PaintsDuring([&] { m_bar.SetRange(0, 1000); }));
    int previous = -2;
    EXPECT_EQ(1, PaintsDuring([&] { previous = m_bar.SetPos(1); }));  // first width computed
    EXPECT_EQ(0, previous);
    EXPECT_EQ(0, PaintsDuring([&] { previous = m_bar.SetPos(3); }));
    EXPECT_EQ(1, previous);
    EXPECT_EQ(1, PaintsDuring([&] { m_bar.SetPos(4); }));  // 1 pixel
    EXPECT_EQ(0, PaintsDuring([&] { m_bar.SetPos(7); }));

    // A new size: the same width repaints once more.
    ::SetWindowPos(m_hNative, nullptr, 0, 0, kWidth, kHeight + 4, SWP_NOMOVE | SWP_NOZORDER);
    Settle();
    EXPECT_EQ(-1, m_bar.m_nFilledWidth);
    EXPECT_EQ(1, PaintsDuring([&] { m_bar.SetPos(7); }));
    EXPECT_EQ(0, PaintsDuring([&] { m_bar.SetPos(7); }));
}

TEST_F(ProgressBarTest, TextSettingsRepaintOnlyWhenTheyChange)
{
    EXPECT_EQ(0, PaintsDuring([&] { m_bar.SetTextVisible(TRUE); }));
    EXPECT_EQ(1, PaintsDuring([&] { m_bar.SetTextVisible(FALSE); }));
    EXPECT_TRUE(SamePicture(Expected(0, "", SystemColours()), Capture(m_hNative)));
    EXPECT_EQ(0, PaintsDuring([&] { m_bar.SetTextVisible(FALSE); }));
    EXPECT_EQ(1, PaintsDuring([&] { m_bar.SetTextVisible(TRUE); }));

    EXPECT_EQ(0, PaintsDuring([&] { SetCaption(nullptr); }));  // no caption before either
    EXPECT_EQ(1, PaintsDuring([&] { SetCaption("abc"); }));
    EXPECT_TRUE(SamePicture(Expected(0, "abc", SystemColours()), Capture(m_hNative)));
    EXPECT_EQ(0, PaintsDuring([&] { SetCaption("abc"); }));
    EXPECT_EQ(1, PaintsDuring([&] { SetCaption(""); }));
    EXPECT_TRUE(SamePicture(Expected(0, "0%", SystemColours()), Capture(m_hNative)));
    EXPECT_EQ(1, PaintsDuring([&] { SetCaption("abc"); }));
    EXPECT_EQ(1, PaintsDuring([&] { SetCaption(nullptr); }));
    EXPECT_EQ("", m_bar.m_strCaption);
}

TEST_F(ProgressBarTest, GetTextAnswersTheCaptionOnly)
{
    char text[16];
    EXPECT_EQ(0, ::GetWindowTextA(m_hNative, text, sizeof(text)));  // not "Progress1"
    EXPECT_STREQ("", text);

    EXPECT_EQ(TRUE, ::SendMessageA(m_hNative, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("abcdef")));
    EXPECT_EQ(6, ::GetWindowTextA(m_hNative, text, sizeof(text)));
    EXPECT_STREQ("abcdef", text);

    // A short buffer gets a cut, terminated text and nothing beyond its size.
    char small[8];
    std::memset(small, '#', sizeof(small));
    EXPECT_EQ(2, ::SendMessageA(m_hNative, WM_GETTEXT, 3, reinterpret_cast<LPARAM>(small)));
    EXPECT_EQ(0, std::memcmp("ab\0#####", small, sizeof(small)));
    EXPECT_EQ(0, ::SendMessageA(m_hNative, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(small)));
    EXPECT_EQ('a', small[0]);
}

TEST_F(ProgressBarTest, NativeWindowKeepsItsDefaultRangeAndPosition)
{
    m_bar.SetRange(0, 5);
    m_bar.SetPos(3);
    int lower = -1, upper = -1;
    m_bar.GetRange(lower, upper);
    EXPECT_EQ(0, lower);
    EXPECT_EQ(100, upper);
    EXPECT_EQ(0, ::SendMessageA(m_hNative, PBM_GETPOS, 0, 0));
}

TEST(ProgressBarWithoutWindowTest, OnlyStoresItsSettings)
{
    CTextProgressCtrl bar;
    EXPECT_EQ(-1, bar.SetPos(5));
    EXPECT_EQ(-1, bar.StepIt());
    EXPECT_EQ(0, bar.m_nPosition);
    bar.SetTextVisible(FALSE);
    EXPECT_EQ(FALSE, bar.m_bTextVisible);
    bar.SetRange(2, 7);
    EXPECT_EQ(2, bar.m_nLower);
    EXPECT_EQ(7, bar.m_nUpper);
    EXPECT_EQ(1, bar.SetStep(3));
    EXPECT_EQ(3, bar.m_nStep);
}

}  // namespace
