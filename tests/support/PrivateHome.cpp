// Linked into every test program: before anything else runs, the program moves every folder the client,
// the dialler and the upgrader write in (home, XDG folders, temporary, runtime, the tunnel control folders
// that hold the dial result) to a private temporary folder of its own, and removes that folder when it ends. So a test
// program run by hand never touches the files of the person running it, and two runs never share a
// socket or a lock file.
//
// Run outside CTest, it first takes the environment CTest would give it (source and build folders, a
// headless display, a test's own entries) from the file the build wrote beside it; what the caller set
// already stays.
//
// No Qt here: this runs before the program's own static objects exist.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// No objects with destructors at namespace scope: those are made after this runs and destroyed before
// the folder is removed.
char g_privateRoot[PATH_MAX];
pid_t g_ownerPid = 0;

[[noreturn]] void refuseToRun(const std::string& what)
{
    std::fprintf(stderr, "test set-up: %s: %s\n", what.c_str(), std::strerror(errno));
    // The real home is not to be touched: better no test at all.
    std::_Exit(2);
}

void setVariable(const char* name, const std::string& value)
{
    if (::setenv(name, value.c_str(), 1) != 0)
        refuseToRun(std::string("cannot set ") + name);
}

// The environment CTest gives this test, as "NAME=value" lines in <program>.env.
void takeTestEnvironmentDefaults()
{
    char program[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return;
    const std::string path = std::string(program, static_cast<size_t>(length)) + ".env";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t read = 0;
    while ((read = ::getline(&line, &capacity, file)) > 0) {
        std::string entry(line, static_cast<size_t>(read));
        if (entry.back() == '\n')
            entry.pop_back();
        const size_t equals = entry.find('=');
        if (equals == 0 || equals == std::string::npos)
            continue;
        ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 0);
    }
    std::free(line);
    std::fclose(file);
}

std::string temporaryBase()
{
    const char* tmp = std::getenv("TMPDIR");
    struct stat info = {};
    if (tmp && tmp[0] == '/' && ::stat(tmp, &info) == 0 && S_ISDIR(info.st_mode))
        return tmp;
    return "/tmp";
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void removePrivateRoot()
{
    // A forked child that exits must not take its parent's folders away.
    if (g_privateRoot[0] == '\0' || ::getpid() != g_ownerPid)
        return;
    ::nftw(g_privateRoot, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string makeFolder(const char* name)
{
    const std::string path = std::string(g_privateRoot) + '/' + name;
    if (::mkdir(path.c_str(), 0700) != 0)
        refuseToRun("cannot create " + path);
    return path;
}

void moveFoldersToPrivateRoot()
{
    const std::string base = temporaryBase();
    std::string pattern = base + '/' + program_invocation_short_name + "-XXXXXX";
    if (pattern.size() >= sizeof g_privateRoot || !::mkdtemp(pattern.data()))
        refuseToRun("cannot create a private folder in " + base);
    std::memcpy(g_privateRoot, pattern.c_str(), pattern.size() + 1);
    g_ownerPid = ::getpid();
    std::atexit(removePrivateRoot);

    setVariable("HOME", makeFolder("home"));
    setVariable("TMPDIR", makeFolder("tmp"));
    setVariable("XDG_RUNTIME_DIR", makeFolder("run"));
    setVariable("XDG_CONFIG_HOME", makeFolder("config"));
    setVariable("XDG_DATA_HOME", makeFolder("data"));
    setVariable("XDG_CACHE_HOME", makeFolder("cache"));
    setVariable("XDG_STATE_HOME", makeFolder("state"));
    setVariable("XDG_DESKTOP_DIR", makeFolder("desktop"));
    // The client ends its user's VPN tunnel at log-out and reads the dial result there: a test reaches a real
    // one only when it names it.
    if (!::getenv("CORVANE_TUNNEL_DIR"))
        setVariable("CORVANE_TUNNEL_DIR", makeFolder("tunnel"));
    // The program folder is where the test program lies unless a test names another.
    ::unsetenv("CORVANE_PROGRAM_DIR");
}

// Before every ordinary static initialiser of the program, so nothing has read a folder yet.
[[gnu::constructor(101)]] void setUpPrivateFolders()
{
    takeTestEnvironmentDefaults();
    moveFoldersToPrivateRoot();
}

} // namespace
