// vorn-devserver: the loopback stand-in of the service, for running the program by hand and for
// tests that want a separate process.
#include "devserver/devserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // The application object has to exist before parser.process(app), which reads the arguments
    // from it, and before app.exec() at the end, which runs the event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorn-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback stand-in of the VornArdis service"));
    parser.addHelpOption();
    QCommandLineOption portOpt("port", "Port on 127.0.0.1 (0: any free port).", "port", "8765");
    QCommandLineOption certOpt("tls-cert", "PEM certificate: serve https/wss only.", "file");
    QCommandLineOption keyOpt("tls-key", "PEM private key of the certificate.", "file");
    QCommandLineOption codeOpt("code", "Sign-in code accepted for every phone number.", "code", "123456");
    QCommandLineOption lifetimeOpt("token-lifetime", "Access token lifetime in seconds.", "seconds", "3600");
    parser.addOptions({portOpt, certOpt, keyOpt, codeOpt, lifetimeOpt});
    parser.process(app);

    bool ok = false;
    // Parsed as a wider type so that 65536 is refused here; cast straight to quint16 it would
    // become 0, which means any free port.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "vorn-devserver: bad --port\n");
        return 2;
    }
    const qint64 lifetime = parser.value(lifetimeOpt).toLongLong(&ok);
    if (!ok || lifetime <= 0) {
        std::fprintf(stderr, "vorn-devserver: bad --token-lifetime\n");
        return 2;
    }
    // Refuses one option without the other; with neither given, listen receives two empty strings.
    if (parser.isSet(certOpt) != parser.isSet(keyOpt)) {
        std::fprintf(stderr, "vorn-devserver: --tls-cert and --tls-key go together\n");
        return 2;
    }

    dev::Server server;
    // The code and the token lifetime are set before listening, so they are in place for the first
    // request.
    server.setDemoCode(parser.value(codeOpt));
    server.setAccessTokenLifetimeMs(lifetime * 1000);
    if (!server.listen(quint16(port), {parser.value(certOpt), parser.value(keyOpt)})) {
        std::fprintf(stderr, "vorn-devserver: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // Prints the port the server reports rather than the option, because with --port 0 the real
    // number is known only after listening.
    std::printf("listening on %u\n", unsigned(server.port()));
    std::printf("service: %s\n", qPrintable(server.baseUrl()));
    std::printf("demo sign-in: phone %s, code %s (this is a development service)\n", dev::demo::mePhone,
                qPrintable(server.demoCode()));
    // Output to a pipe is normally buffered, so without the flush a parent process waiting for the
    // port line could wait forever.
    std::fflush(stdout);
    return app.exec();
}
