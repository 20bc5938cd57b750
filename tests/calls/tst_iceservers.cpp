// The ICE servers of one-to-one calls: the build's list, compiled here from a sample cache value
// (tests/calls/tests.cmake), arrives entry by entry as the builder wrote it, and the setting
// "iceServers" replaces it whenever it is there.
#include "calls/iceservers.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTest>

class TestIceServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().remove(QStringLiteral("iceServers")); }
    void cleanup() { QSettings().remove(QStringLiteral("iceServers")); }

    void theBuildsEntriesArriveAsWritten()
    {
        const QStringList built{
            QStringLiteral("stun:127.0.0.1:3478"),
            QStringLiteral("turn:127.0.0.1:3478?transport=udp turn:127.0.0.1:3478?transport=tcp|vorn|se\"cr\\et"),
            QStringLiteral("stun:[::1]:3478"),
        };
        QCOMPARE(ice::builtServers(), built);
        QCOMPARE(ice::servers(), built);
    }

    void theSettingReplacesTheBuildsList_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QStringList>("servers");
        QTest::newRow("one text, an entry per line")
            << QVariant(QStringLiteral("stun:127.0.0.1:1\n\n turn:127.0.0.1:2|u|p ")) << QStringList{"stun:127.0.0.1:1", "turn:127.0.0.1:2|u|p"};
        QTest::newRow("a list") << QVariant(QStringList{"stun:127.0.0.1:1", " "}) << QStringList{"stun:127.0.0.1:1"};
        QTest::newRow("empty: none at all") << QVariant(QString()) << QStringList{};
    }
    void theSettingReplacesTheBuildsList()
    {
        QFETCH(QVariant, setting);
        QFETCH(QStringList, servers);
        QSettings().setValue(QStringLiteral("iceServers"), setting);
        QCOMPARE(ice::servers(), servers);
    }
};

VORN_TEST_MAIN(TestIceServers, QCoreApplication, QStringLiteral("VornArdis"))
#include "tst_iceservers.moc"
