// Stands in for the RDP client and the console viewer. Driven by its environment:
//   STAND_IN_RECORD  file that receives "pid=", "ppid=", "cwd=" and one "arg=" line per argument
//   STAND_IN_CHILD   when "1", starts a copy of itself (recording to STAND_IN_RECORD + ".child") first
//   STAND_IN_EXIT    exit with this code (after STAND_IN_SLEEP_MS milliseconds) instead of running on
//   STAND_IN_RDP     connects as xfreerdp 2.11 does, in words and exit codes taken from it (against
//                    freerdp-shadow-cli): "new-certificate" and "changed-certificate" ask whether to trust the
//                    certificate, "refused" (nothing listens on the port), "unknown-host" (the name does not
//                    resolve), "credentials" (a server that wants NLA credentials, none given), "chatty" (prints
//                    STAND_IN_CHATTY_LINES numbered lines, then fails as "refused")
//   STAND_IN_ANSWER  file that receives what it read on its standard input, "EOF" where the input ended
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Its log lines: INFO to standard output (buffered in a pipe), warnings and errors to standard error.
void logLine(FILE* stream, const char* level, const char* tag, const char* text)
{
    std::fprintf(stream, "[08:02:42:334] [%d:%d] [%s][%s] - %s\n", getpid(), getpid() + 19, level, tag, text);
}

void recordAnswer(const std::string& answer)
{
    const std::string path = env("STAND_IN_ANSWER");
    if (path.empty())
        return;
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp);
        out << answer;
    }
    std::rename(temp.c_str(), path.c_str());
}

const char* const kNewCertificate = "Certificate details for 127.0.0.1:3390 (RDP-Server):\n"
                                    "\tCommon Name: vm\n"
                                    "\tSubject:     CN = vm\n"
                                    "\tIssuer:      CN = vm\n"
                                    "\tThumbprint:  d3:a9:2f:4f:10:f8:28:8d:53:e8:59:f7:04:cb:e3:fd:4c:4c:c7:89:"
                                    "ca:c5:5a:00:c0:54:10:08:b5:5c:3d:70\n"
                                    "The above X.509 certificate could not be verified, possibly because you do "
                                    "not have\n"
                                    "the CA certificate in your certificate store, or the certificate has "
                                    "expired.\n"
                                    "Please look at the OpenSSL documentation on how to add a private CA to the "
                                    "store.\n";

const char* const kChangedCertificate =
    "!!!Certificate for 127.0.0.1:3390 (RDP-Server) has changed!!!\n"
    "\n"
    "New Certificate details:\n"
    "\tCommon Name: vm\n"
    "\tSubject:     CN = vm\n"
    "\tIssuer:      CN = vm\n"
    "\tThumbprint:  1f:48:c1:cb:13:72:5e:6b:c3:1e:94:dc:7d:e3:66:c7:2d:75:63:7b:f7:06:8b:5d:52:8c:de:91:2a:a2:18:87\n"
    "\n"
    "Old Certificate details:\n"
    "\tSubject:     CN = vm\n"
    "\tIssuer:      CN = vm\n"
    "\tThumbprint:  d3:a9:2f:4f:10:f8:28:8d:53:e8:59:f7:04:cb:e3:fd:4c:4c:c7:89:ca:c5:5a:00:c0:54:10:08:b5:5c:3d:70\n"
    "\n"
    "The above X.509 certificate does not match the certificate used for previous connections.\n"
    "This may indicate that the certificate has been tampered with.\n"
    "Please contact the administrator of the RDP server and clarify.\n";

void refuseConnection()
{
    logLine(stderr, "ERROR", "com.freerdp.core.transport", "BIO_should_retry returned a system error 32: Broken pipe");
    logLine(stderr, "ERROR", "com.freerdp.core",
            "transport_write:freerdp_set_last_error_ex ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]");
    logLine(stderr, "ERROR", "com.freerdp.core", "freerdp_post_connect failed");
}

