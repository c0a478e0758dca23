// Stands in for OpenVPN. Records how it was started to FAKE_OPENVPN_RECORD ("pid=", "cwd=", one "arg=" per
// argument, "auth=" the credentials file's lines joined by '|', "authmode=" its permission bits) and writes
// to its --log file the lines of the start chosen by FAKE_OPENVPN_MODE, each after the notes that the shipped
// configuration makes OpenVPN write first:
//   up       a successful start; runs on as the tunnel does
//   auth     an authentication failure; ends
//   refused  a refused TCP connection; runs on, retrying as OpenVPN does
//   hang     nothing after its first line; runs on
//   fatal    a device that cannot be opened; ends
//   resolve  a server name that does not resolve; ends
//   ca       a certificate authority file that cannot be loaded; ends
//   options  an error in the options; ends
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_log;

// OpenVPN writes the errors in its options without the time.
void rawLogLine(const std::string& text)
{
    std::ofstream out(g_log, std::ios::app);
    out << text << "\n";
    out.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void logLine(const std::string& text)
{
    rawLogLine("2026-12-13 07:00:00 " + text);
}

[[noreturn]] void runOn()
{
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string auth, host = "?", port = "?";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--log" && i + 1 < args.size())
            g_log = args[i + 1];
        if (args[i] == "--auth-user-pass" && i + 1 < args.size())
            auth = args[i + 1];
        if (args[i] == "--remote" && i + 2 < args.size()) {
            host = args[i + 1];
            port = args[i + 2];
        }
    }
    if (const char* recordPath = std::getenv("FAKE_OPENVPN_RECORD")) {
        std::ostringstream record;
        char cwd[4096] = {};
        record << "pid=" << getpid() << "\ncwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "") << "\n";
        for (const std::string& arg : args)
            record << "arg=" << arg << "\n";
        if (!auth.empty()) {
            std::ifstream in(auth);
            std::string line, joined;
            while (std::getline(in, line))
                joined += line + "|";
            struct stat info
            {
            };
            stat(auth.c_str(), &info);
            record << "auth=" << joined << "\nauthmode=" << std::oct << (info.st_mode & 07777) << std::dec << "\n";
        }
        const std::string temp = std::string(recordPath) + ".part";
        std::ofstream(temp) << record.str();
        std::rename(temp.c_str(), recordPath);
    }
    const char* modeText = std::getenv("FAKE_OPENVPN_MODE");
    const std::string mode = modeText ? modeText : "hang";
    const std::string peer = "[AF_INET]" + host + ":" + port;
    logLine("Note: --cipher is not set. OpenVPN versions before 2.5 defaulted to BF-CBC as fallback when cipher "
            "negotiation failed in this case. If you need this fallback please add '--data-ciphers-fallback BF-CBC' "
            "to your configuration and/or add BF-CBC to --data-ciphers.");
    logLine("Note: Kernel support for ovpn-dco missing, disabling data channel offload.");
    if (mode == "options") {
        rawLogLine("Options error: --ca fails with 'ca.crt': No such file or directory (errno=2)");
        rawLogLine("Options error: Please correct these errors.");
        rawLogLine("Use --help for more information.");
        return 1;
    }
    logLine("OpenVPN 2.6.14 x86_64-pc-linux-gnu [SSL (OpenSSL)] [LZO] [LZ4] [EPOLL] [PKCS11] [MH/PKTINFO] [AEAD]");
    if (mode == "up") {
        logLine("TCP/UDP: Preserving recently used remote address: " + peer);
        logLine("Attempting to establish TCP connection with " + peer);
        logLine("TCP connection established with " + peer);
        logLine("[server] Peer Connection Initiated with " + peer);
        logLine("net_addr_v4_add: 10.8.0.6/24 dev tun0");
        logLine("Initialization Sequence Completed");
        runOn();
    }
    if (mode == "auth") {
        logLine("TCP connection established with " + peer);
        logLine("AUTH: Received control message: AUTH_FAILED");
        logLine("SIGTERM[soft,auth-failure] received, process exiting");
        return 0;
    }
    if (mode == "refused") {
        logLine("Attempting to establish TCP connection with " + peer);
        logLine("TCP: connect to " + peer + " failed: Connection refused");
        logLine("SIGUSR1[connection failed(soft),connection-failed] received, process restarting");
        runOn();
    }
    if (mode == "fatal") {
        logLine("ERROR: Cannot open TUN/TAP dev /dev/net/tun: No such file or directory (errno=2)");
        logLine("Exiting due to fatal error");
        return 1;
    }
    if (mode == "resolve") {
        logLine("RESOLVE: Cannot resolve host address: " + host + ":" + port +
                " (Name or service not known) (I would have retried this name query if you had specified the "
                "--resolv-retry option.)");
        logLine("Exiting due to fatal error");
        return 1;
    }
    if (mode == "ca") {
        logLine("Cannot load CA certificate file ca.crt (no entries were read)");
        logLine("Exiting due to fatal error");
        return 1;
    }
    runOn();
}
