// Stands in for the RDP client and the console viewer. Driven by its environment:
//   STAND_IN_RECORD  file that receives "pid=", "ppid=", "cwd=" and one "arg=" line per argument
//   STAND_IN_CHILD   when "1", starts a copy of itself (recording to STAND_IN_RECORD + ".child") first
//   STAND_IN_EXIT    exit with this code (after STAND_IN_SLEEP_MS milliseconds) instead of running on
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void record(const std::string& path, int argc, char** argv)
{
    if (path.empty())
        return;
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp);
        char cwd[4096] = {};
        out << "pid=" << getpid() << "\nppid=" << getppid() << "\ncwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "") << "\n";
        for (int i = 1; i < argc; ++i)
            out << "arg=" << argv[i] << "\n";
    }
    std::rename(temp.c_str(), path.c_str()); // appears whole
}

} // namespace

int main(int argc, char** argv)
{
    const std::string recordPath = env("STAND_IN_RECORD");
    if (env("STAND_IN_CHILD") == "1") {
        unsetenv("STAND_IN_CHILD");
        setenv("STAND_IN_RECORD", (recordPath + ".child").c_str(), 1);
        pid_t child = 0;
        posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ);
        setenv("STAND_IN_RECORD", recordPath.c_str(), 1);
    }
    record(recordPath, argc, argv);
    if (!env("STAND_IN_EXIT").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(env("STAND_IN_SLEEP_MS").c_str())));
        return std::atoi(env("STAND_IN_EXIT").c_str());
    }
    for (;;)
        pause(); // ended by a signal
}