// Returns the exit code, or -1 to run on as a connected session.
int connectAsXfreerdp(const std::string& scenario)
{
    logLine(stdout, "INFO", "com.freerdp.client.x11", "No user name set. - Using login name: root");
    if (scenario == "refused")
        return refuseConnection(), 147;
    if (scenario == "unknown-host") {
        logLine(stderr, "ERROR", "com.freerdp.core",
                "freerdp_tcp_is_hostname_resolvable:freerdp_set_last_error_ex ERRCONNECT_DNS_NAME_NOT_FOUND "
                "[0x00020005]");
        return 140;
    }
    if (scenario == "chatty") {
        const int lines = std::atoi(env("STAND_IN_CHATTY_LINES").c_str());
        for (int i = 1; i <= lines; ++i)
            std::fprintf(stderr, "line %06d of what it says\n", i);
        return refuseConnection(), 147;
    }
    logLine(stderr, "WARN", "com.freerdp.crypto",
            "Certificate verification failure 'self-signed certificate (18)' at "
            "stack position 0");
    logLine(stderr, "WARN", "com.freerdp.crypto", "CN = vm");
    if (scenario == "credentials") {
        // The prompt is not flushed: in a pipe nobody sees it before the program has ended.
        std::printf("Domain:   ");
        char* line = nullptr;
        size_t size = 0;
        if (getline(&line, &size, stdin) < 0) {
            std::free(line);
            recordAnswer("EOF");
            logLine(stderr, "ERROR", "com.freerdp.client.common", "GetLine returned No such file or directory [2]");
            logLine(stderr, "ERROR", "com.freerdp.core",
                    "nla_client_init:freerdp_set_last_error_ex ERRCONNECT_NO_OR_MISSING_CREDENTIALS [0x0002001B]");
            logLine(stderr, "ERROR", "com.freerdp.core.transport", "NLA begin failed");
            return 159;
        }
        recordAnswer(line);
        std::free(line);
        return -1;
    }
    const bool changed = scenario == "changed-certificate";
    if (changed) {
        logLine(stderr, "ERROR", "com.freerdp.crypto", "The host key for 127.0.0.1:3390 has changed");
        logLine(stderr, "ERROR", "com.freerdp.crypto", "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @");
    } else {
        logLine(stderr, "ERROR", "com.freerdp.crypto", "@           WARNING: CERTIFICATE NAME MISMATCH!           @");
    }
    std::fputs(changed ? kChangedCertificate : kNewCertificate, stdout);
    std::printf("Do you trust the above certificate? (Y/T/N) ");
    std::fflush(stdout);
    const int answer = std::fgetc(stdin);
    if (std::feof(stdin)) {
        recordAnswer("EOF");
        std::printf("\nError: Could not read answer from stdin.\n");
        return 143;
    }
    const int lineEnd = std::fgetc(stdin);
    recordAnswer(std::string(1, char(answer)) + (lineEnd == EOF ? std::string() : std::string(1, char(lineEnd))));
    if (answer == 'Y' || answer == 'y' || answer == 'T' || answer == 't')
        return -1;
    logLine(stderr, "ERROR", "com.freerdp.crypto", "certificate not trusted, aborting.");
    logLine(stderr, "ERROR", "com.freerdp.core",
            "transport_connect_tls:freerdp_set_last_error_ex ERRCONNECT_TLS_CONNECT_FAILED [0x00020008]");
    return 143;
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
    if (const std::string scenario = env("STAND_IN_RDP"); !scenario.empty()) {
        const int exitCode = connectAsXfreerdp(scenario);
        std::fflush(stdout);
        if (exitCode >= 0)
            return exitCode;
    }
    if (!env("STAND_IN_EXIT").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(env("STAND_IN_SLEEP_MS").c_str())));
        return std::atoi(env("STAND_IN_EXIT").c_str());
    }
    for (;;)
        pause(); // ended by a signal
}
