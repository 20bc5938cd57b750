#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;

// In-chat search under the header: the service's message search for the conversation; Enter
// brings the next hit into view.
class SearchBar : public QWidget
{
    Q_OBJECT
public:
    explicit SearchBar(QWidget *parent = nullptr);

    void open(const QString &key);
    void close();
    QSize sizeHint() const override { return QSize(200, 48); }

Q_SIGNALS:
    void go(const QString &messageId);
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void run();
    void applyStyle();

    QString key;
    QString asked;
    QStringList hits;
    int at = -1;
    QLineEdit *field = nullptr;
    QLabel *counter = nullptr;
};
