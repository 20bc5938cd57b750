#pragma once

#include <QDialog>

class QListWidget;
class QLabel;

// Settings of one chat for its owner and admins: name, members and rights.
class ManageChatDialog : public QDialog
{
    Q_OBJECT
public:
    ManageChatDialog(QWidget *parent, const QString &chatId);

    // Opens the dialog on page row, saves a picture of it to path 3000 ms later and closes it.
    static void grabPage(QWidget *parent, const QString &chatId, const QString &path, int row);

    void showRow(int row);

private:
    QString chatId;
    QListWidget *sections = nullptr;
    QLabel *body = nullptr;
};
