// The session store and the token protection under it: round trip, no token in clear on disk,
// parked accounts, damaged files and a key file that no longer protects anything.
#include "tests/core/foundation_env.h"

#include "core/sessionstore.h"
#include "platform/userprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace foundationtest;

namespace {

// Drives the one process-wide SessionStore and compares its fields with what really stands in the
// session file. The helpers read, overwrite or inspect that file behind the store's back, and
// reload() is what makes the store take such a change in. The instance and both files outlive a
// test function, so init() deletes the session file and reloads before each one. The key file is
// not reset there: a test that changes it has to leave a usable one behind.
SessionStore &store()
{
    return SessionStore::instance();
}

// A file that cannot be opened reads as an empty array, just like an empty one. In the round-trip
// test the mode check is what shows that the file is really there.
QByteArray fileBytes()
{
    QFile f(sessionPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes through a second QSettings on the same path. sync() puts the value on disk before the
// caller reloads the store.
void writeRaw(const QString &key, const QByteArray &value)
{
    QSettings file(sessionPath(), QSettings::IniFormat);
    file.setValue(key, value);
    file.sync();
}

// Asks the file and not the store, so it tells a removed key from one that is still there with an
// empty value.
bool hasKey(const QString &key)
{
    QSettings file(sessionPath(), QSettings::IniFormat);
    return file.contains(key);
}

// The mask drops the file type bits: a regular file's 0100600 becomes 0600. A failed stat gives
// -1, which equals no expected mode.
int mode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class SessionStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The file has to go before the reload, otherwise the store would read back the tokens of
        // the previous test.
        QFile::remove(sessionPath());
        store().reload();
    }

    void firstStartKeepsOnlyTheDeviceId()
    {
        QVERIFY(QFileInfo::exists(sessionPath()));
        QSettings file(sessionPath(), QSettings::IniFormat);
        // The whole key list is compared, so an empty "keys" or "parked" entry written at first
        // start would fail here too.
        QCOMPARE(file.allKeys(), QStringList{"device"});
        // A UUID is 32 hex digits and 4 dashes, 36 characters; with braces it would be 38.
        QCOMPARE(store().deviceId.size(), 36);
        QVERIFY(!store().deviceId.startsWith('{'));
        const QString device = store().deviceId;
        // The second load has to find the id in the file. A store that made a new one at each load
        // would fail the comparison.
        store().reload();
        QCOMPARE(store().deviceId, device);
    }

    void tokensRoundTripAndNeverStandInClear()
    {
        const QString access = QStringLiteral("eyJhbGciOi.access-token-Секрет");
        const QString refresh = QStringLiteral("refresh-token-1234567890");
        store().save(access, refresh, "u1");
        // Parking moves u1 out of the current sign-in, and the next save fills it with u2, so both
        // protected values in the file hold tokens when it is searched.
        store().park("Алексей", "/a.png", "+7999", false); // tokens go into "parked" as well
        store().save("second-access-token", "second-refresh-token", "u2");

        const QByteArray raw = fileBytes();
        for (const QByteArray &secret : {access.toUtf8(), refresh.toUtf8(), QByteArray("second-access-token"),
                                         QByteArray("second-refresh-token")}) {
            QVERIFY2(!raw.contains(secret), "a token stands in clear in session.ini");
            QVERIFY(!raw.contains(secret.toBase64()));
            // A 12-byte prefix also catches a token that was cut or split when written.
            QVERIFY(!raw.contains(secret.left(12)));
        }
        QCOMPARE(mode(sessionPath()), 0600);
        QCOMPARE(mode(platform::userKeyPath()), 0600);
        QCOMPARE(mode(QFileInfo(platform::userKeyPath()).absolutePath()), 0700);

        // From here on the values come from the file and not from memory. The Cyrillic part of the
        // access token checks that text outside ASCII survives the trip.
        store().reload();
        QCOMPARE(store().accessToken, QStringLiteral("second-access-token"));
        QCOMPARE(store().refreshToken, QStringLiteral("second-refresh-token"));
        QCOMPARE(store().userId, QStringLiteral("u2"));
        QCOMPARE(store().parked.size(), 1);
        QCOMPARE(store().parked.first().access, access);
        QCOMPARE(store().parked.first().name, QStringLiteral("Алексей"));
    }

    void saveWithoutUserIdKeepsTheHeldOne()
    {
        store().save("a", "r", "u1");
        // A null user id means "same account, new tokens". The reload below shows that the kept u1
        // was written along with them.
        store().save("a2", "r2", QString());
        QCOMPARE(store().userId, QStringLiteral("u1"));
        store().reload();
        QCOMPARE(store().userId, QStringLiteral("u1"));
        QCOMPARE(store().accessToken, QStringLiteral("a2"));
    }

    void clearKeepsDeviceAndParked()
    {
        store().save("a", "r", "u1");
        store().park("A", "", "", false);
        store().save("b", "rb", "u2");
        const QString device = store().deviceId;
        // At this point u1 is parked and u2 is signed in. Only u2's sign-in may go, so one parked
        // entry and the device id are left.
        store().clear(QStringLiteral("выход"));
        QVERIFY(store().accessToken.isEmpty());
        QVERIFY(!hasKey("keys"));
        store().reload();
        QVERIFY(store().accessToken.isEmpty() && store().refreshToken.isEmpty() && store().userId.isEmpty());
        QCOMPARE(store().deviceId, device);
        QCOMPARE(store().parked.size(), 1);
    }

    void damagedKeys_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("userId");
        QTest::newRow("not base64") << QByteArray("%%%not base64%%%") << false << "";
        // Gets through base64 decoding, so the refusal has to come from the unprotect step.
        QTest::newRow("random bytes") << QByteArray("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygp") << false << "";
        QTest::newRow("two lines only") << protect("access\nrefresh").toBase64() << false << "";
        // The protected text is access token, refresh token and user id, one per line. The final
        // line break makes an empty third line, which is enough to count as signed in; the row
        // above has no third line and is refused.
        QTest::newRow("empty user line") << protect("access\nrefresh\n").toBase64() << true << "";
        QTest::newRow("three lines") << protect("access\nrefresh\nu9").toBase64() << true << "u9";
        QTest::newRow("empty") << QByteArray() << false << "";
    }

