// The window layer's own services: routing and letting go of windows, errors
// in handlers, GDI objects that release themselves, the warning box, the
// string table and the run's log.
#include "framework/DC.h"
#include "framework/File.h"
#include "framework/ResourceString.h"
#include "framework/RunLog.h"
#include "framework/Warning.h"
#include "ModalRun.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace sfxtest;

namespace {

HWND CreatePlainWindow()
{
    return ::CreateWindowExA(0, "Static", "plain", WS_POPUP | WS_VISIBLE, 0, 0, 100, 40, nullptr,
                             nullptr, nullptr, nullptr);
}

// A window object that counts WM_APP and, on WM_APP + 1, stops at a file
// error that it reports as a handler's error.
class ProbeWnd : public CWnd {
public:
    int m_nApp = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP) return ++m_nApp;
        if (message == WM_APP + 1) {
            ReportHandlerError(CFileException("C:\\setup.exe", "read", 5).what());
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// What a message box owned by owner shows; it is then closed with OK.
struct BoxContents {
    std::string caption;
    std::vector<std::string> texts;    // of its static controls
    std::vector<std::string> buttons;  // visible ones
    HICON icon = nullptr;
};

BoxContents ReadAndCloseBox(HWND owner)
{
    BoxContents box;
    HWND window = FindOwnedDialog(owner);
    if (!window) return box;
    char text[256] = "";
    ::GetWindowTextA(window, text, sizeof(text));
    box.caption = text;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char name[32] = "";
        ::GetClassNameA(child, name, sizeof(name));
        ::GetWindowTextA(child, text, sizeof(text));
        if (::lstrcmpiA(name, "Button") == 0 && ::IsWindowVisible(child)) box.buttons.push_back(text);
        if (::lstrcmpiA(name, "Static") == 0) {
            if ((::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                box.icon = reinterpret_cast<HICON>(::SendMessageA(child, STM_GETICON, 0, 0));
            else if (text[0])
                box.texts.push_back(text);
        }
    }
    ::PostMessageA(window, WM_COMMAND, IDOK, 0);
    return box;
}

TEST(WindowRoutingTest, ObjectAndWindowLetGoOfEachOtherWhicheverEndsFirst)
{
    HWND window = CreatePlainWindow();
    const LONG_PTR ownProcedure = ::GetWindowLongPtrA(window, GWLP_WNDPROC);
    {
        ProbeWnd probe;
        ASSERT_TRUE(probe.SubclassWindow(window));
        EXPECT_EQ(&probe, CWnd::FromHandle(window));
        EXPECT_EQ(1, ::SendMessageA(window, WM_APP, 0, 0));
        ProbeWnd second;
        EXPECT_FALSE(second.SubclassWindow(window));  // one object per window
        // Unhandled messages reach the window's own procedure.
        ::SetWindowTextA(window, "routed");
        EXPECT_EQ("routed", probe.GetWindowText());
    }
    EXPECT_EQ(nullptr, CWnd::FromHandle(window));
    EXPECT_EQ(ownProcedure, ::GetWindowLongPtrA(window, GWLP_WNDPROC));
    EXPECT_EQ(0, ::SendMessageA(window, WM_APP, 0, 0));

    ProbeWnd probe;
    ASSERT_TRUE(probe.SubclassWindow(window));
    ::DestroyWindow(window);
    EXPECT_EQ(nullptr, probe.m_hWnd);
}

TEST(WindowRoutingTest, AHandlersErrorIsReportedAndTheWindowGoesOn)
{
    HWND window = CreatePlainWindow();
    ProbeWnd probe;
    ASSERT_TRUE(probe.SubclassWindow(window));
    BoxContents box;
    const int result = WithinModalLoop([&] { box = ReadAndCloseBox(window); },
                                       [&] {
                                           return static_cast<int>(
                                               ::SendMessageA(window, WM_APP + 1, 0, 0));
                                       });
    EXPECT_EQ(0, result);
    ASSERT_EQ(1u, box.texts.size());
    EXPECT_NE(std::string::npos, box.texts[0].find("C:\\setup.exe"));
    EXPECT_EQ(1, ::SendMessageA(window, WM_APP, 0, 0));  // still routed
    ::DestroyWindow(window);
}

TEST(WarningTest, IsOwnedByTheWindowWithCaptionExclamationAndOk)
{
    HWND window = CreatePlainWindow();
    CWnd owner;
    ASSERT_TRUE(owner.SubclassWindow(window));
    BoxContents box;
    const int result = WithinModalLoop([&] { box = ReadAndCloseBox(window); },
                                       [&] { return ShowWarning(owner, "Update was not Installed."); });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("Warning", box.caption);
    EXPECT_EQ(std::vector<std::string>{"Update was not Installed."}, box.texts);
    EXPECT_EQ(std::vector<std::string>{"OK"}, box.buttons);
    EXPECT_EQ(::LoadIconA(nullptr, IDI_EXCLAMATION), box.icon);
    EXPECT_EQ(0x30u, WARNING_TYPE);
    ::DestroyWindow(window);
}

TEST(GdiObjectTest, EachHandleIsDeletedOnceByItsLastOwner)
{
    HBRUSH brush;
    HRGN region;
    HBITMAP bitmap;
    HDC memory;
    {
        CBrush firstBrush(RGB(1, 2, 3));
        brush = firstBrush;
        CBrush movedBrush(std::move(firstBrush));
        EXPECT_EQ(nullptr, firstBrush.GetSafeHandle());
        EXPECT_EQ(brush, movedBrush.GetSafeHandle());

        CRgn firstRegion(RECT{0, 0, 5, 5});
        region = firstRegion;
        CRgn movedRegion;
        movedRegion = std::move(firstRegion);
        EXPECT_EQ(region, movedRegion.GetSafeHandle());

        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        memory = dc.GetSafeHdc();
        CDC movedDc(std::move(dc));
        EXPECT_EQ(nullptr, dc.GetSafeHdc());

        CBitmap picture;
        ASSERT_TRUE(picture.CreateCompatibleBitmap(movedDc.GetSafeHdc(), 4, 4));
        bitmap = picture;
        for (HGDIOBJ object : {HGDIOBJ(brush), HGDIOBJ(region), HGDIOBJ(bitmap), HGDIOBJ(memory)})
            EXPECT_NE(0u, ::GetObjectType(object));
    }
    for (HGDIOBJ object : {HGDIOBJ(brush), HGDIOBJ(region), HGDIOBJ(bitmap), HGDIOBJ(memory)})
        EXPECT_EQ(0u, ::GetObjectType(object));
}

TEST(ResourceStringTest, LoadsTextsAndLeavesTheTargetWhenThereIsNone)
{
    CString text = "before";
    EXPECT_TRUE(LoadResourceString(text, 7));
    EXPECT_EQ("This program has completed its operations. \nTo continue, click Exit.", text);
    EXPECT_TRUE(LoadResourceString(text, 5));
    EXPECT_EQ("Internal Error", text);
    EXPECT_FALSE(LoadResourceString(text, 99));
    EXPECT_EQ("Internal Error", text);
}

}  // namespace

// The elevated run's log may be named in a folder the user can write, where a
// symbolic link, junction, mount point or hard link could send its lines into
// any file. What the log's path opened is judged by its attributes and its
// number of names: only a plain file of one name is a log. (Wine 8 has no
// reparse points and shows a Linux link as the file it points to, so those
// links cannot be made here; a folder and a hard link can.)
class RunLogTest : public TempFolderTest {};

TEST_F(RunLogTest, OnlyAPlainFileOfOneNameIsALog)
{
    struct Case {
        DWORD attributes;
        DWORD links;
        bool plain;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, 1, true},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 1, true},
        {FILE_ATTRIBUTE_REPARSE_POINT, 1, false},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 1, false},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 1, false},
        {FILE_ATTRIBUTE_DIRECTORY, 1, false},
        {FILE_ATTRIBUTE_NORMAL, 2, false},
        {FILE_ATTRIBUTE_ARCHIVE, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.plain, IsPlainLogFile(c.attributes, c.links)) << c.attributes << " " << c.links;

    // Each path is opened as the log and given a line; only the plain file
    // gets it, and the file that the hard link also names stays as it was.
    WriteBytes(PathOf("other.txt"), "other file");
    ASSERT_TRUE(::CreateHardLinkA(PathOf("linked.log").c_str(), PathOf("other.txt").c_str(), nullptr));
    struct Target {
        std::string path;
        bool log;
    };
    const Target targets[] = {{Folder(), false}, {PathOf("linked.log"), false}, {PathOf("plain.log"), true}};
    for (const Target& t : targets) {
        EXPECT_EQ(t.log, OpenRunLog(t.path)) << t.path;
        RunLog("a line");
        CloseRunLog();
    }
    EXPECT_EQ("other file", ReadBytes(PathOf("other.txt")));
    EXPECT_NE(std::string::npos, ReadBytes(PathOf("plain.log")).find("a line\r\n"));
}

// A line is formatted whole whatever its length: around the first buffer's
// 256 characters (one that fills it exactly included) and far beyond.
TEST_F(RunLogTest, WritesLongLinesWhole)
{
    ASSERT_TRUE(OpenRunLog(PathOf("long.log")));
    const std::size_t lengths[] = {1, 254, 255, 256, 257, 511, 512, 5000, 70000};
    for (const std::size_t length : lengths) RunLog("%s|%d", std::string(length - 1, 'x').c_str(), 7);
    CloseRunLog();
    const std::string log = ReadBytes(PathOf("long.log"));
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
        const std::size_t end = log.find("\r\n", at);
        ASSERT_NE(std::string::npos, end) << length;
        // The timestamp, then the line: length - 1 characters, "|7".
        const std::string line = log.substr(at, end - at);
        EXPECT_EQ(std::string(length - 1, 'x') + "|7", line.substr(line.find(' ', line.find(' ') + 1) + 1))
            << length;
        at = end + 2;
    }
    EXPECT_EQ(log.size(), at);
}
