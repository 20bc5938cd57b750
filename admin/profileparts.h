#pragma once

// The small pieces the info panel builds its body from: the photo header, member rows,
// clickable rows, and the text helpers the rows share.

#include "core/model.h"

#include <QFrame>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace profile {

// The header card: the photo (or a gradient with initials) across the whole width, photo
// indicators, round back / edit / close buttons, the title with its marks and a subtitle.
class Hero : public QWidget
{
    Q_OBJECT
public:
    Hero(const QStringList &avatars, const QString &title, const QString &colorKey, QWidget *parent);
    ~Hero() override;

    Person person;
    QString subtitle;
    bool online = false;
    bool canGoBack = false;
    bool canEdit = false;
    std::function<void()> onBack, onClose, onEdit;
    // Opens the photo at index full-window (the panel decides with what).
    std::function<void(const QStringList &, int)> onOpenPhoto;
    QStringList avatars;
    QString title;
    QString colorKey;
    int photo = 0;
    QPointF hover{-1, -1};

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    static QRectF backRect() { return {12, 12, 34, 34}; }
    QRectF editRect() const { return {width() - 86.0, 12, 34, 34}; }
    QRectF closeRect() const { return {width() - 46.0, 12, 34, 34}; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

// A frame that runs a callback on a left click inside it or on a context-menu request. The
// callback runs from a copy, so a rebuild it starts may retire the frame safely.
class Clickable : public QFrame
{
    Q_OBJECT
public:
    Clickable(QWidget *parent, bool hot);
    ~Clickable() override;
    std::function<void()> onClick, onMenu;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// A member of a group or channel in one painted row: avatar with the online dot, name with
// " (вы)" and marks, presence, role. One widget per row keeps the profile of a big group quick
// to build.
class MemberRow : public Clickable
{
    Q_OBJECT
public:
    MemberRow(const Person &member, bool isMe, const QString &roleText, QWidget *parent);
    ~MemberRow() override;
    static constexpr int rowHeight = 46;

    Person member;
    QString name;     // as shown, " (вы)" included
    QString presence;
    QString role;
    bool online = false;
    // What the marks after the name stand for, shown as their tool tip; where they were drawn.
    QString caption;
    QRectF marksRect;

    QSize sizeHint() const override { return {300, rowHeight}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// One row of the information card: icon, value, caption; a click may copy and flash "Скопировано".
QWidget *infoRow(const QString &icon, const QString &value, const QString &caption, QWidget *parent,
                 std::function<void()> onClick = {}, bool flash = false);
// The value as infoRow shows it: a text without blanks may wrap after "/", ".", "_", "?", "=", "&", "-".
QString wrappable(const QString &value);
QPushButton *actionButton(const QString &icon, const QString &text, QWidget *parent, bool danger);
QLabel *namedLabel(const QString &text, const char *objectName, QWidget *parent);
// "бот", "в сети", "был(а) …" from the store's person and the service's user record.
QString lastSeenText(const Person &person, const QJsonObject &user);
QString lastSeenText(const Person &person, const QJsonObject &user, const QDateTime &now);
// "%1 %2" with the Russian plural form of n.
QString plural(int n, const QString &one, const QString &few, const QString &many);
std::function<void()> copyAction(const QString &text);
// "владелец" (channel) / "создатель" (group) for the owner, "админ" for an admin, else empty.
QString memberRoleText(const Person &person, bool channel);
// "d MMMM yyyy" with " (N лет)" while the age is 1 to 119; empty when the date does not parse.
QString birthDateText(const QString &birthDate, const QDate &today);

} // namespace profile
