#pragma once

// Shared set-up of the foundation tests: every test process gets its own home and XDG folders
// (settings, session file, key file), the product identity, and a loopback stand-in service.

#include "devserver/devserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace foundationtest {

// Before the application object: private folders for everything the process writes.
inline QTemporaryDir &privateHome()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vorn-foundation-XXXXXX"));
    return dir;
}

inline void isolate()
{
    const QByteArray home = privateHome().path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("XDG_STATE_HOME", home + "/state");
}

inline void identify()
{
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdis"));
    QCoreApplication::setApplicationName(QStringLiteral("VornArdis"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.12"));
    QStandardPaths::setTestModeEnabled(true);
}

// Points the client at a server (the run-time override of the build's default address).
inline void useService(const QString &baseUrl)
{
    QSettings().setValue(QStringLiteral("serviceUrl"), baseUrl);
}

// A test CA and a leaf for 127.0.0.1 made with the openssl tool. Empty paths when openssl is
// missing (the caller skips).
struct TestCertificates
{
    QString caPath, certPath, keyPath;
    bool ok = false;
};

inline TestCertificates makeCertificates(const QString &dir)
{
    TestCertificates out;
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAll().constData());
            return false;
        }
        return true;
    };
    QFile ext(dir + QStringLiteral("/leaf.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return out;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();
    out.ok = run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                  "-days", "2", "-subj", "/CN=VornArdis Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
             && run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
                     "-subj", "/CN=127.0.0.1"})
             && run({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext"});
    out.caPath = dir + QStringLiteral("/ca.pem");
    out.certPath = dir + QStringLiteral("/leaf.pem");
    out.keyPath = dir + QStringLiteral("/leaf.key");
    return out;
}

// Makes the test CA trusted by every later connection of this process.
inline void trustCa(const QString &caPath)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(caPath);
    QSslConfiguration::setDefaultConfiguration(conf);
}

} // namespace foundationtest

// QTEST_MAIN with private folders set before the application exists.
#define VORN_FOUNDATION_TEST_MAIN(TestObject, App)                                                     \
    int main(int argc, char **argv)                                                                    \
    {                                                                                                  \
        foundationtest::isolate();                                                                     \
        App app(argc, argv);                                                                           \
        foundationtest::identify();                                                                    \
        TestObject tc;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                          \
    }
