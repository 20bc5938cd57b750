#pragma once

#include <QString>

class QWidget;

// A bot's web app.
namespace MiniApp {

// Only https addresses open: anything else gets a warning with the title and nothing more.
// Otherwise the service is told (POST "/webapps/init") and, on its answer, the page opens.
void open(QWidget *parent, const QString &botId, const QString &chatId, const QString &url, const QString &title);

// The warning text of a refused address.
QString refusalText();

} // namespace MiniApp
