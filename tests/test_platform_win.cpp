// The Windows platform file on its own, built as a Windows program and run by Wine: names
// that only UTF-16 holds, identities, and cutting files.
#include "platform.h"
#include "platform_win.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform = rastlin::platform;

namespace {

// A fresh folder in the temporary folder, removed with what it holds.
struct scratch {
    std::wstring dir;
    scratch() {
        wchar_t tmp[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
        dir = std::wstring(tmp, n) + L"rastlin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(::GetTickCount64());
        EXPECT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    }
    ~scratch() {
        for (const std::wstring& n : names()) {
            (void)::DeleteFileW((dir + L"\\" + n).c_str());
        }
        (void)::RemoveDirectoryW(dir.c_str());
    }
    // The names in the folder as the system holds them.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> all;
        WIN32_FIND_DATAW fd;
        const HANDLE h = ::FindFirstFileW((dir + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring n = fd.cFileName;
                if (n != L"." && n != L"..") {
                    all.push_back(n);
                }
            } while (::FindNextFileW(h, &fd));
            (void)::FindClose(h);
        }
        return all;
    }
};

// The folder's name as UTF-8 for the platform calls; plain ASCII in a temporary folder.
std::string utf8(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) {
        s += static_cast<char>(c);
    }
    return s;
}

using rastlin::platform::file;

std::uint64_t sizeof_(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) {
        return ~std::uint64_t{0};
    }
    return std::uint64_t{a.nFileSizeHigh} << 32 | a.nFileSizeLow;
}

TEST(PlatformWin, NamesReachTheSystemAsTyped) {
    struct tc {
        const char* what;
        std::string utf8;
        std::wstring utf16;
    };
    const tc cases[] = {
        {"Latin", "\xe2\x82\xacuro.bmp",
         L"\x20ac"
         L"uro.bmp"},
        {"Greek", "\xce\xa9mega.bmp", L"\x03a9mega.bmp"},
        {"Cyrillic", "\xd0\x96.bmp", L"\x0416.bmp"},
        {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.bmp", L"\x65e5\x672c\x8a9e.bmp"},
        {"beyond 16 bits", "\xf0\x9f\x98\x80.bmp", L"\xd83d\xde00.bmp"},
        // Windows names may hold unpaired surrogates; they travel as their three-byte forms.
        {"lone high surrogate", "a\xed\xa0\x80.bmp", L"a\xd800.bmp"},
        {"lone low surrogate",
         "\xed\xbf\xbf"
         "b.bmp",
         L"\xdfff"
         L"b.bmp"},
    };
    // Wine keeps file names as Linux names, which cannot hold an unpaired surrogate; the
    // names of pipes it keeps as they are.
    const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    for (const tc& c : cases) {
        const bool lone = c.utf16.find_first_of(L"\xd800\xdfff") != std::wstring::npos;
        {
            // The pipe opens only through exactly its name.
            const std::wstring pipe = L"\\\\.\\pipe\\rastlin-" + c.utf16;
            const HANDLE server =
                ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
            ASSERT_NE(server, INVALID_HANDLE_VALUE) << c.what;
            const file client{platform::openwrite(("\\\\.\\pipe\\rastlin-" + c.utf8).c_str())};
            EXPECT_TRUE(client) << c.what;
            (void)::CloseHandle(server);
        }
        if (lone && wine) {
            std::printf("[  SKIPPED ] %s as a file name: Wine cannot hold it\n", c.what);
            continue;
        }
        scratch dir;
        const std::string name = utf8(dir.dir) + "\\" + c.utf8;
        {
            const file out{platform::openwrite(name.c_str())};
            ASSERT_TRUE(out) << c.what;
            EXPECT_GE(std::fputs("x", out.get()), 0) << c.what;
        }
        EXPECT_EQ(dir.names(), std::vector<std::wstring>{c.utf16}) << c.what;
        const file in{platform::openread(name.c_str())};
        ASSERT_TRUE(in) << c.what;
        EXPECT_EQ(std::fgetc(in.get()), 'x') << c.what;
    }
}

TEST(PlatformWin, ArgumentsArriveAsUtf8) {
    // The suite runs this program with one more argument, Greek and Japanese; entry takes
    // it from the wide command line, whatever argv the C runtime made of it.
    static std::vector<std::string> seen;
    char* none[] = {nullptr};
    const int status = platform::entry(0, none, [](int n, const char* const args[]) {
        seen.assign(args, args + n);
        return 7;
    });
    EXPECT_EQ(status, 7);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), "\xce\xa9mega\xe6\x97\xa5");
}

TEST(PlatformWin, IdentityFollowsTheFileNotTheName) {
    scratch dir;
    const std::string a = utf8(dir.dir) + "\\a.bmp", b = utf8(dir.dir) + "\\b.bmp";
    file fa{platform::openwrite(a.c_str())}, fb{platform::openwrite(b.c_str())};
    ASSERT_TRUE(fa && fb);
    ASSERT_TRUE(
        ::CreateHardLinkW((dir.dir + L"\\h.bmp").c_str(), (dir.dir + L"\\a.bmp").c_str(), nullptr));
    const std::string h = utf8(dir.dir) + "\\h.bmp", upper = utf8(dir.dir) + "\\A.BMP",
                      slashes = utf8(dir.dir) + "/./a.bmp";
    const file fh{platform::openread(h.c_str())}, fu{platform::openread(upper.c_str())},
        fs{platform::openread(slashes.c_str())};
    ASSERT_TRUE(fh && fu && fs);
    const auto ia = platform::identity(fa.get());
    ASSERT_TRUE(ia);
    EXPECT_NE(ia, platform::identity(fb.get()));
    EXPECT_EQ(ia, platform::identity(fh.get()));
    EXPECT_EQ(ia, platform::identity(fu.get()));
    EXPECT_EQ(ia, platform::identity(fs.get()));
}

