// Stands in for the client installer. Writes to the file named by INSTALLER_RECORD one "arg=" line per
// argument, "mode=" with the octal permissions of its folder and of itself, one "beside=" line per file
// in its folder and "organization=" with the first line of the "Organization.ini" beside it; then ends.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string octalMode(const std::string& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%o", unsigned(info.st_mode & 07777));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const char* recordPath = std::getenv("INSTALLER_RECORD");
    if (!recordPath)
        return 1;
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = length > 0 ? std::string(self, length) : std::string(argv[0]);
    const std::string folder = program.substr(0, program.rfind('/'));

    const std::string temp = std::string(recordPath) + ".part";
    {
        std::ofstream out(temp);
        for (int i = 1; i < argc; ++i)
            out << "arg=" << argv[i] << "\n";
        out << "folder=" << folder << "\n";
        out << "foldermode=" << octalMode(folder) << "\n";
        out << "mode=" << octalMode(program) << "\n";
        std::set<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.insert(name);
            }
            ::closedir(dir);
        }
        for (const std::string& name : names)
            out << "beside=" << name << "\n";
        std::ifstream organization(folder + "/Organization.ini");
        std::string line;
        if (std::getline(organization, line))
            out << "organization=" << line << "\n";
    }
    std::rename(temp.c_str(), recordPath); // appears whole
    return 0;
}
