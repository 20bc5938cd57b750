// The single-instance channel: a start hands over to a running listener of this user, Qt's local
// sockets and servers meet it on the same path and wire, a socket left by a run that ended is
// replaced, and nothing at that path that is not this user's socket is handed to or removed.
#include "platform/instancechannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 300;
// An account that is not this one, for the runs as root that can take it on.
constexpr uid_t otherUid = 65534;

struct stat statOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return address;
}

// What a run killed while listening leaves: the socket file, with nobody behind it.
bool leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(path);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    // Open to others, as under a usual mask and unlike the channel's own.
    return bound && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

} // namespace

class InstanceChannelTest : public QObject
{
    Q_OBJECT

private:
    QString name;
    QString path() const { return InstanceChannel::pathFor(name); }

private Q_SLOTS:
    void init() { name = QStringLiteral("vorntest-channel-") + QUuid::createUuid().toString(QUuid::Id128).left(12); }
    void cleanup()
    {
        const QFileInfo left(path());
        if (left.isDir() && !left.isSymLink())
            QDir(path()).removeRecursively();
        else
            QFile::remove(path());
    }

    // Whoever of this user connects, whatever they send (or nothing), the window comes up.
    void everyConnectionOfThisUserIsARequest_data()
    {
        QTest::addColumn<QString>("client");
        QTest::newRow("a later start") << "handOver";
        QTest::newRow("a Qt local socket with other words") << "qt";
        QTest::newRow("a connection that says nothing") << "silent";
    }
    void everyConnectionOfThisUserIsARequest()
    {
        QFETCH(QString, client);
        InstanceChannel channel;
        QVERIFY2(channel.listen(name), qPrintable(channel.errorString()));
        QSignalSpy requested(&channel, &InstanceChannel::requested);
        // Only this account may connect.
        const struct stat st = statOf(path());
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 077, 0u);

