// The simulated service as a program:
// corvane-simulator [--port N] [--seed FILE] [--tls-cert F --tls-key F] [--pace BYTES_PER_SECOND]
// Prints the port it listens on as the first line of its output.

#include "SimulatedService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

// Runs the simulated service as its own process: reads the options, loads the seed if one is
// given, sets TLS and the answer pace, then listens on loopback and runs the event loop. Setup
// comes before listen(), since TLS must be set before listening. Bad options or files end the
// process with 2, and a failed listen ends it with 1. The port goes to standard output and is
// flushed at once, so a script that starts the program can read it, while the service address goes
// to standard error.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated virtual-desktop service on loopback"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("JSON seed file."),
                                        QStringLiteral("file"));
    const QCommandLineOption certOption(
        QStringLiteral("tls-cert"), QStringLiteral("Serve HTTPS with this PEM certificate."), QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"), QStringLiteral("PEM private key of the certificate."),
                                       QStringLiteral("file"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
                                        QStringLiteral("Send SOAP answers at this many bytes per second (0: at once)."),
                                        QStringLiteral("bytes"), QStringLiteral("0"));
    parser.addOptions({portOption, seedOption, certOption, keyOption, paceOption});
    parser.process(app);

    SimulatedService service;
    if (parser.isSet(seedOption)) {
        QString error;
        if (!service.loadSeed(parser.value(seedOption), &error)) {
            std::fprintf(stderr, "corvane-simulator: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (parser.isSet(certOption)) {
        QFile certFile(parser.value(certOption));
        // Without --tls-key the value is an empty name, which cannot be opened, so --tls-cert
        // alone ends with the read error below.
        QFile keyFile(parser.value(keyOption));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "corvane-simulator: cannot read the TLS certificate or key\n");
            return 2;
        }
        service.setTls(QSslCertificate(certFile.readAll(), QSsl::Pem),
                       QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    }
    // A pace that is not a number reads as 0, which sends answers at once.
    service.setAnswerPace(parser.value(paceOption).toLongLong());
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt rejects negative and non-numeric text; the upper check matters because 70000 would
    // otherwise wrap to 4464 in the quint16 cast.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "corvane-simulator: bad port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    // For port 0 the returned port is the one actually picked.
    const quint16 listening = service.listen(quint16(port));
    if (listening == 0) {
        std::fprintf(stderr, "corvane-simulator: cannot listen on port %u\n", port);
        return 1;
    }
    std::printf("%u\n", unsigned(listening));
    std::fflush(stdout);
    std::fprintf(stderr, "corvane-simulator: service at http://127.0.0.1:%u/OZDesktop/Service.asmx\n",
                 unsigned(listening));
    return app.exec();
}
