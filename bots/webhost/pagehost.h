#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>

class FramedChannel;
class HostedPage;
class QWebEngineProfile;
class QWebEngineView;
class QWindow;

// The web page host's side of the link: one view per mini-app window the program opened, each
// loading the launch address it was given and passing what its page posts back, with the top
// page's address at the time. The host decides nothing about the bridge; the program does.
class PageHost : public QObject
{
    Q_OBJECT
public:
    struct Folders {
        QString storage;
        QString cache;
    };

    PageHost(FramedChannel *channel, const Folders &folders, bool embed, QObject *parent = nullptr);
    ~PageHost() override;

    // Makes the engine's profile (the step that fails when the engine cannot run) and says so.
    void start();

    // Larger posts are not passed on (the link would refuse the frame).
    static constexpr int maxPostBytes = 32 * 1024;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Window {
        QPointer<QWebEngineView> view;
        QPointer<HostedPage> page;
        QPointer<QWindow> outer; // the program's page area, when the view lives in it
    };

    void onMessage(const QJsonObject &message);
    void open(int id, const QJsonObject &message);
    void closeWindow(int id);
    void report(int id, const QString &type, QJsonObject message = {});
    void run(int id, int requestId, const QString &script);

    FramedChannel *channel;
    Folders folders;
    bool embed;
    QWebEngineProfile *profile = nullptr;
    QHash<int, Window> windows;
    QHash<int, std::function<void(bool)>> certificateAnswers;
    int nextCertificate = 1;
};
