// Process-wide services go while the application still lives, newest first.
#include "core/serviceregistry.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

namespace {

// Log shared by the tests, in order of destruction. It has static lifetime, so main can still read
// it after the application is gone; each test clears it first.
QStringList teardown;

class Service : public QObject
{
public:
    explicit Service(const QString &name) : m_name(name) {}
    ~Service() override
    {
        // The application object must still be there for a service's own teardown.
        teardown << m_name + (QCoreApplication::instance() ? "" : " (no app)");
    }

private:
    QString m_name;
};

} // namespace

class ServiceRegistryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The four entries are api, hub, the plain function and store. drain works back from store to
    // api, and the function takes its place in that order. Deleting hub clears the QPointer.
    void drainDestroysNewestFirst()
    {
        teardown.clear();
        ServiceRegistry::adopt(new Service("api"));
        QPointer<Service> hub = ServiceRegistry::adopt(new Service("hub"));
        ServiceRegistry::addDestroyer([] { teardown << "plain"; });
        ServiceRegistry::adopt(new Service("store"));
        QCOMPARE(ServiceRegistry::count(), 4);
        ServiceRegistry::drain();
        QCOMPARE(teardown, QStringList({"store", "plain", "hub", "api"}));
        QVERIFY(hub.isNull());
        QCOMPARE(ServiceRegistry::count(), 0);
        ServiceRegistry::drain(); // twice is harmless
        QCOMPARE(teardown.size(), 4);
    }

    // The delete logs early at once; drain must then pass over that entry, as deleting it again
    // would be undefined behaviour.
    void aServiceDeletedEarlyIsSkipped()
    {
        teardown.clear();
        auto *early = ServiceRegistry::adopt(new Service("early"));
        ServiceRegistry::adopt(new Service("late"));
        delete early;
        ServiceRegistry::drain();
        QCOMPARE(teardown, QStringList({"early", "late"}));
    }

    // The inner destroyer is added while drain is running and must be run by that same call.
    void aDestructorMayCreateAnotherService()
    {
        teardown.clear();
        ServiceRegistry::addDestroyer([] {
            teardown << "first";
            ServiceRegistry::addDestroyer([] { teardown << "made during drain"; });
        });
        ServiceRegistry::drain();
        QCOMPARE(teardown, QStringList({"first", "made during drain"}));
    }
};

int main(int argc, char **argv)
{
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        ServiceRegistryTest tc;
        rc = QTest::qExec(&tc, argc, argv);
        // Left for the application's teardown: it must go before the application is gone.
        ServiceRegistry::adopt(new Service("left over"));
    }
    // value() gives an empty string for index -1, so an empty log fails here too, and so does a
    // name with the (no app) suffix.
    if (teardown.value(teardown.size() - 1) != QLatin1String("left over")) {
        qWarning("the left-over service was not teardown with the application: %s", qPrintable(teardown.join(',')));
        return 1;
    }
    return rc;
}
#include "tst_serviceregistry.moc"
