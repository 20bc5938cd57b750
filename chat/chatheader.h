#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

// The bar above the messages: avatar, title and second line (typing, presence, members), a back
// arrow in a comment thread, and the search, call and menu buttons. A click elsewhere on it asks
// for the chat's profile.
class ChatHeader : public QWidget
{
    Q_OBJECT
public:
    explicit ChatHeader(QWidget *parent = nullptr);

    // A chat, topic or comments key.
    void setChat(const QString &key);
    QString key() const { return shownKey; }
    // The second line as it stands now.
    QString subtitle() const;

Q_SIGNALS:
    void clicked();
    void searchAsked();
    void menuAsked();
    void callAsked();
    void backAsked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyStyle();
    void placeButtons();
    bool inComments() const;

    QString shownKey;
    QPushButton *back = nullptr;
    QPushButton *search = nullptr;
    QPushButton *call = nullptr;
    QPushButton *menu = nullptr;
};