        for (int round = 1; round <= 2; ++round) {
            if (client == QLatin1String("handOver")) {
                QVERIFY(InstanceChannel::handOver(name, waitMs));
            } else if (client == QLatin1String("qt")) {
                QLocalSocket peer;
                peer.connectToServer(name);
                QVERIFY(peer.waitForConnected(2000));
                peer.write("not the usual word\n");
                QVERIFY(peer.waitForBytesWritten(2000));
            } else {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un address = addressOf(path());
                QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
                ::close(fd);
            }
            QTRY_COMPARE(requested.count(), round);
        }
        QVERIFY(channel.isListening());
    }

    // A program of another build, whose channel is Qt's own, is reached at the same place.
    void aLaterStartReachesAQtLocalServer()
    {
        QLocalServer server;
        QVERIFY(server.listen(name));
        QCOMPARE(InstanceChannel::pathFor(name), server.fullServerName());
        QVERIFY(InstanceChannel::handOver(name, waitMs));
        QTRY_VERIFY(server.hasPendingConnections());
        QLocalSocket *peer = server.nextPendingConnection();
        QTRY_VERIFY(peer->bytesAvailable() >= 4 || peer->state() == QLocalSocket::UnconnectedState);
        QCOMPARE(peer->readAll(), QByteArray("show"));
    }

    void aSocketLeftByAnEndedRunIsReplaced()
    {
        QVERIFY(leaveDeadSocket(path()));
        QVERIFY(!InstanceChannel::handOver(name, waitMs)); // nobody answers on it
        InstanceChannel channel;
        QVERIFY2(channel.listen(name), qPrintable(channel.errorString()));
        const struct stat st = statOf(path());
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 077, 0u);
        QSignalSpy requested(&channel, &InstanceChannel::requested);
        QVERIFY(InstanceChannel::handOver(name, waitMs));
        QTRY_COMPARE(requested.count(), 1);

        channel.close();
        QVERIFY(!QFileInfo::exists(path()) && !QFileInfo(path()).isSymLink());
        QVERIFY(!InstanceChannel::handOver(name, waitMs));
    }

    // A run that finds the channel unanswering takes the path over; the run that made the first
    // socket then removes nothing when it closes, and the newer channel stays reachable.
    void closingLeavesAChannelMadeSinceAtThePath()
    {
        InstanceChannel first;
        QVERIFY(first.listen(name));
        InstanceChannel second;
        QVERIFY(second.listen(name));
        first.close();
        QVERIFY(S_ISSOCK(statOf(path()).st_mode));
        QSignalSpy requested(&second, &InstanceChannel::requested);
        QVERIFY(InstanceChannel::handOver(name, waitMs));
        QTRY_COMPARE(requested.count(), 1);
    }

    // Whatever else lies at the path is no running instance and nothing a start may remove: the
    // start gets no channel (and says so) and the thing stays as it was.
    void whatIsNotThisUsersSocketIsLeftAsItIs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file") << "file";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link to a file") << "link";
        QTest::newRow("a link to a listening channel") << "link to channel";
        QTest::newRow("another account's socket") << "foreign socket";
    }
    void whatIsNotThisUsersSocketIsLeftAsItIs()
    {
        QFETCH(QString, kind);
        QTemporaryDir elsewhere;
        const QString aside = elsewhere.filePath("aside");
        InstanceChannel target;
        if (kind == QLatin1String("file")) {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path()));
            QFile inside(path() + "/inside");
            QVERIFY(inside.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("link")) {
            QFile file(aside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
            file.close();
            QVERIFY(QFile::link(aside, path()));
        } else if (kind == QLatin1String("link to channel")) {
            QVERIFY(target.listen(aside));
            QVERIFY(QFile::link(aside, path()));
        } else {
            if (::geteuid() != 0)
                QSKIP("giving a file to another account needs root");
            QVERIFY(leaveDeadSocket(path()));
            QCOMPARE(::lchown(QFile::encodeName(path()).constData(), otherUid, otherUid), 0);
        }
        const struct stat before = statOf(path());
        QSignalSpy requested(&target, &InstanceChannel::requested);

        QVERIFY(!InstanceChannel::handOver(name, waitMs));
        InstanceChannel channel;
        QVERIFY(!channel.listen(name));
        QVERIFY(!channel.isListening());
        QVERIFY2(channel.errorString().contains(path()), qPrintable(channel.errorString()));

        const struct stat after = statOf(path());
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, before.st_uid);
        if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("kept"));
        }
        if (kind == QLatin1String("folder"))
            QVERIFY(QFileInfo::exists(path() + "/inside"));
        QCoreApplication::processEvents();
        QCOMPARE(requested.count(), 0);
    }

    void aNameTooLongForASocketIsRefusedPlainly()
    {
        name += QString(200, QLatin1Char('x'));
        QVERIFY(!InstanceChannel::handOver(name, waitMs));
        InstanceChannel channel;
        QVERIFY(!channel.listen(name));
        QVERIFY(!channel.errorString().isEmpty());
        QVERIFY(!QFileInfo::exists(path()));
    }

    // A connection from another account (possible only if the socket's rights were widened) is
    // dropped unheard, and a listener of another account behind a socket file of this user's is
    // not handed over to.
    void anotherAccountIsNeitherHeardNorHandedTo()
    {
        if (::geteuid() != 0)
            QSKIP("acting as another account needs root");
        {
            InstanceChannel channel;
            QVERIFY(channel.listen(name));
            QCOMPARE(::chmod(QFile::encodeName(path()).constData(), 0777), 0);
            QSignalSpy requested(&channel, &InstanceChannel::requested);
            const sockaddr_un address = addressOf(path());
            const pid_t child = ::fork();
            if (child == 0) {
                // Connects as the other account and waits for the channel to hang up on it.
                if (::setgid(otherUid) != 0 || ::setuid(otherUid) != 0)
                    ::_exit(2);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                    ::_exit(3);
                (void)::write(fd, "show", 4);
                // Closed unread, the connection ends in a reset rather than an orderly end.
                pollfd entry {fd, POLLIN, 0};
                char byte;
                if (::poll(&entry, 1, 20000) != 1)
                    ::_exit(4);
                const ssize_t n = ::read(fd, &byte, 1);
                ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 5);
            }
            QVERIFY(child > 0);
            int status = 0;
            bool ended = false;
            const auto reaped = [&] { return ended || (ended = ::waitpid(child, &status, WNOHANG) == child); };
            QTRY_VERIFY_WITH_TIMEOUT(reaped(), 30000);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0); // heard nothing back but the hang-up
            QCOMPARE(requested.count(), 0);
        }
        {
            int ready[2];
            QCOMPARE(::pipe(ready), 0);
            const sockaddr_un address = addressOf(path());
            const pid_t child = ::fork();
            if (child == 0) {
                // The file is made as this account, the listening done as the other.
                ::close(ready[0]);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
                    || ::setgid(otherUid) != 0 || ::setuid(otherUid) != 0 || ::listen(fd, 8) != 0)
                    ::_exit(2);
                (void)::write(ready[1], "r", 1);
                for (;;)
                    ::pause(); // until the parent ends it
            }
            QVERIFY(child > 0);
            ::close(ready[1]);
            char byte = 0;
            const bool listening = ::read(ready[0], &byte, 1) == 1;
            ::close(ready[0]);
            const bool handedOver = listening && InstanceChannel::handOver(name, waitMs);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            QVERIFY(listening);
            QVERIFY(S_ISSOCK(statOf(path()).st_mode) && statOf(path()).st_uid == ::geteuid());
            QVERIFY(!handedOver);
        }
    }
};

QTEST_GUILESS_MAIN(InstanceChannelTest)
#include "tst_instancechannel.moc"
