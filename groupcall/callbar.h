#pragma once

#include "core/clock.h"

#include <QString>
#include <QWidget>

// The strip above a chat's messages while a group call or a live stream runs there: what runs,
// how many take part, and a click to join or watch. It follows the service's status routes,
// the hub's call events and the user's own group call (hidden while the user is in this one).
class CallBar : public QWidget
{
    Q_OBJECT
public:
    explicit CallBar(QWidget *pane);
    ~CallBar() override;

    void setChat(const QString &chatId);
    QSize sizeHint() const override;

    // The status line as painted (read by tests and the accessibility name).
    QString statusText() const;

    QString chatId;
    bool live = false;
    int count = 0;
    qint64 since = 0;   // last started event for this chat, ms since the epoch
    Timer timer;
    int generation = 0;

Q_SIGNALS:
    void joinAsked(bool live);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void askCallStatus(int forGeneration, const QString &forChat);
    void showState(bool live, int count);
    void onHubEvent(const QString &target, const QJsonArray &arguments);
};
