// The process-wide services of the content, store and UI layers, and the UI's pixmap caches, go
// through the service registry: gone at drain while the application still lives, made afresh on
// the next use, and torn down with the application when nobody drains.
#include "core/serviceregistry.h"
#include "services/images.h"
#include "services/player.h"
#include "services/posters.h"
#include "services/resolver.h"
#include "services/speech.h"
#include "services/voicerecorder.h"
#include "store/store.h"
#include "tests/testenv.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/wallpaper.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <vector>

namespace {

std::vector<QPointer<QObject>> everyService()
{
    return {Images::instance(), Player::instance(), Posters::instance(), Resolver::instance(),
            Speech::instance(), VoiceRecorder::instance(), Store::instance(), &Theme::instance()};
}

} // namespace

class ServiceLifetimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drainTakesEveryServiceAndTheNextUseMakesItAgain()
    {
        const std::vector<QPointer<QObject>> first = everyService();
        for (const QPointer<QObject> &service : first)
            QVERIFY(service);
        ServiceRegistry::drain();
        for (const QPointer<QObject> &service : first)
            QVERIFY2(service.isNull(), "a service outlived the drain");
        QCOMPARE(ServiceRegistry::count(), 0);

        const std::vector<QPointer<QObject>> again = everyService();
        for (const QPointer<QObject> &service : again)
            QVERIFY(service);
        QVERIFY(ServiceRegistry::count() >= int(again.size()));
        ServiceRegistry::drain();
    }

    void pixmapCachesAreEmptiedAtDrain()
    {
        const qint64 icon = iconPixmap(QStringLiteral("menu"), 16, Qt::black, 1).cacheKey();
        const qint64 doodle = doodlePattern(64, false).cacheKey();
        QCOMPARE(iconPixmap(QStringLiteral("menu"), 16, Qt::black, 1).cacheKey(), icon); // served from the cache
        QCOMPARE(doodlePattern(64, false).cacheKey(), doodle);
        ServiceRegistry::drain();
        QVERIFY(iconPixmap(QStringLiteral("menu"), 16, Qt::black, 1).cacheKey() != icon);
        QVERIFY(doodlePattern(64, false).cacheKey() != doodle);
        ServiceRegistry::drain();
    }
};

int main(int argc, char **argv)
{
    testenv::isolate();
    int rc = 0;
    int left = 0;
    int goneWithApplication = 0;
    {
        QApplication app(argc, argv);
        testenv::identify(QStringLiteral("VornArdisTestServiceLifetime"));
        ServiceLifetimeTest tc;
        rc = QTest::qExec(&tc, argc, argv);
        // Left for the application's own teardown, as a test that never drains leaves them.
        for (const QPointer<QObject> &service : everyService()) {
            ++left;
            QObject::connect(service, &QObject::destroyed, [&goneWithApplication] {
                if (QCoreApplication::instance())
                    ++goneWithApplication;
            });
        }
    }
    if (goneWithApplication != left) {
        qWarning("%d of %d services outlived the application", left - goneWithApplication, left);
        return 1;
    }
    return rc;
}

#include "tst_servicelifetime.moc"
