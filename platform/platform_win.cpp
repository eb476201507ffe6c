// Windows: names are UTF-16 to the system and UTF-8 to the program. Every call that takes a
// name is the wide one, so no name ever passes through the ANSI code page.
#include "platform.h"
#include "platform_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace rastlin::platform {

namespace {

// Windows names may hold unpaired surrogates, which UTF-8 cannot; they travel as the
// three-byte forms UTF-8 would give them (WTF-8), so every name comes back as it was.
std::string narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) {
        std::uint32_t c = static_cast<std::uint16_t>(*w);
        if (c >= 0xd800 && c < 0xdc00 && w[1] >= 0xdc00 && w[1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<std::uint16_t>(w[1]) - 0xdc00);
            ++w;
        }
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xc0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xe0 | c >> 12);
            s += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            s += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            s += static_cast<char>(0xf0 | c >> 18);
            s += static_cast<char>(0x80 | (c >> 12 & 0x3f));
            s += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            s += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return s;
}

// The inverse of narrow. A byte that starts no valid sequence stands for itself as one
// UTF-16 unit, so any text still names some file rather than none.
std::wstring widen(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::wstring w;
    while (*s) {
        const unsigned char b = *s;
        const int more = b >= 0xf5 ? 0 : b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc2 ? 1 : 0;
        std::uint32_t c = more == 3 ? b & 0x07 : more == 2 ? b & 0x0f : b & 0x1f;
        int i = 1;
        for (; more > 0 && i <= more && (s[i] & 0xc0) == 0x80; ++i) {
            c = c << 6 | (s[i] & 0x3f);
        }
        const bool whole =
            more > 0 && i == more + 1 &&
            (more == 1 || (more == 2 && c >= 0x800) || (more == 3 && c >= 0x10000 && c < 0x110000));
        if (!whole) {
            w += static_cast<wchar_t>(b);
            ++s;
            continue;
        }
        s += more + 1;
        if (c >= 0x10000) {
            w += static_cast<wchar_t>(0xd800 + ((c - 0x10000) >> 10));
            w += static_cast<wchar_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            w += static_cast<wchar_t>(c);
        }
    }
    return w;
}

using win::syspath;

HANDLE handleof(std::FILE* f) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f)));
}

// Wraps a handle in a stream; the handle is closed if that fails.
std::FILE* stream(HANDLE h, int flags, const char* mode) {
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        (void)::CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, mode);
    if (!f) {
        (void)::_close(fd);
    }
    return f;
}

// Console text as UTF-16 through WriteConsoleW: what the user sees then depends on no code
// page, nor on how the C runtime translates bytes for a console. Lines end in CR LF as in
// text mode. Used only where the stream is a console; pipes and files get the C runtime's
// text mode bytes.
class consolebuf : public std::streambuf {
  public:
    explicit consolebuf(HANDLE h) : h_(h) {}
    ~consolebuf() override { (void)sync(); }

  protected:
    // Each line reaches the console as it ends: the banner shows when the run starts, not
    // once a long conversion is over.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending_ += traits_type::to_char_type(c);
            if (traits_type::to_char_type(c) == '\n' && sync() != 0) {
                return traits_type::eof();
            }
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (std::char_traits<char>::find(s, static_cast<std::size_t>(n), '\n') && sync() != 0) {
            return 0;
        }
        return n;
    }
    int sync() override {
        // A sequence cut at the end waits for the rest of its bytes.
        std::size_t whole = pending_.size();
        for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const auto b = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if ((b & 0xc0) == 0x80) {
                continue;
            }
            const std::size_t length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
            if (length > back) {
                whole = pending_.size() - back;
            }
            break;
        }
        std::wstring text;
        for (wchar_t c : widen(pending_.substr(0, whole).c_str())) {
            text += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
        }
        pending_.erase(0, whole);
        for (std::size_t at = 0; at < text.size();) {
            DWORD written = 0;
            const auto n = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 8192));
            if (!::WriteConsoleW(h_, text.data() + at, n, &written, nullptr) || written == 0) {
                return -1;
            }
            at += written;
        }
        return 0;
    }

  private:
    HANDLE h_;
    std::string pending_;
};

