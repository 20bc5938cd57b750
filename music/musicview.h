#pragma once

#include <QWidget>

class QLabel;

// The music page of the right column: the catalogue's start page or one composer's page.
class MusicView : public QWidget
{
    Q_OBJECT
public:
    explicit MusicView(QWidget *parent = nullptr);

    void showHome();
    void openComposer(const QString &composerId);
    QString composer() const { return composerId; }

Q_SIGNALS:
    void writeTo(const QString &userId);
    void closed();

private:
    void applyStyle();

    QLabel *title = nullptr;
    QLabel *body = nullptr;
    QString composerId;
};
