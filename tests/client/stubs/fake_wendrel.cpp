// Stands in for the VPN dialler. Driven by its environment:
//   FAKE_WENDREL_RECORD  file that receives "found=<bytes of ozvpn.data at start, or missing>", one
//                        "arg=" line per argument and "stdin=" the first line of its standard input
//   FAKE_WENDREL_SLEEP_MS  waits this long first
//   FAKE_WENDREL_RESULT  text written as "ozvpn.data" into the user's control folder, $CORVANE_TUNNEL_DIR/<uid>
//                        (made with mode 0700 as the dialler makes it); unset: nothing written
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder =
        std::filesystem::path(env("CORVANE_TUNNEL_DIR")) / std::to_string(static_cast<unsigned long>(::getuid()));
    const std::filesystem::path resultFile = folder / "ozvpn.data";
    if (!env("FAKE_WENDREL_RECORD").empty()) {
        std::ofstream out(env("FAKE_WENDREL_RECORD"));
        std::error_code error;
        const auto size = std::filesystem::file_size(resultFile, error);
        out << "found=" << (error ? std::string("missing") : std::to_string(size)) << "\n";
        for (int i = 1; i < argc; ++i)
            out << "arg=" << argv[i] << "\n";
        std::string input;
        std::getline(std::cin, input);
        out << "stdin=" << input << "\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(env("FAKE_WENDREL_SLEEP_MS").c_str())));
    if (std::getenv("FAKE_WENDREL_RESULT")) {
        ::mkdir(folder.c_str(), 0700);
        std::ofstream out(resultFile, std::ios::binary | std::ios::trunc);
        out << env("FAKE_WENDREL_RESULT");
    }
    return 0;
}