// Points `stream` at the console while it lives, if `which` is one.
class toconsole {
  public:
    toconsole(std::ostream& stream, DWORD which) : stream_(stream), h_(::GetStdHandle(which)) {
        DWORD mode;
        if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr && ::GetConsoleMode(h_, &mode)) {
            buf_ = std::make_unique<consolebuf>(h_);
            stream.flush();
            old_ = stream.rdbuf(buf_.get());
        }
    }
    ~toconsole() {
        if (buf_) {
            stream_.flush();
            stream_.rdbuf(old_);
        }
    }
    toconsole(const toconsole&) = delete;
    toconsole& operator=(const toconsole&) = delete;

  private:
    std::ostream& stream_;
    HANDLE h_;
    std::unique_ptr<consolebuf> buf_;
    std::streambuf* old_ = nullptr;
};

// Sets the console to UTF-8 while it lives; 0 means there is no console to set. Whatever is
// still buffered reaches the console before it reads its old code page again.
class codepage {
  public:
    codepage() : before_(::GetConsoleOutputCP()) {
        if (before_ != 0) {
            (void)::SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~codepage() {
        std::cout.flush();
        std::cerr.flush();
        (void)std::fflush(nullptr);
        if (before_ != 0) {
            (void)::SetConsoleOutputCP(before_);
        }
    }
    codepage(const codepage&) = delete;
    codepage& operator=(const codepage&) = delete;

  private:
    UINT before_;
};

// Others may read, write and rename as they could with fopen: the refusal to write over
// the input rests on identity, not on locks.
constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isconsole(HANDLE h) {
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode);
}

// Text straight to the console, past the streams (which may be gone by then).
void say(HANDLE h, const char* text) {
    std::wstring w;
    for (wchar_t c : widen(text)) {
        w += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
    }
    DWORD written = 0;
    for (std::size_t at = 0; at < w.size(); at += written) {
        const auto n = static_cast<DWORD>(std::min<std::size_t>(w.size() - at, 8192));
        if (!::WriteConsoleW(h, w.data() + at, n, &written, nullptr) || written == 0) {
            return;
        }
    }
}

// Waits for a key to be pressed (one that types or moves, not Shift, Ctrl or Alt alone);
// keys pressed before the question do not count.
void waitforkey(HANDLE in) {
    (void)::FlushConsoleInputBuffer(in);
    INPUT_RECORD r;
    DWORD n = 0;
    while (::ReadConsoleInputW(in, &r, 1, &n) && n == 1) {
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) {
            const WORD k = r.Event.KeyEvent.wVirtualKeyCode;
            if (k != VK_SHIFT && k != VK_CONTROL && k != VK_MENU) {
                return;
            }
        }
    }
}

bool underwine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

namespace win {

// Paths near MAX_PATH and longer only open in the \\?\ form, which takes the full path as
// it is, so the path is made full (and its / and .. resolved) first. A short relative name
// may be long once the current folder is put before it.
std::wstring syspath(const char* name) {
    std::wstring w = widen(name);
    if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) {
        return w;
    }
    const DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n < MAX_PATH - 12) {
        return w;
    }
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) {
        return w;
    }
    full.resize(got);
    // Devices (NUL, COM1) come back as \\.\NAME and open as they are; a current folder set
    // in the long form gives full paths in that form already.
    if (full.rfind(L"\\\\.\\", 0) == 0) {
        return w;
    }
    if (full.rfind(L"\\\\?\\", 0) == 0) {
        return full;
    }
    return full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

bool ownconsole(unsigned long processes, bool window, bool inconsole, bool outconsole, bool wine) {
    // cmd, PowerShell and a batch file share their console with the program; a pipe or a
    // redirection is no console; a program started hidden has no window to keep open. A
    // Linux shell running Wine is no Windows process, so there the count says nothing.
    return processes == 1 && window && inconsole && outconsole && !wine;
}

start startup(bool own, bool whole) {
    // Files dropped in the right number would be taken for a command, the last ones for
    // its numbers, and the second file replaced by a design.
    return {!own || whole, own && !whole};
}

} // namespace win

std::FILE* openread(const char* name) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
    return stream(::CreateFileW(syspath(name).c_str(), GENERIC_READ, sharing, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                  _O_RDONLY, "rb");
}

std::FILE* openwrite(const char* name) {
    const std::wstring wide = syspath(name);
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    // Knowing whether the file is new lets a failure take it away again.
    const bool created = h != INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_ALREADY_EXISTS;
    std::FILE* f = stream(h, 0, "wb");
    if (!f && created) {
        (void)::DeleteFileW(wide.c_str());
    }
    return f;
}