TEST(PlatformWin, TruncateCutsDiskFilesOnly) {
    scratch dir;
    const std::string name = utf8(dir.dir) + "\\out.asc";
    const std::wstring wname = dir.dir + L"\\out.asc";
    {
        const file f{platform::openwrite(name.c_str())};
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(std::string(5000, 'x').data(), 1, 5000, f.get()), 5000u);
    }
    {
        // Opening never cuts; truncate does, and the next write lands where it cut.
        const file f{platform::openwrite(name.c_str())};
        ASSERT_TRUE(f);
        EXPECT_EQ(sizeof_(wname), 5000u);
        ASSERT_TRUE(platform::truncate(f.get(), 10));
        EXPECT_EQ(sizeof_(wname), 10u);
        ASSERT_GE(std::fputs("yz", f.get()), 0);
    }
    EXPECT_EQ(sizeof_(wname), 12u);
    const file nul{platform::openwrite("NUL")};
    ASSERT_TRUE(nul);
    EXPECT_TRUE(platform::truncate(nul.get()));
    EXPECT_TRUE(platform::identity(nul.get()));
}

TEST(PlatformWin, OnlyAConsoleOfItsOwnGetsTheNote) {
    struct tc {
        const char* what;
        unsigned long processes;
        bool window, in, out, wine, note;
    };
    const tc cases[] = {
        {"double-click or drop", 1, true, true, true, false, true},
        {"cmd, PowerShell or a batch file", 2, true, true, true, false, false},
        {"a batch file started from cmd", 3, true, true, true, false, false},
        {"started hidden (no window)", 1, false, true, true, false, false},
        {"output piped or redirected", 1, true, true, false, false, false},
        {"input piped or redirected", 1, true, false, true, false, false},
        {"no console at all", 0, false, false, false, false, false},
        {"Wine in a Linux terminal", 1, true, true, true, true, false},
    };
    for (const tc& c : cases) {
        EXPECT_EQ(rastlin::platform::win::ownconsole(c.processes, c.window, c.in, c.out, c.wine),
                  c.note)
            << c.what;
    }
}

TEST(PlatformWin, ADropNeverRunsACommand) {
    // Whether the program gets its arguments and the note follows, on a console of its own
    // or one it shares, for a whole command or not.
    using rastlin::platform::win::start;
    struct tc {
        const char* what;
        bool own, whole;
        start how;
    };
    const tc cases[] = {
        {"double-click", true, false, {false, true}},
        {"a drop of one file", true, false, {false, true}},
        {"a drop of as many files as it takes: no numbers", true, false, {false, true}},
        {"a scheduled task with a whole command, options or none", true, true, {true, false}},
        {"cmd, a whole command", false, true, {true, false}},
        {"cmd, numbers that are not numbers", false, false, {true, false}},
        {"cmd, too few arguments", false, false, {true, false}},
    };
    for (const tc& c : cases) {
        EXPECT_EQ(rastlin::platform::win::startup(c.own, c.whole), c.how) << c.what;
    }
}

TEST(PlatformWin, ShortNamesInALongFolderTakeTheLongForm) {
    // A relative name may be short while the current folder makes it long: it is handed
    // to the system whole, in the \\?\ form, as a long absolute name is.
    scratch dir;
    std::wstring deep = dir.dir;
    std::vector<std::wstring> made;
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + made.size())) + L"\x03a9";
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
        made.push_back(deep);
    }
    wchar_t before[MAX_PATH + 1];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, before);
    ASSERT_GT(n, 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW((L"\\\\?\\" + deep).c_str()));
    const std::wstring in = rastlin::platform::win::syspath("in.bmp"),
                       up = rastlin::platform::win::syspath("sub\\..\\in.bmp"),
                       nul = rastlin::platform::win::syspath("NUL");
    {
        const file out{platform::openwrite("in.bmp")};
        EXPECT_TRUE(out);
    }
    {
        const file back{platform::openread("sub/../in.bmp")};
        EXPECT_TRUE(back);
    }
    (void)::SetCurrentDirectoryW(before);
    EXPECT_EQ(in, L"\\\\?\\" + deep + L"\\in.bmp");
    EXPECT_EQ(up, L"\\\\?\\" + deep + L"\\in.bmp");
    EXPECT_EQ(nul, L"NUL");
    // Short ones stay as typed, so the system reads them as it always did.
    EXPECT_EQ(rastlin::platform::win::syspath("a/b.bmp"), L"a/b.bmp");
    EXPECT_TRUE(::DeleteFileW((L"\\\\?\\" + deep + L"\\in.bmp").c_str()));
    for (auto d = made.rbegin(); d != made.rend(); ++d) {
        EXPECT_TRUE(::RemoveDirectoryW((L"\\\\?\\" + *d).c_str()));
    }
}

TEST(PlatformWin, FoldersAreNoFiles) {
    scratch dir;
    EXPECT_EQ(platform::openread(utf8(dir.dir).c_str()), nullptr);
    EXPECT_EQ(platform::openwrite(utf8(dir.dir).c_str()), nullptr);
}

} // namespace
