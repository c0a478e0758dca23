// Stands in for pkexec: records its arguments to FAKE_PKEXEC_RECORD, then, by FAKE_PKEXEC_ANSWER, runs the
// program ("" ), ends as a dismissed authentication ("cancel", 126) or as a refused one ("refuse", 127).
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* recordPath = std::getenv("FAKE_PKEXEC_RECORD");
    if (recordPath) {
        std::ofstream out(recordPath);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
    }
    const char* answer = std::getenv("FAKE_PKEXEC_ANSWER");
    const std::string choice = answer ? answer : "";
    if (choice == "cancel")
        return 126;
    if (choice == "refuse" || argc < 2)
        return 127;
    execv(argv[1], argv + 1);
    return 127;
}
