#pragma once

// Shared set-up of the foundation tests: the private folders and identity of tests/testenv.h, a
// loopback stand-in service and test certificates.

#include "devserver/devserver.h"
#include "tests/testenv.h"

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

using testenv::identify;
using testenv::isolate;
using testenv::privateHome;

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

#define VORN_FOUNDATION_TEST_MAIN(TestObject, App) VORN_TEST_MAIN(TestObject, App, QStringLiteral("VornArdis"))