std::optional<fileid> identity(std::FILE* f) {
    const HANDLE h = handleof(f);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info)) {
        return fileid{info.dwVolumeSerialNumber,
                      std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    }
    // Devices and pipes (NUL, CON, \\.\pipe\...) have no file index. They are never cut, so
    // one is harmed by nothing; each open one is told apart by its handle.
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        return fileid{~std::uint64_t{0} - type, reinterpret_cast<std::uintptr_t>(h)};
    }
    return std::nullopt;
}

bool truncate(std::FILE* f, std::uint64_t size) {
    if (std::fflush(f) != 0) {
        return false;
    }
    const HANDLE h = handleof(f);
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        return true;
    }
    const auto at = static_cast<long long>(size);
    return ::_lseeki64(::_fileno(f), at, SEEK_SET) == at && ::SetEndOfFile(h);
}

bool cuttable(std::FILE* f) {
    return ::GetFileType(handleof(f)) == FILE_TYPE_DISK;
}

// Reserving space ahead is left to NTFS's own heuristics.
bool preallocates(std::FILE*) {
    return false;
}

void preallocate(std::FILE*, std::uint64_t, std::uint64_t) {}

void trim(std::FILE*) {}

got readbytes(std::FILE* f, void* p, std::size_t n) {
    const std::size_t r = std::fread(p, 1, n, f);
    return {r, r < n && std::ferror(f) != 0};
}

std::size_t writepieces(std::FILE* f, const piece* v, std::size_t count) {
    return writeeach(f, v, count);
}

bool writeat(std::FILE* f, std::uint64_t at, piece p) {
    if (!cuttable(f) || std::fflush(f) != 0) {
        return false;
    }
    const __int64 here = ::_ftelli64(f);
    const bool wrote = here >= 0 && ::_fseeki64(f, static_cast<__int64>(at), SEEK_SET) == 0 &&
                       std::fwrite(p.p, 1, p.n, f) == p.n && std::fflush(f) == 0;
    return ::_fseeki64(f, here, SEEK_SET) == 0 && wrote;
}

bool close(std::FILE* f) {
    return std::fclose(f) == 0;
}

int entry(int argc, char** argv, int (*program)(int, const char* const[]), const char* note,
          bool (*whole)(int, const char* const[])) {
    // The C runtime's argv went through the ANSI code page; the wide command line did not.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide) {
        for (int i = 0; i < count; ++i) {
            args.push_back(narrow(wide[i]));
        }
        (void)::LocalFree(wide);
    } else {
        args.assign(argv, argv + argc);
    }
    std::vector<const char*> pointers;
    for (const auto& a : args) {
        pointers.push_back(a.c_str());
    }
    pointers.push_back(nullptr);

    // Started on a console of its own, the program would end and the window close before its
    // words could be read. A whole command there (a scheduled task, a launcher) is left to
    // end by itself: a wait for a key would hold it for good.
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE), console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD ids[2];
    const bool own = note && *note &&
                     win::ownconsole(::GetConsoleProcessList(ids, 2), ::GetConsoleWindow(),
                                     isconsole(in), isconsole(console), underwine());
    const win::start how =
        win::startup(own, !whole || whole(static_cast<int>(args.size()), pointers.data()));
    if (!how.arguments) {
        pointers[1] = nullptr;
    }

    // Messages carry names as UTF-8. The console is set to show UTF-8 as well, for anything
    // that reaches it by bytes, and gets its own code page back however the program ends.
    const codepage utf8;
    int status;
    {
        const toconsole out(std::cout, STD_OUTPUT_HANDLE), err(std::cerr, STD_ERROR_HANDLE);
        status = program(how.arguments ? static_cast<int>(args.size()) : 1, pointers.data());
    }
    if (how.note) {
        say(console, note);
        say(console, "\nPress any key to close this window.\n");
        waitforkey(in);
    }
    return status;
}

std::string scratchfolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    return n == 0 || n > MAX_PATH ? std::string() : narrow(folder);
}

// Not the C runtime's tmpfile, which may make its file in the root of the drive, where a
// user cannot write.
std::FILE* scratchfile() {
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH || ::GetTempFileNameW(folder, L"rlp", 0, name) == 0) {
        return nullptr;
    }
    std::FILE* f =
        stream(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
               0, "w+b");
    if (!f) {
        (void)::DeleteFileW(name);
    }
    return f;
}

// The C runtime's write tells a full disk as ENOSPC.
bool writefull() {
    return errno == ENOSPC;
}

std::string_view separators() {
    return "/\\";
}

} // namespace rastlin::platform
