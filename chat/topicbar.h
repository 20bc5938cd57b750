#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;

// The strip of a group's topics under the header, one chip each ("Общее" first); a click shows
// that topic. Hidden for a chat without topics.
class TopicBar : public QWidget
{
    Q_OBJECT
public:
    explicit TopicBar(QWidget *parent = nullptr);

    // The group whose topics to show; empty hides the strip.
    void setGroup(const QString &groupId);
    // Marks the conversation shown.
    void select(const QString &key);
    QSize sizeHint() const override { return QSize(200, 46); }

Q_SIGNALS:
    void picked(const QString &key);

private:
    void rebuild();
    void applyStyle();

    QString group;
    QString selected;
    QWidget *chips = nullptr;
    QHBoxLayout *row = nullptr;
};
