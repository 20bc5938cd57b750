#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class NetReply;
class QThreadPool;
class Timer;

// The offered build, from the signed manifest.
struct UpdateManifest
{
    QString version;
    QString url;
    QString notes;
    QString sha256;
    qint64 size = 0;
    bool required = false;
};

// Keeps the installed program current. The service publishes a manifest for this platform,
// signed with the release key; the program takes only a newer version than its own, downloads
// the archive into its private update folder (resuming an interrupted download), checks its
// digest on a worker thread, and at install time checks signature and digest again, unpacks the
// archive into a staging folder beside the installed versions, renames it to its version folder
// and switches the "current" link to it. The old version folder stays for going back. The new
// build is started directly (no shell) once this process has let go of its single-instance name.
//
// Installed layout it updates: <root>/<version>/VornArdis and <root>/current -> <version>.
// Anywhere else (a system package, a build folder) it only tells the user where to update.
class Updater : public QObject
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        Checking = 1,
        Available = 2,
        Downloading = 3,
        Ready = 4,
        Failed = 5,
        Verifying = 6,  // digest of the finished download, on the worker thread
        Installing = 7, // checks again, unpacks and switches, on the worker thread
    };

    static Updater *instance();
    ~Updater() override;

    void check(bool userInitiated);
    void download();
    void cancel();
    void install();
    void later();
    bool hasUpdate() const;
    // False when the program's folder cannot take an update in place (see installError).
    bool canInstall() const;
    // What to tell the user when canInstall() is false.
    QString installError() const;
    // Whether a worker-thread step runs.
    bool busy() const { return state == Verifying || state == Installing; }

    int state = Idle;
    UpdateManifest manifest;
    QString errorText;
    qint64 received = 0;
    qint64 total = 0;
    QPointer<NetReply> reply;
    QFile partFile;
    Timer *timer = nullptr;
    bool userInitiated = false;
    bool firstChunkSeen = false;
    qint64 resumeOffset = 0;
    // The signed manifest document of the offer, as served: checked again at install time.
    QByteArray manifestDocument;
    // Bytes done by the running worker step (hashing or unpacking), of workTotal.
    std::atomic<qint64> workDone{0};
    qint64 workTotal = 0;
    // Where the version folders and the "current" link live; empty: worked out from the
    // program's own folder. Tests point it elsewhere.
    QString installRoot;
    // Starts the installed build; the default starts the program file detached, without a
    // shell. Tests replace it.
    std::function<bool(const QString &program, const QStringList &arguments)> launcher;
    // The program file and arguments to start once this process ends (set by a finished
    // install); startInstalled() starts it once.
    QString pendingProgram;
    QStringList pendingArguments;
    bool startInstalled();

    static QString updateFolder();
    QString partPath() const;
    QString archivePath() const;

Q_SIGNALS:
    void changed();
    void upToDate();
    void quitRequested();

private:
    Updater();
    void onManifest(NetReply *reply);
    void onReadyRead();
    void onFinished();
    void verifyDownload();
    void fail(const QString &text);
    void cleanFolder();
    QString root() const;
    bool applyManifest(const QByteArray &document, QString *error, UpdateManifest *out) const;
    void runWorker(std::function<void()> work);

    QThreadPool *workers = nullptr;
    std::shared_ptr<std::atomic_bool> stopping;
};

QString appVersion();
QList<int> parseVersion(const QString &version);
int compareVersions(const QString &a, const QString &b);
QString manifestUrl();
