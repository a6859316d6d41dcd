// The program's text string and the containers built on it: copies that share
// a buffer stay apart when one changes, texts with zero bytes, and the order
// in which the candidate set keeps product codes.
#include "framework/Array.h"
#include "framework/String.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(StringTest, ACopyNeverSeesAnotherCopyChange)
{
    CString original("C:\\Temp");
    CString appended = original;
    CString written = original;
    CString resized = original;
    appended += "\\temp_1";
    written[0] = 'D';
    resized.resize(2);
    EXPECT_EQ("C:\\Temp", original);
    EXPECT_EQ("C:\\Temp\\temp_1", appended);
    EXPECT_EQ("D:\\Temp", written);
    EXPECT_EQ("C:", resized);

    CString assigned("x");
    assigned = original;
    assigned.data()[1] = ';';
    EXPECT_EQ("C:\\Temp", original);
    EXPECT_EQ("C;\\Temp", assigned);
}

TEST(StringTest, AppendingItsOwnTextAndGrowing)
{
    CString text("ab");
    text += text;
    EXPECT_EQ("abab", text);
    text.append(text.c_str() + 1, 2);
    EXPECT_EQ("ababba", text);

    std::string expected;
    CString grown;
    for (int i = 0; i < 1000; ++i) {
        grown += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(expected, grown);
    EXPECT_EQ('\0', grown.c_str()[grown.size()]);
}

TEST(StringTest, ZeroBytesBelongToTheText)
{
    // The shell's path lists: each path with its zero byte, one more at the end.
    CString list;
    list += "a.txt";
    list += '\0';
    list += "b.txt";
    list += '\0';
    ASSERT_EQ(12u, list.size());
    EXPECT_EQ(0, std::string(list.c_str(), list.size() + 1).compare(std::string("a.txt\0b.txt\0\0", 13)));
    EXPECT_NE(CString("a.txt"), list);
    EXPECT_EQ(5u, list.find('\0'));
}

TEST(StringTest, SearchesAndParts)
{
    const CString path("C:\\A\\b.c.d");
    EXPECT_EQ(1u, path.find(':'));
    EXPECT_EQ(CString::npos, path.find('x'));
    EXPECT_EQ(5u, path.find("b.c"));
    EXPECT_EQ(8u, path.find(".d", 6));
    EXPECT_EQ(CString::npos, path.find("d.", 0));
    EXPECT_EQ(3u, path.find("", 3));
    EXPECT_EQ(8u, path.rfind('.'));
    EXPECT_EQ(4u, path.find_last_of("\\/"));
    EXPECT_EQ("b.c.d", path.substr(5));
    EXPECT_EQ("b.c", path.substr(5, 3));
    EXPECT_EQ("", path.substr(path.size()));
    EXPECT_EQ(1u, CString("ab  ").find_last_not_of(' '));
    EXPECT_EQ(CString::npos, CString("   ").find_last_not_of(' '));
    EXPECT_TRUE(CString().empty());
    EXPECT_EQ("", CString(nullptr));
}

TEST(StringTest, OrderOfUnsignedBytesShorterFirst)
{
    EXPECT_LT(CString("{1}"), CString("{2}"));
    EXPECT_LT(CString("{1"), CString("{1}"));
    EXPECT_LT(CString("z"), CString("\xE9"));  // a byte above 127 sorts after ASCII
    EXPECT_FALSE(CString("b") < CString("b"));

    CStringSet set{"{2}", "{1}", "\xE9", "{1", "{2}"};
    const std::vector<std::string> expected{"{1", "{1}", "{2}", "\xE9"};
    ASSERT_EQ(expected.size(), set.size());
    std::size_t i = 0;
    for (const CString& text : set) EXPECT_EQ(expected[i++], text);
    EXPECT_FALSE(set.insert("{1}"));
    EXPECT_EQ(1u, set.count("{1}"));
    EXPECT_EQ(0u, set.count("{3}"));
    EXPECT_EQ((CStringSet{"{1", "\xE9", "{1}", "{2}"}), set);
    EXPECT_NE((CStringSet{"{1"}), set);
}

TEST(StringTest, ArrayKeepsOrderAndCopiesApart)
{
    CArray<CString> lines{"one", "two"};
    for (int i = 0; i < 20; ++i) lines.push_back(CString(1, static_cast<char>('a' + i)));
    ASSERT_EQ(22u, lines.size());
    EXPECT_EQ("two", lines[1]);
    EXPECT_EQ("t", lines[21]);
    CArray<CString> copy = lines;
    copy[0] += "!";
    EXPECT_EQ("one", lines[0]);
    EXPECT_EQ("one!", copy[0]);
    EXPECT_NE(copy, lines);
    CArray<CString> moved = std::move(copy);
    EXPECT_EQ(22u, moved.size());
    EXPECT_TRUE(copy.empty());
}

TEST(StringTest, CopiesOnManyThreadsCountTheirOwners)
{
    const CString shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                CString copy = shared;
                CString another(copy);
                another += 'x';
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    CString last = shared;
    last.data()[0] = 'S';
    EXPECT_EQ("shared text", shared);
    EXPECT_EQ("Shared text", last);
}
