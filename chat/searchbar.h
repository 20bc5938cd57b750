#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class Timer;
struct Reply;

// In-chat search under the header: after a pause in typing the service searches the open chat;
// the bar jumps to the newest match and Enter / Shift+Enter step through the rest.
class SearchBar : public QWidget
{
    Q_OBJECT
public:
    explicit SearchBar(QWidget *parent = nullptr);
    ~SearchBar() override;

    QSize sizeHint() const override { return QSize(400, 48); }

    // Opening for the chat already searched keeps the query (selected) and its matches.
    void open(const QString &chatId);
    // Towards older matches with +1, newer with -1; the ends repeat.
    void step(int delta);

    QString counterText() const;

Q_SIGNALS:
    void go(const QString &messageId);
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TestChatActions;

    void search();
    void showResults(const QString &q, const Reply &reply);
    void applyStyle();
    void closeByUser();

    QString chatId;
    QLineEdit *field = nullptr;
    QLabel *counter = nullptr;
    QPushButton *earlier = nullptr;
    QPushButton *later = nullptr;
    Timer *debounce = nullptr;
    QStringList results;
    int current = -1;
};