    void damagedKeys()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, signedIn);
        QFETCH(QString, userId);
        writeRaw("keys", value);
        store().reload();
        QCOMPARE(!store().accessToken.isEmpty(), signedIn);
        QCOMPARE(store().userId, userId);
        if (signedIn) {
            QCOMPARE(store().accessToken, QStringLiteral("access"));
            QCOMPARE(store().refreshToken, QStringLiteral("refresh"));
        }
    }

    void tamperedProtectedBytesLoadSignedOut()
    {
        store().save("access", "refresh", "u1");
        QSettings file(sessionPath(), QSettings::IniFormat);
        QByteArray bytes = QByteArray::fromBase64(file.value("keys").toByteArray());
        // The damage is done after base64 decoding, so it hits the protected bytes and not their
        // encoding. XOR with 1 flips one bit and therefore changes the byte whatever its value
        // was.
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
        file.setValue("keys", bytes.toBase64());
        file.sync();
        store().reload();
        QVERIFY(store().accessToken.isEmpty());
    }

    void damagedParkedListLoadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("garbage") << QByteArray("garbage");
        // Unprotects and parses well, so only the check for a list at the top level can refuse it.
        QTest::newRow("an object, not a list") << protect(R"({"userId":"u1"})").toBase64();
        QTest::newRow("entries of other types") << protect(R"([5,"x",null])").toBase64();
    }

    void damagedParkedListLoadsEmpty()
    {
        QFETCH(QByteArray, value);
        writeRaw("parked", value);
        store().reload();
        QVERIFY(store().parked.isEmpty());
    }

    void parkedEntriesWithoutRefreshTokenAreDropped()
    {
        // Only the refresh token decides: u2 has an access token but an empty refresh token and is
        // dropped, while u3 has no access token at all and stays.
        const QByteArray list = R"([{"userId":"u1","access":"a1","refresh":"r1","name":"Один","vip":true},)"
                                R"({"userId":"u2","access":"a2","refresh":""},{"userId":"u3","refresh":"r3","name":7}])";
        writeRaw("parked", protect(list).toBase64());
        store().reload();
        QCOMPARE(store().parked.size(), 2);
        QCOMPARE(store().parked[0].userId, QStringLiteral("u1"));
        QVERIFY(store().parked[0].vip);
        QCOMPARE(store().parked[1].userId, QStringLiteral("u3"));
        QCOMPARE(store().parked[1].name, QString()); // not a string: empty
    }

    void parkingAndSwitching()
    {
        store().park("nobody", "", "", false); // signed out: nothing happens
        QVERIFY(store().parked.isEmpty());
        QVERIFY(!hasKey("parked"));

        store().save("a1", "r1", "u1");
        store().park("Один", "/1.png", "+71", false);
        QVERIFY(store().accessToken.isEmpty());
        QVERIFY(!hasKey("keys"));
        // The second parking replaces the entry of u1 instead of adding one, so the newer token
        // a1b and the new vip flag are what remain.
        store().save("a1b", "r1b", "u1"); // the same account signs in again and is parked again
        store().park("Один", "/1.png", "+71", true);
        QCOMPARE(store().parked.size(), 1);
        QCOMPARE(store().parked[0].access, QStringLiteral("a1b"));
        QVERIFY(store().parked[0].vip);

        store().save("a2", "r2", "u2");
        // An unknown id must change nothing: u2 has to be still signed in for the next switch to
        // park it.
        QVERIFY(!store().switchTo("u-unknown", "Два", "", "", false));
        // The name, picture and phone describe the account being left, not the one being entered.
        // u1 comes out of the list with a1b, and u2 goes in under the name given here.
        QVERIFY(store().switchTo("u1", "Два", "/2.png", "+72", false));
        QCOMPARE(store().userId, QStringLiteral("u1"));
        QCOMPARE(store().accessToken, QStringLiteral("a1b"));
        QCOMPARE(store().parked.size(), 1);
        QCOMPARE(store().parked[0].userId, QStringLiteral("u2"));
        QCOMPARE(store().parked[0].name, QStringLiteral("Два"));

        store().reload();
        QCOMPARE(store().userId, QStringLiteral("u1"));
        QCOMPARE(store().parked.size(), 1);

        // A stale parked entry of the current user: taken, nothing parked.
        store().parked.prepend({"u1", "stale-a", "stale-r", "Один", "", "", false});
        // Changing the parked field touches memory only; writeParked() brings the file in line.
        store().writeParked();
        QVERIFY(store().switchTo("u1", "Один", "", "", false));
        QCOMPARE(store().accessToken, QStringLiteral("stale-a"));
        QCOMPARE(store().parked.size(), 1);
        QCOMPARE(store().parked[0].userId, QStringLiteral("u2"));

        // Taking the last parked account removes the key.
        QVERIFY(store().resumeParked());
        // Unlike switchTo(), resumeParked() does not park the account it replaces: u1 is gone and
        // the list is empty.
        QCOMPARE(store().userId, QStringLiteral("u2"));
        QVERIFY(store().parked.isEmpty());
        QVERIFY(!hasKey("parked"));
        QVERIFY(!store().resumeParked());

        store().parked = {{"u5", "a", "r", "", "", "", false}, {"u6", "a", "r", "", "", "", false},
                          {"u5", "a", "r", "", "", "", false}};
        store().writeParked();
        // Removes each entry with that id, not just the first: u5, u6, u5 becomes u6. The reload
        // shows that the shorter list was written too.
        store().dropParked("u5");
        QCOMPARE(store().parked.size(), 1);
        store().reload();
        QCOMPARE(store().parked.size(), 1);
        QCOMPARE(store().parked[0].userId, QStringLiteral("u6"));
    }

    void accountLimit()
    {
        store().parked.clear();
        QCOMPARE(store().accountLimit(false), 2);
        QCOMPARE(store().accountLimit(true), 5);
        store().parked = {{"u5", "a", "r", "", "", "", false}, {"u6", "a", "r", "", "", "", true}};
        // The argument is false, but one parked vip account is enough to raise the limit from 2 to
        // 5.
        QCOMPARE(store().accountLimit(false), 5);
        store().parked.clear();
    }

    void aKeyFileOthersCanReadProtectsNothing()
    {
        store().save("access", "refresh", "u1");
        const QString key = platform::userKeyPath();
        QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        // With the read bit for others set, protecting gives an empty result instead of using the
        // key.
        QVERIFY(platform::protectForUser("x").isEmpty());
        store().reload(); // cannot unprotect: signed out, nothing leaks
        QVERIFY(store().accessToken.isEmpty());
        store().save("access2", "refresh2", "u1");
        QVERIFY(!fileBytes().contains("access2"));
        // init() does not touch the key file, so without this the later tests could protect
        // nothing.
        QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
        store().reload(); // an empty "keys" value was written meanwhile
        QVERIFY(store().accessToken.isEmpty());
    }

    void aFullDiskKeepsTheLastWholeFile()
    {
        store().save("access", "refresh", "u1");
        const QByteArray whole = fileBytes();
        QVERIFY(store().problem.isEmpty());
        {
            // As on a disk that has just filled up: writes past 16 bytes fail instead of killing.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit tight = old;
            // Only the soft limit is lowered. A process without privileges may raise it again up
            // to the hard limit, but could not win back a lowered hard limit.
            tight.rlim_cur = 16;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
            store().save("access-after", "refresh-after", "u1");
            // Limit and signal handler are put back before the next check, because a failing
            // QVERIFY leaves the function at once and the rest of the run would keep the 16-byte
            // limit.
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
        }
        QVERIFY2(store().problem.contains(QStringLiteral("Не получилось записать файл входа")), qPrintable(store().problem));
        QCOMPARE(fileBytes(), whole); // the file is the last whole one, not a part of the new one
        const QStringList beside = QFileInfo(sessionPath()).dir().entryList(QDir::Files | QDir::Hidden);
        // Hidden files are listed as well, so a temporary file left by the failed write would show
        // up.
        QCOMPARE(beside, QStringList{QStringLiteral("session.ini")});
        QCOMPARE(store().accessToken, QStringLiteral("access-after")); // usable until the program ends
        store().save("access-again", "refresh-again", "u1");
        QVERIFY(store().problem.isEmpty()); // written whole again
    }

    void problemsAtLoadAreTold_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem");
        // An empty value means that no file is written, and the one made by init() is loaded.
        QTest::newRow("sound") << QByteArray() << QString();
        QTest::newRow("garbage") << QByteArray("[General\n\x01\xff=\n[[") << QStringLiteral("Файл входа был повреждён");
        QTest::newRow("no device id") << QByteArray("[General]\nparked=x\n") << QStringLiteral("Файл входа был повреждён");
        // The device id is present here, so the file as a whole counts as sound and only the saved
        // sign-in is reported.
        QTest::newRow("unreadable keys") << QByteArray("[General]\ndevice=0b7f6c1e-5d2a-4c3b-9e8f-112233445566\n"
                                                    "keys=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygp\n")
                                         << QStringLiteral("Сохранённый вход не читается");
    }

    void problemsAtLoadAreTold()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        if (!file.isEmpty()) {
            // The file object ends with this block, which flushes and closes it before the reload
            // reads the path.
            QFile f(sessionPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(file);
        }
        store().reload();
        if (problem.isEmpty())
            QCOMPARE(store().problem, QString());
        else
            QVERIFY2(store().problem.contains(problem), qPrintable(store().problem));
        // init() removes only session.ini, so a file of this name would stay in the folder for
        // later rows.
        QFile::remove(sessionPath() + QStringLiteral(".damaged"));
    }

    void aNewKeyCannotReadOldTokens()
    {
        const QByteArray sealed = protect("secret");
        QCOMPARE(unprotect(sealed), QByteArray("secret"));
        // The next call that needs a key makes a new one, so the process can protect again
        // afterwards.
        QVERIFY(QFile::remove(platform::userKeyPath()));
        QVERIFY(unprotect(sealed).isEmpty()); // a new key is made, the old bytes stay sealed
        QCOMPARE(unprotect(protect("again")), QByteArray("again"));
        QVERIFY(unprotect(QByteArray()).isEmpty());
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
VORN_FOUNDATION_TEST_MAIN(SessionStoreTest, QCoreApplication)
#include "tst_sessionstore.moc"
